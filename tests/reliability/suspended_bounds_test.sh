#!/usr/bin/env bash
# suspended_bounds_test.sh PROGRAM [sdl12-compat]: a stopped process is not a
# stuck one. The command line's 10 s start-up bound and the 3 s bound on
# stopping count only time in which the process ran: Ctrl+Z (SIGSTOP here,
# as a test has no terminal) held past either bound, then fg (SIGCONT), and
# the program goes on as if it had not been stopped. Both used to count the
# stop: held 11 s in SDL_OpenAudio, the start-up ended with status 1 and
# "opening the audio device (SDL_OpenAudio) had not returned 10 s after the
# start", nothing sent; SIGTERM, then stopped 6 s while the device closed,
# status 1 and "had not returned 3 s after the request to stop" instead of
# the stop's 143. With "sdl12-compat", on sdl12-compat beside the classic SDL.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/../cli/cli.sh"
program=$1
[ "${2:-}" != sdl12-compat ] || use_sdl12compat "$program"
PID="" READER=""
trap '[ -z "$PID" ] || kill -KILL "$PID" 2>/dev/null || true; [ -z "$READER" ] || kill "$READER" 2>/dev/null || true' EXIT

# Is the line $2 (an extended regex) in the file $1, or the program gone?
line_or_gone() {
    grep -aqE "$2" "$1" || ! kill -0 "$PID" 2>/dev/null
}

# Waits for the line $2 (an extended regex) in the file $1; fails naming $3.
wait_line() {
    wait_until "$READY_S" line_or_gone "$1" "$2" || true
    grep -aqE "$2" "$1" || fail "$3: no line '$2': $(tail -n 3 "$1" | tr '\n' '|')"
}

# Stops the program for $1 s, then continues it.
hold_stopped() {
    stop_process "$PID" STOP || fail "the process did not stop"
    sleep "$1"
}

# Starts the program on the text $1 with SDL's disk device writing into
# device.fifo, a FIFO with no reader yet, which holds it in its open
# (SDL_OpenAudio), and waits for that; fails naming $2. Sets PID.
start_held_in_open() {
    rm -f device.fifo cap.raw err
    mkfifo device.fifo
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PWD/device.fifo" SDL_DISKAUDIODELAY="$SDL_DISK_DELAY" \
        "$program" "$1" 2>err &
    PID=$!
    wait_line err '^OpenAudio\.\.\.$' "$2"
}

# Gives device.fifo its reader, into cap.raw: the open returns. Sets READER.
read_device() {
    cat device.fifo >cap.raw &
    READER=$!
}

# Waits for the program and the reader; fails naming $1 unless the program
# ended with status 0, no bound fired and the capture decodes to the file $2.
ends_and_decodes() {
    local status=0
    wait "$PID" || status=$?
    PID=""
    # (A program that ended before its open returned leaves the reader waiting.)
    [ "$status" -eq 0 ] || fail "$1: exit status $status: $(tail -n 2 err | tr '\n' '|')"
    wait "$READER" || true
    READER=""
    ! grep -aq 'had not returned' err || fail "$1: $(grep -a 'had not returned' err)"
    check_decodes_to cap.raw "$2" "$1"
}

text="Ctrl+Z, then fg."
printf '%s' "$text" >text

# The start-up: held in SDL_OpenAudio by a disk device's FIFO that has no
# reader yet, stopped 11 s there, its reader comes as it continues.
label="stopped 11 s in the start-up"
start_held_in_open "$text" "$label"
hold_stopped 11
read_device
kill -CONT "$PID"
ends_and_decodes "$label" text
echo "ok: $label, then continued: status 0, the text decodes"

# A start-up slow but in time (the FIFO's reader comes 6 s late), then the
# longest text, 4.4 s: the start-up bound ends with the start-up, however
# long the run lasts after it.
label="a start-up of 6 s, then 517 bytes"
long=$(repeat_text 'the longest text. ' 517)
printf '%s' "$long" >long
start_held_in_open "$long" "$label"
sleep 6
read_device
ends_and_decodes "$label" long
echo "ok: $label: status 0, the text decodes"

# The stop: a device that sleeps 5 s a block holds SDL_CloseAudio for up to
# that long; stopped 6 s there, it has slept enough when it continues.
label="SIGTERM, then stopped 6 s in the shutdown"
rm -f err
env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=stop.raw "$(sdl_disk_pace 300)" \
    "$program" "$text" 2>err &
PID=$!
wait_line err '^Queued [0-9]+ samples$' "$label"
kill -TERM "$PID"
wait_line err '^Stopping\.\.\.$' "$label"
hold_stopped 6
kill -CONT "$PID"
status=0
wait "$PID" || status=$?
PID=""
[ "$status" -eq 143 ] || fail "$label: exit status $status, expected 143: $(tail -n 2 err | tr '\n' '|')"
grep -aqx 'Good bye.' err || fail "$label: the shutdown did not end: $(tail -n 2 err | tr '\n' '|')"
echo "ok: $label, then continued: status 143, the usual shutdown"
echo "PASS ($SDL_NAME): neither bound counts the time the process was stopped"
