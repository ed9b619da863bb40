#!/usr/bin/env bash
# Every shell script of the project (the scripts, the tests' scripts and
# libraries, CI's) passes shellcheck with the project's .shellcheckrc, which
# has it follow what each one sources. An exception is disabled on its own
# line with the reason beside it, and this test holds each to that.
# Usage: shellcheck_test.sh PROGRAM SOURCE_DIR (PROGRAM is not used).
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
source_dir=$2
out=$PWD/shellcheck.out

command -v shellcheck >/dev/null || fail "shellcheck is not installed (scripts/test installs it)"
cd "$source_dir"
[ -f .shellcheckrc ] || fail "no .shellcheckrc at the top of $source_dir"

# The shell scripts: by their ending, or by a shebang naming a shell. What a
# clone holds, new files not yet ignored included, so a new script is checked
# before it is committed.
scripts=()
while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue
    case $file in
    *.sh) scripts+=("$file") ;;
    *) grep -qE '^#!.*[/ ](ba|da)?sh( |$)' <<<"$(head -n1 "$file" | tr -d '\0')" && scripts+=("$file") ;;
    esac
done < <(git ls-files -z --cached --others --exclude-standard)
# Read whole, not piped into grep -q: under pipefail a list cut off by
# grep's early exit failed the check (beside busy processes, once).
listed=$(printf '%s\n' "${scripts[@]}")
for expected in scripts/test tests/support/lib.sh .ci/run; do
    grep -qxF "$expected" <<<"$listed" || fail "$expected was not found among the shell scripts"
done

# A few scripts a shellcheck, as many at once as there are cores: each
# follows what its scripts source, so one run over all of them takes half
# a minute on one core.
printf '%s\0' "${scripts[@]}" | xargs -0 -n 6 -P "$(nproc)" shellcheck -f gcc >"$out" 2>&1 || {
    cat "$out" >&2
    fail "shellcheck reports $(grep -c ': \(error\|warning\|note\|style\): ' "$out" || true) findings"
}

# A directive that turns a check off says why: "disable=SC1234 # the reason",
# or a source directive with a reason likewise.
unexplained=$(grep -nE '^[[:space:]]*# shellcheck (disable|source)=' "${scripts[@]}" | grep -vE '=[^ ]+ # .+' || true)
[ -z "$unexplained" ] || fail "exceptions without a reason: $unexplained"

echo "ok: ${#scripts[@]} shell scripts pass shellcheck"
