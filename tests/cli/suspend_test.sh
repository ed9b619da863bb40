#!/usr/bin/env bash
# suspend_test.sh PROGRAM [sdl12-compat]: Ctrl+Z and fg in the middle of a
# command-line transmission. The process stopped by SIGTSTP and continued by
# SIGCONT plays the rest of the text, which decodes whole, and ends with
# status 0: the bound on a device that takes no samples counts only time in
# which the program ran. (It used to count the stop too: a 50-byte text
# stopped for 2 s ended with status 1 and "the audio device took 1536 of
# 13320 samples", 3 bytes heard.) A device that takes nothing while the
# program runs is still given up on (slow_device_test.sh). With
# "sdl12-compat", on sdl12-compat installed beside the classic SDL.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/cli.sh"
. "$here/../gui/gui.sh"
program=$1
[ "${2:-}" != sdl12-compat ] || use_sdl12compat "$program"
PID=""
trap '[ -z "$PID" ] || kill -KILL "$PID" 2>/dev/null || true' EXIT

# "LABEL|TEXT|AFTER|STOPPED": stopped AFTER s into the playing for STOPPED s,
# each text long enough (2.5 s and 4.3 s) that a loaded machine's late look
# still finds it playing.
cases=(
    "300 bytes, stopped 0.25 s in for 2 s|$(repeat_text 0123456789 300)|0.25|2"
    "517 bytes, stopped 1 s in for 7 s|$(repeat_text 'the longest text. ' 517)|1|7"
)
# suspend_case CASE NAME: the case "LABEL|TEXT|AFTER|STOPPED" with its files
# NAME.*, beside the other, each stopped and continued on its own.
suspend_case() {
    local c=$1 r=$2 label text after stopped n how status
    IFS='|' read -r label text after stopped <<<"$c"
    n=$(byte_count "$text")
    printf '%s' "$text" >"$r.text"
    rm -f "$r.raw"
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$r.raw" SDL_DISKAUDIODELAY="$SDL_DISK_DELAY" \
        "$program" "$text" 2>"$r.err.all" &
    PID=$!
    wait_queued "$r.err.all" "$PID" "$label"
    sleep "$after"
    # Ctrl+Z. A process group without a parent in the session (a test run
    # started by a daemon) discards SIGTSTP; SIGSTOP stops it as well.
    kill -0 "$PID" 2>/dev/null || fail "$label: the program had ended before it could be stopped: $(tail -n 2 "$r.err.all" | tr '\n' '|')"
    how=SIGTSTP
    if ! stop_process "$PID" TSTP 1; then
        how="SIGSTOP (SIGTSTP was discarded here)"
        stop_process "$PID" STOP || fail "$label: the process did not stop"
    fi
    sleep "$stopped"
    kill -CONT "$PID"
    status=0
    timeout 60 tail --pid="$PID" -f /dev/null || fail "$label: still running 60 s after SIGCONT"
    wait "$PID" || status=$?
    PID=""
    sdl_without_notices "$r.err.all" "$r.err"
    [ "$status" -eq 0 ] || fail "$label: exit status $status after $how and SIGCONT: $(tail -n 2 "$r.err" | tr '\n' '|')"
    cli_console "$text" "$(transmission_samples "$n")" >"$r.expected"
    same_console "$r.expected" "$r.err" "$label"
    check_decodes_to "$r.raw" "$r.text" "$label"
    echo "ok: $label ($how, then SIGCONT): status 0, all $n bytes decode"
}
for i in "${!cases[@]}"; do
    beside suspend_case "${cases[$i]}" "run$i"
done
cases_passed
echo "PASS ($SDL_NAME): a command-line transmission stopped and continued plays whole"
