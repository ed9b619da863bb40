#!/usr/bin/env bash
# stalled_console_test.sh PROGRAM: standard error into a pipe that nobody
# reads (`tavroline TEXT 2>&1 | less` left in the background, a stalled log
# collector) holds neither the program nor its stop. The command line with a
# 100 KB text used to block for good while echoing it, before SDL_Init, and
# neither the 10 s start-up bound nor SIGTERM ended it, as the bounds' own
# line blocked too; the window stopped relaying once the pipe was full, and
# SIGTERM did nothing (stalled_console.py). Now a line that the console does
# not take within its bound is dropped: the text plays, the bounds and the
# stop end the process in time, and the console, read again, says how many
# lines it lost.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
at_real_time_priority "$@"
. "$here/../cli/cli.sh"
. "$here/../gui/gui.sh"
program=$1
PID=""
trap '[ -z "$PID" ] || kill -KILL "$PID" 2>/dev/null || true' EXIT
# Beyond a bound's run time: a busy machine's slowness.
slack_ms=2000

# A fresh pipe on fd 3 that this script holds open and never reads: the
# program's standard error is "stall".
stall_pipe() {
    exec 3>&-
    rm -f stall
    mkfifo stall
    exec 3<>stall
}

# Waits until the program has filled the pipe on fd 3 and written nothing
# more for 0.3 s (it has found the pipe full), then fills what room the
# pipe's last page still has (this script's own open of the FIFO, made
# non-blocking, is not the program's): from then on any write blocks, a
# short line's too.
wait_pipe_full() {
    python3 -c '
import fcntl, os, sys, termios, time
size = fcntl.fcntl(3, 1032)  # F_GETPIPE_SZ
end = time.monotonic() + 30
seen, since = -1, time.monotonic()
while time.monotonic() < end:
    held = int.from_bytes(fcntl.ioctl(3, termios.FIONREAD, b"\0\0\0\0"), "little")
    if held != seen:
        seen, since = held, time.monotonic()
    elif held > size - 4096 and time.monotonic() - since >= 0.3:
        fcntl.fcntl(3, fcntl.F_SETFL, fcntl.fcntl(3, fcntl.F_GETFL) | os.O_NONBLOCK)
        try:
            while True:
                os.write(3, b"=")
        except BlockingIOError:
            sys.exit(0)
    time.sleep(0.02)
sys.exit(1)' || fail "$1: standard error's pipe was not full after 30 s"
}

exec 3>/dev/null
text=$(repeat_text 'nobody reads this console. ' 102400)
printf '%s' "${text:0:517}" >sent
rm -f device.fifo
mkfifo device.fifo

# "LABEL|DEVICE|SIGNAL|STATUS|BOUND_MS": DEVICE the disk device's file (a
# FIFO nobody reads holds SDL_OpenAudio); SIGNAL sent once the console is
# full (- none); BOUND_MS how long it may run from then on, or from the
# start without a signal.
cases=(
    "plays its text|cli.raw|-|0|60000"
    "the start-up bound ends it|device.fifo|-|1|$((10000 + slack_ms))"
    "SIGTERM ends it|device.fifo|TERM|1|$((3000 + slack_ms))"
)
for c in "${cases[@]}"; do
    IFS='|' read -r label device sig want bound <<<"$c"
    label="command line, 100 KB text, console not read: $label"
    stall_pipe
    rm -f cli.raw
    start=$(date +%s%N)
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$device" SDL_DISKAUDIODELAY="$SDL_DISK_DELAY" \
        "$program" "$text" 2>stall &
    PID=$!
    wait_pipe_full "$label"
    if [ "$sig" != - ]; then
        start=$(date +%s%N)
        kill "-$sig" "$PID"
    fi
    while kill -0 "$PID" 2>/dev/null && [ "$(state_of "$PID")" != Z ]; do
        ms=$((($(date +%s%N) - start) / 1000000))
        [ "$ms" -le "$bound" ] || fail "$label: still running $ms ms on"
        sleep 0.02
    done
    ms=$((($(date +%s%N) - start) / 1000000))
    status=0
    wait "$PID" || status=$?
    PID=""
    [ "$ms" -le "$bound" ] || fail "$label: ended after $ms ms, more than $bound"
    [ "$status" -eq "$want" ] || fail "$label: exit status $status, expected $want"
    [ "$device" != cli.raw ] || check_decodes_to cli.raw sent "$label"
    echo "ok: $label (status $status, $ms ms)"
done
exec 3>&-

use_font
for mode in term drain; do
    python3 "$here/stalled_console.py" "$program" "$mode" || fail "the window, console not read ($mode)"
done
echo "PASS: a console that nobody reads holds neither the relay, the start-up nor the stop"
