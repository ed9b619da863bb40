#!/usr/bin/env bash
# Whatever a library does, a request to stop ends the program within a few
# seconds: with a device whose thread does not return (SDL's disk device
# sleeping ten minutes a block, standing in for a sound server that never
# asks for more) SDL_CloseAudio would wait for ever. The stop's bound then
# ends the process with one line naming the stuck step and status 1; a
# second SIGINT or SIGTERM ends it at once with 128 + the signal's number.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
program=$1
# Job control: a background job then gets the default SIGINT, as an
# interactive shell's foreground command does.
set -m
PID=""
trap '[ -z "$PID" ] || kill -KILL "$PID" 2>/dev/null || true' EXIT

stuck='closing the audio device (SDL_CloseAudio)'
port=$(python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.4', 0)); print(s.getsockname()[1])")

# check_case LABEL SIGNALS STATUS LAST-LINE MODE-ARGUMENT...: SIGNALS are sent
# 0.5 s apart once the program runs, those joined by + at once; LAST-LINE is
# a pattern; an empty MODE-ARGUMENT is the window.
check_case() {
    local label=$1 signals=$2 want=$3 last=$4 status=0 sent ended ms sig one
    shift 4
    rm -f out.raw err.all
    env "TAVROLINE_SERVER=127.0.0.4:$port" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PWD/out.raw" \
        "$(sdl_disk_pace 40000)" "$program" "$@" 2>err.all &
    PID=$!
    for _ in $(seq 400); do
        grep -aqE '^(Run\(\): Entering Loop|Queued [0-9]+ samples)' err.all && break
        sleep 0.025
    done
    sleep 0.3
    sent=$(date +%s%N)
    for sig in $signals; do
        for one in ${sig//+/ }; do
            kill "-$one" "$PID"
        done
        sleep 0.5
    done
    # Bounded here too: the program that this catches would never end.
    for _ in $(seq 200); do
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$PID" 2>/dev/null && fail "$label: still running 10 s after the first signal"
    wait "$PID" || status=$?
    PID=""
    ended=$(date +%s%N)
    ms=$(((ended - sent) / 1000000))
    [ "$status" -eq "$want" ] || fail "$label: exit status $status, expected $want: $(tail -n 2 err.all | tr '\n' '|')"
    # shellcheck disable=SC2053 # a pattern: where the second signal lands varies
    [[ $(tail -n 1 err.all) == $last ]] || fail "$label: the last line is not '$last': $(tail -n 2 err.all | tr '\n' '|')"
    [ "$ms" -lt 6000 ] || fail "$label: ended $ms ms after the first signal"
    echo "ok: $label: status $status, $ms ms after the first signal"
}

bound="tavroline: $stuck had not returned 3 s after the request to stop; ending with status 1"
check_case "the window, SIGTERM" TERM 1 "$bound" ""
check_case "the window, SIGINT" INT 1 "$bound" ""
check_case "the window, SIGTERM twice" "TERM TERM" 143 "tavroline: SIGTERM again while in $stuck; ending at once" ""
# Only the same signal again is taken as the first (GNU timeout's): another
# one, however soon, is a second request.
# (The main loop may not have seen the first yet.)
check_case "the window, SIGINT then SIGTERM at once" "INT+TERM" 143 "tavroline: SIGTERM again while in *; ending at once" ""
check_case "the command line, SIGINT twice" "INT INT" 130 "tavroline: SIGINT again while in $stuck; ending at once" \
    "a text that cannot play"
echo "PASS: a stop that a device holds up ends on its bound or on a second signal"
