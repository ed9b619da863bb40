#!/usr/bin/env bash
# A text longer than one transmission holds (517 bytes) is sent as far as it
# fits: the first 517 bytes go out, one console line says how many were left
# out, and the process waits for what was sent, not for the whole argument:
# it ends within the playing time of 517 bytes, its margin and some leeway.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/cli.sh"
at_real_time_priority "$@"
program=$1
fits=517
wait=$(cli_wait_ms "$fits")
# Start-up and shutdown on a slow or sanitized build; a wait counted from a
# 600-byte argument would already be 670 ms longer, one of 2000 bytes 12 s.
leeway_ms=1500

# check_case N: a text of N bytes.
check_case() {
    local n=$1 raw=long$1.raw text left note notes
    # Letters and spaces only, so that the count of bytes left out is the
    # only such number on the console; no period of the text divides 517, so
    # a shifted or repeated part would not decode to the right bytes.
    text=$(repeat_text 'The quick brown fox jumps over the lazy dog ' "$n")
    [ "$(byte_count "$text")" -eq "$n" ] || fail "the test text has $(byte_count "$text") bytes, not $n"
    left=$((n - fits))

    run_captured "$raw" timeout 60 "$program" "$text"
    [ "$RUN_STATUS" -eq 0 ] || fail "$n bytes: exit status $RUN_STATUS, expected 0"

    notes=$(grep -aEc "(^|[^0-9])$left([^0-9]|\$).*byte" "$raw.err" || true)
    [ "$notes" -eq 1 ] || fail "$n bytes: $notes console lines say that $left bytes were left out, expected exactly 1"
    note=$(grep -aE "(^|[^0-9])$left([^0-9]|\$).*byte" "$raw.err")
    grep -avF -x -- "$note" "$raw.err" >"$raw.rest" || true
    cli_console "$text" "$(transmission_samples "$fits")" >"$raw.expected"
    same_console "$raw.expected" "$raw.rest" "$n-byte argument, apart from the line [$note]"

    check_signal "$raw" "$fits" "$n-byte argument"
    head -c "$fits" <<<"$text" >"$raw.text"
    check_decodes_to "$raw" "$raw.text" "$n-byte argument"

    [ "$RUN_MS" -ge "$wait" ] || fail "$n bytes: the run took $RUN_MS ms, less than the wait of $wait ms for $fits bytes"
    [ "$RUN_MS" -le $((wait + leeway_ms)) ] ||
        fail "$n bytes: the run took $RUN_MS ms, more than the wait of $wait ms for the $fits bytes sent and $leeway_ms ms"
    echo "ok: $n-byte argument: sent $fits bytes, noted [$note], ran $RUN_MS ms (wait $wait ms)"
}

beside check_case 600
beside check_case 2000
cases_passed
echo "PASS: overlong arguments send 517 bytes and wait for them alone"
