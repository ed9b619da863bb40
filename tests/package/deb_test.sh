#!/usr/bin/env bash
# The Debian package that package_build made: its control fields, its files,
# and the program it carries, run from a clean folder in the command-line mode.
# Usage: deb_test.sh PROGRAM DEB_DIR VERSION (PROGRAM is not used).
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/deb.sh"
deb=$(the_deb "$2")
version=$3

check_deb_identity "$deb" "$version" "$(dpkg --print-architecture)"
field() { dpkg-deb --field "$deb" "$1"; }
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# Here-strings, not pipes into grep -q: with pipefail, a writer cut off by
# grep's early exit would fail the check.
description=$(field Description)
grep -q 'FSK' <<<"${description%%$'\n'*}" || fail "Description: $description"
[ "$(field Description | wc -l)" -gt 1 ] || fail "the Description has no long text"

# Every runtime library the program links must come from a package that the
# package depends on, and the SDL ones by name.
depends=$(field Depends)
for pkg in libc6 libsdl1.2debian libsdl-ttf2.0-0; do
    grep -qE "(^|, )$pkg( |,|$)" <<<"$depends" || fail "Depends lacks $pkg: $depends"
done

# A clean prefix, as dpkg would lay it out, without changing this machine.
root=$PWD/root
unpack_deb "$deb" "$root"
[ -x "$root/usr/bin/tavroline" ] || fail "no usr/bin/tavroline"
page=$root/usr/share/man/man1/tavroline.1.gz
[ -f "$page" ] || fail "no usr/share/man/man1/tavroline.1.gz: $(dpkg-deb -c "$deb")"
warnings=$(zcat "$page" | groff -t -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || fail "the packaged page warns: $warnings"
shown=$(MANWIDTH=80 man -l "$page" 2>&1 | col -b)
grep -q '^SYNOPSIS' <<<"$shown" || fail "man -l shows no SYNOPSIS: $shown"
# Nothing outside /usr, and nothing the build tree left behind.
extra=$(LC_ALL=C dpkg-deb -c "$deb" | awk '{ print $6 }' |
    grep -v -e '^\./usr/$' -e '^\./usr/bin/' -e '^\./usr/share/' -e '^\./usr/lib/$' -e '^\./usr/lib/systemd/' || true)
[ -z "$extra" ] || fail "unexpected files: $extra"

# It links SDL 1.2, SDL_ttf, libm and the C library, and no other runtime
# library: a std::mutex had brought in the C++ library and libgcc_s.
needed=$(LC_ALL=C readelf -d "$root/usr/bin/tavroline" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' |
    grep -vxE 'libSDL-1\.2\.so\.0|libSDL_ttf-2\.0\.so\.0|libm\.so\.6|libc\.so\.6|ld-linux.*' || true)
[ -z "$needed" ] || fail "the program links other runtime libraries: $(paste -sd ' ' <<<"$needed")"

# Every library it needs is found, with the package's Depends installed.
libraries=$(ldd "$root/usr/bin/tavroline")
! grep -q 'not found' <<<"$libraries" || fail "unresolved libraries: $libraries"
for lib in libSDL-1.2.so.0 libSDL_ttf-2.0.so.0; do
    path=$(LC_ALL=C ldd "$root/usr/bin/tavroline" | awk -v l="$lib" '$1 == l { print $3 }')
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | cut -d: -f1 || dpkg -S "$path" | cut -d: -f1)
    grep -qE "(^|, )$owner( |,|$)" <<<"$depends" || fail "$lib comes from $owner, which Depends lacks"
done

text="sent from the package"
run_captured out.raw "$root/usr/bin/tavroline" "$text"
[ "$RUN_STATUS" -eq 0 ] || fail "exit status $RUN_STATUS: $(cat out.raw.err)"
grep -qxF "Command line arguments: [$text]" out.raw.err || fail "no argument line: $(cat out.raw.err)"
[ "$(tail -n 1 out.raw.err)" = "Good bye." ] || fail "did not end with Good bye."
[ "$(decode_raw out.raw)" = "$text" ] || fail "decoded '$(decode_raw out.raw)'"
echo "PASS: $(basename "$deb"), Depends: $depends"
