#!/usr/bin/env bash
# Ctrl+C (SIGINT) or SIGTERM during the command-line mode's wait ends it at
# once: the device is closed first, so the sound stops, one line says that
# the transmission was cut short, the shutdown runs in its usual order and the
# status is 128 + the signal's number. The same signal twice in the same
# instant, as GNU timeout without --foreground sends its SIGTERM (to the
# program, then to its process group), is one request: the same shutdown and
# status as a single one, where the second used to end the process at once
# with no shutdown. A SIGINT that the caller ignores (as a background job of
# a script does) stays ignored.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/cli.sh"
at_real_time_priority "$@"
program=$1
# Job control: a background job then gets the default SIGINT, as an
# interactive shell's foreground command does.
set -m

# 400 bytes play for about 3.4 s.
text=$(repeat_text 'Ctrl+C stops this. ' 400)
samples=$(transmission_samples 400)
stop_lines=$'Stopping...\ntavroline_stop()...OK\nGUI quit...PDL...SDL...OK\nGood bye.\n'

# check_case SIGNAL STATUS [HOW]: HOW is "once" (the default), "twice" (the
# same signal twice in a row, no pause between) or "timeout" (GNU timeout's
# own SIGTERM, 1 s into the run, without --foreground).
check_case() {
    cases=$((cases + 1))
    beside one_case "case$cases" "$@"
}

# one_case NAME SIGNAL STATUS [HOW]: the case with its files NAME.*, in a
# subshell of its own that keeps job control on.
one_case() {
    set -m
    local raw=$1.raw sig=$2 want=$3 how=${4:-once} pid status=0 sent ended ms
    local label="SIG$sig $how"
    rm -f "$raw"
    local limit=(timeout 60)
    [ "$how" != timeout ] || limit=(timeout --preserve-status -s TERM 1)
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" SDL_DISKAUDIODELAY="$SDL_DISK_DELAY" \
        "${limit[@]}" "$program" "$text" 2>"$raw.err.all" &
    pid=$!
    sent=$(date +%s%N)
    for _ in $(seq $((READY_S * 40))); do
        grep -aqx "Queued $samples samples" "$raw.err.all" && break
        sleep 0.025
    done
    grep -aqx "Queued $samples samples" "$raw.err.all" || fail "$label: nothing was queued: $(tr '\n' '|' <"$raw.err.all")"
    if [ "$how" = timeout ]; then
        # Sent 1 s after the start.
        sent=$((sent + 1000000000))
    else
        sleep 0.3
        # The signal goes to the program, not to the timeout that runs it.
        sent=$(date +%s%N)
        pkill "-$sig" -P "$pid" -x tavroline || fail "$label: no tavroline process under $pid"
        [ "$how" != twice ] || pkill "-$sig" -P "$pid" -x tavroline || true
    fi
    wait "$pid" || status=$?
    ended=$(date +%s%N)
    ms=$(((ended - sent) / 1000000))
    sdl_without_notices "$raw.err.all" "$raw.err"

    [ "$status" -eq "$want" ] || fail "$label: exit status $status, expected $want: $(tail -n 1 "$raw.err")"
    # Whole seconds would be left of a 3.4 s wait: ending within one shows
    # that the signal ended it, with ample room for a slow machine.
    [ "$ms" -lt 1000 ] || fail "$label: the process ended $ms ms after the signal"
    cli_console "$text" "$samples" "$CLI_OPENED" >"$raw.full"
    {
        head -c -"${#stop_lines}" "$raw.full"
        printf 'Interrupted by SIG%s: the transmission was cut short\n' "$sig"
        printf '%s' "$stop_lines"
    } >"$raw.expected"
    same_console "$raw.expected" "$raw.err" "$label"
    # What played before the signal is the start of the text, and no more.
    decode_raw "$raw" >"$raw.decoded" 2>/dev/null || true
    local got
    got=$(wc -c <"$raw.decoded")
    [ "$got" -lt 400 ] || fail "$label: all $got bytes played; the sound did not stop"
    [ "$(head -c "$got" <<<"$text")" = "$(cat "$raw.decoded")" ] || fail "$label: what played is not the start of the text"
    echo "ok: $label: ended $ms ms after the signal with status $status; $got of 400 bytes had played"
}

cases=0
check_case INT 130
check_case TERM 143
# Often enough for a slip to show: the second signal may come before the
# first is taken, and then the two are one already.
for _ in 1 2 3 4 5; do
    check_case TERM 143 twice
    check_case INT 130 twice
done
# Apart from the others: GNU timeout's SIGTERM comes 1 s after the start,
# wherever the start-up is by then.
cases_passed
for _ in 1 2 3; do
    check_case TERM 143 timeout
done
cases_passed

# An inherited ignored SIGINT: the run goes on to its normal end.
short="ignored"
raw=ignored.raw
rm -f "$raw"
set +m
(trap '' INT; exec env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" SDL_DISKAUDIODELAY="$SDL_DISK_DELAY" \
    "$program" "$short" 2>"$raw.err.all") &
pid=$!
wait_queued "$raw.err.all" "$pid" "ignored SIGINT"
kill -INT "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
sdl_without_notices "$raw.err.all" "$raw.err"
[ "$status" -eq 0 ] || fail "ignored SIGINT: exit status $status, expected 0"
cli_console "$short" "$(transmission_samples "$(byte_count "$short")")" >"$raw.expected"
same_console "$raw.expected" "$raw.err" "ignored SIGINT"
printf '%s' "$short" >"$raw.text"
check_decodes_to "$raw" "$raw.text" "ignored SIGINT"
echo "ok: an ignored SIGINT leaves the run whole"
echo "PASS: SIGINT and SIGTERM cut the command-line mode short; an ignored SIGINT does not"
