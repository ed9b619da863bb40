#!/usr/bin/env bash
# The command-line mode on sdl12-compat: the console says what it says on the
# classic SDL 1.2, the obtained-format line apart, and the signal decodes to
# the text.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
program=$1
# Skips here, before the classic runs, where there is no sdl12-compat to run
# on; the runs on it come after them.
(use_sdl12compat "$program")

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
    run_captured "classic$i.raw" "$program" "${texts[$i]}"
    [ "$RUN_STATUS" -eq 0 ] || fail "classic SDL, text $i: exit status $RUN_STATUS"
done

use_sdl12compat "$program"
for i in "${!texts[@]}"; do
    text=${texts[$i]}
    run_captured "compat$i.raw" "$program" "$text"
    [ "$RUN_STATUS" -eq 0 ] || fail "sdl12-compat, text $i: exit status $RUN_STATUS"
    grep -q '^AudioSpecs (obtained): ' "compat$i.raw.err" || fail "text $i: no obtained-format line"
    grep '^AudioSpecs (obtained): ' "compat$i.raw.err" | sed "s/^/sdl12-compat: /"
    diff <(normalized "classic$i.raw.err") <(normalized "compat$i.raw.err") ||
        fail "text $i: the console differs between classic SDL and sdl12-compat"

    decode_raw "compat$i.raw" >"decoded$i"
    cmp <(printf '%s' "$text") "decoded$i" || fail "text $i: decoded $(wc -c <"decoded$i") bytes that differ"
done
echo "PASS: ${#texts[@]} texts on sdl12-compat"
