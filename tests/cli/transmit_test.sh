#!/usr/bin/env bash
# The command-line mode sends its first argument (or the one after a first
# "--") once, byte for byte, and nothing else: the console shows the argument verbatim between the fixed
# steps, the audio holds exactly one transmission that minimodem decodes back
# to the argument, and the process waits out the playing time before it ends.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/cli.sh"
program=$1

cases=0
# check_case LABEL TEXT ARGUMENT...: the program given the ARGUMENTs sends
# TEXT; beside the other cases, each waiting out its own playing time.
check_case() {
    cases=$((cases + 1))
    beside one_case "case$cases.raw" "$@"
}

one_case() {
    local raw=$1 label=$2 text=$3 n wait
    shift 3
    n=$(byte_count "$text")
    wait=$(cli_wait_ms "$n")
    run_captured "$raw" timeout 60 "$program" "$@"
    [ "$RUN_STATUS" -eq 0 ] || fail "$label: exit status $RUN_STATUS, expected 0"

    cli_console "$text" "$(transmission_samples "$n")" >"$raw.expected"
    same_console "$raw.expected" "$raw.err" "$label"

    check_signal "$raw" "$n" "$label"
    printf '%s' "$text" >"$raw.text"
    check_decodes_to "$raw" "$raw.text" "$label"

    [ "$RUN_MS" -ge "$wait" ] || fail "$label: the run took $RUN_MS ms, less than the wait of $wait ms for $n bytes"
    echo "ok: $label: $n bytes, $(transmission_samples "$n") samples after $SILENT_BLOCKS silent blocks, ran $RUN_MS ms (wait $wait ms)"
}

high_bytes=$(printf '%b' "$(printf '\\x%02x' $(seq 128 255))")

sentence="The quick brown fox jumps over the lazy dog"
controls=$'tab\there\nnew line \x01\x1b\x7f \\ ] [x]'
check_case "one letter" "A" "A"
check_case "two letters" "hi" "hi"
check_case "a 43-byte sentence" "$sentence" "$sentence"
check_case "format directives" "%s %d %n %x %%" "%s %d %n %x %%"
check_case "bytes 0x80 to 0xFF" "$high_bytes" "$high_bytes"
check_case "control bytes, a backslash and brackets" "$controls" "$controls"
check_case "arguments after the first" "first" "first" "second" "%n%n%n" ""
# Only --help and --version are answered; a text that looks like another
# option is sent, and "--" makes any text one to send.
check_case "-h, not an option" "-h" "-h"
check_case "--helpme, not --help" "--helpme" "--helpme"
check_case "--help=all, not --help" "--help=all" "--help=all"
check_case "--version2, not --version" "--version2" "--version2"
check_case "--versio, not --version" "--versio" "--versio"
check_case "--help after --" "--help" -- --help
check_case "--version after --" "--version" -- --version
check_case "-- alone" "--" --
check_case "-- after --" "--" -- --
check_case "arguments after the one after --" "hi" -- hi --help
cases_passed
echo "PASS: $cases command-line transmissions"
