#!/usr/bin/env bash
# Builds the Debian package with scripts/package three times and finds the
# same bytes each time: as a user on their own machine builds it, in a copy
# of the source in a folder with a non-ASCII letter, spaces, brackets, '#',
# '$', ';', a quote, '&' and parentheses in its name (umask 002, no locale,
# the clone's own build-package); from that copy into a folder outside it
# (umask 022, a UTF-8 locale); and from the source tree itself into build/
# here, finding the commit's time by itself, which the tests that look at
# the package as a user gets it then read. Every time in it is the commit's.
# Usage: build_package.sh PROGRAM SOURCE_DIR (PROGRAM is not used).
set -euo pipefail
. "$(dirname "$0")/../support/lib.sh"
source_dir=$2

# A copy has no history: it is told the commit's time that the source tree's
# own build finds by itself.
epoch=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Timestamp)
copy=$PWD/$USER_FOLDER
rm -rf "${PWD:?}/${USER_FOLDER%%/*}" outside build
mkdir -p "$copy"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy")

# The test's folder is the user's home, with the copy in its odd folder.
# shellcheck disable=SC2317 # called through the table below
build_as_user() {
    # TMPDIR, the test's own: the compiler's files and the folder's link go
    # with the test's folder however it ends.
    umask 002 && env -i PATH="$PATH" HOME="$PWD" TMPDIR="$TMPDIR" SOURCE_DATE_EPOCH="$epoch" "$copy/scripts/package"
}
build_outside() {
    umask 022 && env LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH="$epoch" "$copy/scripts/package" --build-dir "$PWD/outside"
}
build_from_tree() {
    umask 022 && env -u SOURCE_DATE_EPOCH "$source_dir/scripts/package" --build-dir "$PWD/build"
}
# "LABEL|FOLDER THE PACKAGE LANDS IN|HOW", the last one's package being the
# one the other tests read.
builds=(
    "in '$copy', umask 002, no locale|$copy/build-package|build_as_user"
    "from that copy into a folder outside it, umask 022, C.UTF-8|$PWD/outside|build_outside"
    "from the source tree into build/, umask 022, its own time|$PWD/build|build_from_tree"
)
first="" i=0
for b in "${builds[@]}"; do
    IFS='|' read -r label folder how <<<"$b"
    i=$((i + 1))
    ("$how") >"build$i.log" 2>&1 ||
        fail "scripts/package $label: $(tail -n 20 "build$i.log")"
    deb=$(tail -n 1 "build$i.log")
    { [ "$(dirname "$deb")" = "$folder" ] && [ -f "$deb" ]; } || fail "scripts/package $label named '$deb'"
    if [ -z "$first" ]; then
        first=$deb
    else
        cmp "$first" "$deb" >&2 || fail "the package built $label differs from the first"
    fi
    echo "ok: built $label"
done

# What scripts/package shows of the package: its whole control file (CPack
# writes Architecture and Depends before Package).
for field in Package Version Architecture Depends Description; do
    grep -q "^$field: " build1.log || fail "scripts/package does not show the control file's $field: $(tail -n 12 build1.log)"
done
echo "ok: scripts/package shows the whole control file"

times=$(TZ=UTC LC_ALL=C dpkg-deb -c "$deb" | awk '{ print $4 " " $5 }' | sort -u)
[ "$times" = "$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M')" ] || fail "times in the package: $times, expected the commit's"
echo "PASS: $deb, the same bytes each time"
