#!/usr/bin/env bash
# The command-line mode on sdl12-compat: the console says what it says on the
# classic SDL 1.2, the obtained-format line apart, and the signal decodes to
# the text.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/compat.sh"
program=$1

compat=$(compat_lib_dir 2>skip.reason) || skip "$(cat skip.reason)"
check_loads_compat "$program" "$compat"

# Reference transcript from the classic library, without lines that only
# say which library ran.
normalized() {
    grep -v '^AudioSpecs (obtained): ' "$1"
}

texts=(
    "hi"
    "100% %s %n %% done"
    "Grüße, ÿ and a byte of 0x7f: $(printf '\x7f')"
    "$(repeat_text 'The quick brown fox jumps over the lazy dog. ' 300)"
)
for i in "${!texts[@]}"; do
    text=${texts[$i]}
    run_captured "classic$i.raw" "$program" "$text"
    [ "$RUN_STATUS" -eq 0 ] || fail "classic SDL, text $i: exit status $RUN_STATUS"

    compat_run_captured "compat$i.raw" "$compat" "$program" "$text"
    [ "$RUN_STATUS" -eq 0 ] || fail "sdl12-compat, text $i: exit status $RUN_STATUS"
    grep -q '^AudioSpecs (obtained): ' "compat$i.raw.err" || fail "text $i: no obtained-format line"
    grep '^AudioSpecs (obtained): ' "compat$i.raw.err" | sed "s/^/sdl12-compat: /"
    diff <(normalized "classic$i.raw.err") <(normalized "compat$i.raw.err") ||
        fail "text $i: the console differs between classic SDL and sdl12-compat"

    decode_compat_raw "compat$i.raw" >"decoded$i"
    cmp <(printf '%s' "$text") "decoded$i" || fail "text $i: decoded $(wc -c <"decoded$i") bytes that differ"
done
echo "PASS: ${#texts[@]} texts on sdl12-compat"
