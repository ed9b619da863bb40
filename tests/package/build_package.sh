#!/usr/bin/env bash
# Builds the Debian package with scripts/package twice and finds the same
# bytes: once as a user on their own machine builds it (a copy of the source
# in a folder with a non-ASCII letter, spaces, brackets, '#', '$', ';', a
# quote, '&' and parentheses in its name, umask 002, no locale), once from
# the source tree itself into build/ here (umask 022, a UTF-8 locale), which
# the tests that look at the package as a user gets it then read. Every time
# in it is the commit's.
# Usage: build_package.sh PROGRAM SOURCE_DIR (PROGRAM is not used).
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
source_dir=$2

# A copy has no history: it is told the commit's time that the source tree's
# own build finds by itself.
epoch=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Timestamp)
copy=$PWD/$USER_FOLDER
rm -rf "${PWD:?}/${USER_FOLDER%%/*}"
mkdir -p "$copy"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy")
(umask 002 && env -i PATH="$PATH" HOME="$HOME" SOURCE_DATE_EPOCH="$epoch" "$copy/scripts/package") \
    >user.log 2>&1 || fail "scripts/package in '$copy': $(tail -n 20 user.log)"
user_deb=$(tail -n 1 user.log)
{ [ "$(dirname "$user_deb")" = "$copy/build-package" ] && [ -f "$user_deb" ]; } ||
    fail "scripts/package in '$copy' named '$user_deb'"

rm -rf build
(umask 022 && env -u SOURCE_DATE_EPOCH LC_ALL=C.UTF-8 "$source_dir/scripts/package" --build-dir "$PWD/build") \
    >package.log 2>&1 || fail "scripts/package: $(tail -n 20 package.log)"
deb=$(tail -n 1 package.log)
{ [ "$(dirname "$deb")" = "$PWD/build" ] && [ -f "$deb" ]; } || fail "scripts/package named '$deb'"

cmp "$user_deb" "$deb" >&2 || fail "the user's package and this one differ"
times=$(TZ=UTC dpkg-deb -c "$deb" | awk '{ print $4 " " $5 }' | sort -u)
[ "$times" = "$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M')" ] || fail "times in the package: $times, expected the commit's"
echo "PASS: $deb, the same bytes as one built in '$copy' with umask 002 and no locale"
