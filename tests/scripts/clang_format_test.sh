#!/usr/bin/env bash
# Every C++ source and header of the project is as clang-format, with the
# project's .clang-format, writes it: the C++ counterpart of the shellcheck
# test. The files in clang_format_pending.txt are not yet formatted and are
# left out; one of them that is formatted already is to come off the list.
# Usage: clang_format_test.sh PROGRAM SOURCE_DIR (PROGRAM is not used).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
source_dir=$2
pending_list=$here/clang_format_pending.txt
out=$PWD/clang-format.out

command -v clang-format >/dev/null || fail "clang-format is not installed (scripts/test installs it)"
cd "$source_dir"
[ -f .clang-format ] || fail "no .clang-format at the top of $source_dir"

pending=()
if [ -f "$pending_list" ]; then
    while IFS= read -r line; do
        case $line in '' | '#'*) continue ;; esac
        pending+=("$line")
    done <"$pending_list"
fi
is_pending() {
    local file
    for file in "${pending[@]}"; do
        [ "$file" = "$1" ] && return 0
    done
    return 1
}

# What a clone holds, new files not yet ignored included, so a new file is
# checked before it is committed.
checked=0
unformatted=()
formatted_pending=()
while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue
    case $file in *.cpp | *.h) ;; *) continue ;; esac
    if LC_ALL=C clang-format --style=file "$file" | cmp -s - "$file"; then
        is_pending "$file" && formatted_pending+=("$file")
    elif ! is_pending "$file"; then
        unformatted+=("$file")
    fi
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
[ "${#formatted_pending[@]}" -eq 0 ] ||
    fail "formatted already, to come off clang_format_pending.txt: ${formatted_pending[*]}"
echo "ok: $((checked - ${#pending[@]})) C++ files as clang-format writes them, ${#pending[@]} pending"
