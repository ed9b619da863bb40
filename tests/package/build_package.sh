#!/usr/bin/env bash
# Builds the Debian package with scripts/package into build/ here, for the
# tests that look at it as a user gets it.
# Usage: build_package.sh PROGRAM SOURCE_DIR (PROGRAM is not used).
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
source_dir=$2

rm -rf build
"$source_dir/scripts/package" --build-dir "$PWD/build" >package.log 2>&1 || fail "scripts/package: $(tail -n 20 package.log)"
deb=$(tail -n 1 package.log)
{ [ "$(dirname "$deb")" = "$PWD/build" ] && [ -f "$deb" ]; } || fail "scripts/package named '$deb'"
echo "PASS: $deb"
