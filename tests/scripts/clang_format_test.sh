#!/usr/bin/env bash
# Every C++ source and header of the project is as clang-format, with the
# project's .clang-format, writes it: the C++ counterpart of the shellcheck
# test.
# Usage: clang_format_test.sh PROGRAM SOURCE_DIR (PROGRAM is not used).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
source_dir=$2
out=$PWD/clang-format.out

command -v clang-format >/dev/null || fail "clang-format is not installed (scripts/test installs it)"
cd "$source_dir"
[ -f .clang-format ] || fail "no .clang-format at the top of $source_dir"

# What a clone holds, new files not yet ignored included, so a new file is
# checked before it is committed.
checked=0
unformatted=()
while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue
    case $file in *.cpp | *.h) ;; *) continue ;; esac
    LC_ALL=C clang-format --style=file "$file" | cmp -s - "$file" || unformatted+=("$file")
    checked=$((checked + 1))
done < <(git ls-files -z --cached --others --exclude-standard)
[ "$checked" -gt 0 ] || fail "no C++ files found in $source_dir"

if [ "${#unformatted[@]}" -gt 0 ]; then
    for file in "${unformatted[@]}"; do
        LC_ALL=C clang-format --style=file "$file" | diff -u --label "$file" --label "$file (clang-format)" "$file" - || true
    done >"$out"
    sed 's/^/    /' "$out" | head -n 60 >&2
    fail "not as clang-format writes them (clang-format -i FILE): ${unformatted[*]}"
fi
echo "ok: $checked C++ files as clang-format writes them"
