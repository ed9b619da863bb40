#!/usr/bin/env bash
# lintian accepts the package: no error and no warning (what it only notes
# is shown). Its changelog names the project's version, and its copyright
# file carries the licence of the source tree word for word.
# Usage: lintian_test.sh PROGRAM DEB_DIR VERSION SOURCE_DIR (PROGRAM is not used).
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/deb.sh"
deb=$(the_deb "$2")
version=$3
source_dir=$4

status=0
lintian --display-info --show-overrides --fail-on error,warning "$deb" >lintian.out 2>lintian.err || status=$?
sed 's/^/    lintian: /' lintian.out
reported=$(grep -E '^[EWO]: ' lintian.out || true)
{ [ "$status" -eq 0 ] && [ -z "$reported" ]; } ||
    fail "lintian (status $status) reports: ${reported:-$(cat lintian.err)}"

root=$PWD/root
unpack_deb "$deb" "$root"
doc=$root/usr/share/doc/tavroline
zcat "$doc/changelog.gz" >changelog
[ "$(dpkg-parsechangelog -l changelog -S Version)" = "$version" ] ||
    fail "the changelog's latest entry is $(dpkg-parsechangelog -l changelog -S Version), the project $version"

# LICENSE: the copyright line, then the terms. copyright (DEP-5): a Files
# paragraph naming the holder, and the terms as a License paragraph with
# one leading space a line and "." for an empty one.
holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
[ -n "$holder" ] || fail "LICENSE names no holder"
grep -qxF "Copyright: $holder" "$doc/copyright" || fail "copyright does not name '$holder'"
licence=$(sed -n 's/^License: \(.*\)/\1/p' "$doc/copyright" | head -n 1)
awk '/^Copyright \(c\) / { on = 1; next } on' "$source_dir/LICENSE" | sed '/./,$!d' >terms.expected
awk -v l="License: $licence" '$0 == l && seen++ { on = 1; next } on && !/^ / { on = 0 } on' "$doc/copyright" |
    sed -e 's/^ //' -e 's/^\.$//' >terms
diff terms.expected terms >&2 || fail "the terms in copyright are not those of LICENSE (< LICENSE, > copyright)"
echo "PASS: lintian reports no error and no warning; changelog $version; licence $licence"
