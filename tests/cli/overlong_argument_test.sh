#!/usr/bin/env bash
# A text longer than one transmission holds (517 bytes) is sent as far as it
# fits: the first 517 bytes go out, one console line says how many were left
# out, and the wait still counts every byte of the argument.
set -euo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/cli.sh"
program=$1

# Letters and spaces only, so that the count of bytes left out is the only 83
# on the console; no period of the text divides 517, so a shifted or repeated
# part would not decode to the right bytes.
text=$(python3 -c "import sys; sys.stdout.write(('The quick brown fox jumps over the lazy dog ' * 14)[:600])")
n=$(byte_count "$text")
[ "$n" -eq 600 ] || fail "the test text has $n bytes, not 600"
fits=517
wait=$(cli_wait_ms "$n")

run_captured long.raw timeout 60 "$program" "$text"
[ "$RUN_STATUS" -eq 0 ] || fail "exit status $RUN_STATUS, expected 0"

notes=$(grep -aEc '(^|[^0-9])83([^0-9]|$).*byte|byte.*(^|[^0-9])83([^0-9]|$)' long.raw.err || true)
[ "$notes" -eq 1 ] || fail "$notes console lines say that 83 bytes were left out, expected exactly 1"
note=$(grep -aE '(^|[^0-9])83([^0-9]|$).*byte|byte.*(^|[^0-9])83([^0-9]|$)' long.raw.err)
grep -avF -x -- "$note" long.raw.err >long.raw.rest || true
cli_console "$text" "$(transmission_samples "$fits")" >long.raw.expected
same_console long.raw.expected long.raw.rest "600-byte argument, apart from the line [$note]"

check_signal long.raw "$fits" "600-byte argument"
head -c "$fits" <<<"$text" >long.raw.text
check_decodes_to long.raw long.raw.text "600-byte argument"

[ "$RUN_MS" -ge "$wait" ] || fail "the run took $RUN_MS ms, less than the wait of $wait ms for $n bytes"
echo "PASS: 600-byte argument: sent $fits bytes ($(transmission_samples "$fits") samples), noted [$note], ran $RUN_MS ms (wait $wait ms)"
