#!/usr/bin/env bash
# scripts/package's check of the package it made: silent on a sound one, one
# line naming each fault of a broken one (a CPack that packed nothing once
# made a package without the program that was reported as built).
# Usage: check_package_test.sh PROGRAM SOURCE_DIR (PROGRAM is not used).
set -euo pipefail
. "$(dirname "$0")/../support/lib.sh"
. "$2/scripts/lib.sh"

files=(usr/bin/tavroline usr/share/man/man1/tavroline.1.gz usr/lib/systemd/user/tavroline.service
    usr/lib/systemd/user/tavroline@.service usr/share/applications/tavroline.desktop usr/share/doc/tavroline/copyright)
# "LABEL|COMMAND RUN IN THE PACKAGE'S TREE|WHAT THE CHECK PRINTS"
cases=(
    "a sound package|true|"
    "no program|rm usr/bin/tavroline|no ./usr/bin/tavroline"
    "no template unit|rm usr/lib/systemd/user/tavroline@.service|no ./usr/lib/systemd/user/tavroline@.service"
    "nothing at all|rm -r usr|no ./usr/bin/tavroline; no ./usr/share/man/man1/tavroline.1.gz; no ./usr/lib/systemd/user/tavroline.service; no ./usr/lib/systemd/user/tavroline@.service; no ./usr/share/applications/tavroline.desktop; no ./usr/share/doc/tavroline/copyright"
    "a group-writable folder|chmod 0775 usr/share/doc|folder ./usr/share/doc/ is drwxrwxr-x"
    "a group-writable file|chmod 0664 usr/share/applications/tavroline.desktop|./usr/share/applications/tavroline.desktop is -rw-rw-r--"
    "a program that does not run|chmod 0644 usr/bin/tavroline|./usr/bin/tavroline is not 0755"
)
for c in "${cases[@]}"; do
    IFS='|' read -r label change want <<<"$c"
    tree=$PWD/tree
    rm -rf "$tree" case.deb
    mkdir -p "$tree/DEBIAN"
    printf 'Package: tavroline\nVersion: 1.0.0\nArchitecture: all\nMaintainer: A <a@example.org>\nDescription: d\n' \
        >"$tree/DEBIAN/control"
    for f in "${files[@]}"; do
        mkdir -p "$tree/$(dirname "$f")"
        install -m 0644 /dev/null "$tree/$f"
    done
    chmod 0755 "$tree/usr/bin/tavroline"
    find "$tree" -type d -exec chmod 0755 {} +
    (cd "$tree" && $change)
    dpkg-deb --root-owner-group -Zgzip --build "$tree" case.deb >/dev/null
    got=$(check_package case.deb)
    # The order of several faults is the check's own.
    [ "$(tr ';' '\n' <<<"$got" | sed 's/^ //' | sort)" = "$(tr ';' '\n' <<<"$want" | sed 's/^ //' | sort)" ] ||
        fail "$label: the check says '$got', expected '$want'"
    echo "ok: $label: '$got'"
done
# A file of another owner: a package built by a user without
# --root-owner-group (or fakeroot) holds their files as theirs. Made by hand,
# as dpkg-deb would, so that no chown is needed: every member root's but the
# copyright, which is nobody's.
rm -rf "$tree/owned" case.deb
chmod 0755 "$tree/usr/bin/tavroline"
mkdir -p "$tree/owned"
(cd "$tree" && tar -czf owned/control.tar.gz --owner=root --group=root -C DEBIAN ./control)
(cd "$tree" && tar -cf owned/data.tar --owner=root --group=root --exclude=./DEBIAN --exclude=./owned \
    --exclude=./usr/share/doc/tavroline/copyright . &&
    tar -rf owned/data.tar --owner=nobody --group=nogroup ./usr/share/doc/tavroline/copyright && gzip owned/data.tar)
echo 2.0 >"$tree/owned/debian-binary"
(cd "$tree/owned" && ar rc "$OLDPWD/case.deb" debian-binary control.tar.gz data.tar.gz)
got=$(check_package case.deb)
want="./usr/share/doc/tavroline/copyright is owned by nobody/nogroup"
[ "$got" = "$want" ] || fail "a file of another owner: the check says '$got', expected '$want'"
echo "ok: a file of another owner: '$got'"
echo "PASS: the check names what a package lacks or has wrong"
