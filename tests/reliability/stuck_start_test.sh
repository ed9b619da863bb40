#!/usr/bin/env bash
# stuck_start_test.sh PROGRAM [sdl12-compat]: a library call that never returns at
# start-up does not hold off a stop. A sound server that accepts and never
# answers holds SDL_Init, a disk device whose file is a FIFO nobody reads
# holds SDL_OpenAudio, an X server that accepts and never answers holds
# SDL_Init; SIGTERM and SIGINT were ignored there, and a SIGTERM blocked in
# the inherited mask was never seen. Now the first ends the program 3 s
# later with one line naming the stuck step and status 1, a second at once
# with 128 + its number; one the caller ignores stays ignored. A SIGALRM
# that the caller ignores does not keep the bound from going off (Linux
# keeps a blocked signal pending even while it is ignored, and the watch
# sets it back to its default besides). The
# command-line mode, which may run with nobody to send a signal (under cron),
# bounds its start-up itself: 10 s after the start it ends with the same
# kind of line and status 1 (it used to wait for good). A start-up that is
# slow but finishes (a FIFO whose reader comes late) is no failure: a stop
# signal taken meanwhile becomes the usual quit of the graphical mode,
# status 0, and the command-line mode plays its text. With "sdl12-compat",
# on sdl12-compat installed beside the classic SDL.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
# The bounds it checks are the program's, and a starved FIFO reader of its
# own reads as a device that took nothing.
at_real_time_priority "$@"
. "$here/../gui/gui.sh"
program=$1
[ "${2:-}" != sdl12-compat ] || use_sdl12compat "$program"
set -m
PID="" SILENT_PIDS=()
# A unix socket's path holds at most 107 bytes, which a clone's folder alone
# can pass, and the places' settings below are split at spaces: the socket,
# the FIFO and the capture live in a short plain folder of their own.
RUN_DIR=$(mktemp -d "$TEST_OWN_DIR/stuck.XXXXXX")
cleanup() {
    [ -z "$PID" ] || kill -KILL "$PID" 2>/dev/null || true
    local p
    for p in "${SILENT_PIDS[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    rm -rf "$RUN_DIR"
}
trap cleanup EXIT

# Starts silent_server.py with "$@"; sets SAID to what it says it listens on.
silent() {
    local out=silent$((${#SILENT_PIDS[@]})).out
    python3 "$here/silent_server.py" "$@" >"$out" &
    SILENT_PIDS+=("$!")
    SAID=$(listening_on "$out") || fail "the silent server ($*) did not start (said '$(cat "$out")')"
}

silent unix "$RUN_DIR/pulse.sock"
mkfifo "$RUN_DIR/fifo"
silent x11
display=$SAID

# What each stuck place takes: the environment, and the line it waits for.
declare -A where_env=(
    [sound]="SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=pulse PULSE_SERVER=unix:$RUN_DIR/pulse.sock"
    [fifo]="SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$RUN_DIR/fifo"
    [x11]="SDL_VIDEODRIVER=x11 DISPLAY=:$display SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$RUN_DIR/out.raw"
)
declare -A where_line=([sound]="SDL_Init..." [fifo]="OpenAudio..." [x11]="SDL_Init...")
declare -A where_step=([sound]="SDL_Init" [fifo]="opening the audio device (SDL_OpenAudio)" [x11]="SDL_Init")

# "PLACE|MODE|SIGNALS|CALLER|STATUS": MODE gui or cli; CALLER what the caller
# did to SIGTERM (- nothing, blocked, ignored) or alarm-ignored (SIGALRM
# ignored); STATUS "alive" when the
# program must still run 4.5 s after the signal. SIGNALS "-": none, the
# command-line mode's own bound on its start-up ends it.
cases=(
    "sound|gui|TERM|-|1" "sound|cli|INT|-|1" "sound|gui|TERM|blocked|1"
    "fifo|gui|TERM|-|1" "fifo|cli|TERM|-|1" "fifo|gui|INT|-|1" "fifo|cli|TERM|blocked|1" "fifo|cli|TERM|alarm-ignored|1" "fifo|cli|INT INT|-|130"
    "x11|gui|TERM|-|1" "x11|gui|INT|-|1" "x11|gui|TERM|blocked|1" "x11|gui|TERM TERM|-|143" "x11|gui|TERM|ignored|alive"
    "fifo|cli|-|-|1"
)
# Case $1 in the folder $2: prints its "ok:" line and writes its time
# from the first signal to the end to $2/ms; fails as the test would. Run in
# a subshell of its own, beside the others: each waits on its own program's
# bound, not on the cases before it.
stuck_case() {
    local c=$1 place mode signals caller want label envs args started reached sent sig status ms step bound last
    cd "$2"
    # As the script's own: a job of its own, so that SIGINT is not ignored
    # in what it starts in the background.
    set -m
    PID=""
    trap '[ -z "$PID" ] || kill -KILL "$PID" 2>/dev/null || true' EXIT
    IFS='|' read -r place mode signals caller want <<<"$c"
    label="$place, $mode, SIG${signals// / then SIG}, caller: $caller"
    [ "$signals" != - ] || label="$place, $mode, no signal"
    read -r -a envs <<<"${where_env[$place]}"
    args=()
    [ "$mode" = gui ] || args=("stuck at the start")
    rm -f err.all
    # The caller's mask and dispositions are what the program inherits.
    env -u WAYLAND_DISPLAY "${envs[@]}" TAVROLINE_SERVER=127.0.0.4:1 python3 -c '
import os, signal, sys
if sys.argv[1] == "blocked":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
elif sys.argv[1] == "ignored":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
elif sys.argv[1] == "alarm-ignored":
    signal.signal(signal.SIGALRM, signal.SIG_IGN)
os.execv(sys.argv[2], sys.argv[2:])' "$caller" "$program" "${args[@]}" 2>err.all &
    PID=$!
    started=$(date +%s%N)
    # A generous bound: every case starts at once, on a machine that may be
    # busy.
    for _ in $(seq 1200); do
        grep -aqxF "${where_line[$place]}" err.all && break
        sleep 0.025
    done
    grep -aqxF "${where_line[$place]}" err.all || fail "$label: never reached ${where_line[$place]}: $(tr '\n' '|' <err.all)"
    reached=$(date +%s%N)
    sleep 0.5
    sent=$(date +%s%N)
    for sig in ${signals#-}; do
        kill "-$sig" "$PID"
        sleep 0.5
    done
    if [ "$want" = alive ]; then
        sleep 4
        kill -0 "$PID" 2>/dev/null || fail "$label: ended although the caller ignores SIGTERM: $(tail -n 1 err.all)"
        kill -KILL "$PID"
        wait "$PID" 2>/dev/null || true
        PID=""
        echo 0 >ms
        echo "ok: $label: still running 4.5 s after the signal"
        return 0
    fi
    for _ in $(seq 300); do
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$PID" 2>/dev/null && fail "$label: still running 15 s after the first signal"
    status=0
    wait "$PID" || status=$?
    PID=""
    ms=$((($(date +%s%N) - sent) / 1000000))
    step=${where_step[$place]}
    # The bound: 3 s after a stop signal, 10 s after the start without one;
    # a busy machine may add a little. Without a signal the start-up's bound
    # counts from the start: not before it from when the program was
    # started, and within it (and the little) from when it was seen running,
    # so that a slow start of the process is not counted against it.
    bound=3000
    case $signals in
    -)
        last="tavroline: $step had not returned 10 s after the start; ending with status 1" bound=10000
        local now
        now=$(date +%s%N)
        [ $(((now - started) / 1000000)) -ge "$bound" ] || fail "$label: ended $(((now - started) / 1000000)) ms after the start, before its bound"
        ms=$(((now - reached) / 1000000))
        ;;
    *" "*) last="tavroline: SIG${signals%% *} again while in $step; ending at once" ;;
    *) last="tavroline: $step had not returned 3 s after the request to stop; ending with status 1" ;;
    esac
    [ "$status" -eq "$want" ] || fail "$label: exit status $status, expected $want: $(tail -n 2 err.all | tr '\n' '|')"
    [ "$(tail -n 1 err.all)" = "$last" ] || fail "$label: the last line is not '$last': $(tail -n 2 err.all | tr '\n' '|')"
    [ "$ms" -lt $((bound + 1500)) ] || fail "$label: ended $ms ms after the first signal (or after it was seen starting)"
    if [ "$signals" = - ]; then echo 0 >ms; else echo "$ms" >ms; fi
    echo "ok: $label: status $status, $ms ms after the first signal"
}

case_pids=()
for i in "${!cases[@]}"; do
    rm -rf "case$i"
    mkdir "case$i"
    (stuck_case "${cases[$i]}" "case$i") >"case$i.out" 2>&1 &
    case_pids+=("$!")
done
worst=0 failed=""
for i in "${!cases[@]}"; do
    wait "${case_pids[$i]}" || failed+=" $i"
    cat "case$i.out"
    [ ! -s "case$i/ms" ] || [ "$(cat "case$i/ms")" -le "$worst" ] || worst=$(cat "case$i/ms")
done
[ -z "$failed" ] || fail "$(for i in $failed; do grep -h '^FAIL: ' "case$i.out" | sed 's/^FAIL: //'; done | paste -sd ';')"

# A start-up that is slow and finishes: the disk device's FIFO gets its
# reader 2 s after the program began to open it. "MODE|SIGNAL|STATUS":
# SIGNAL (or - for none) sent 0.5 s into the wait.
slow_cases=("gui|TERM|0" "gui|INT|0" "cli|-|0" "cli|TERM|143")
for c in "${slow_cases[@]}"; do
    IFS='|' read -r mode sig want <<<"$c"
    label="a slow start-up, $mode, signal: $sig"
    args=()
    [ "$mode" = gui ] || args=("a slow start")
    rm -f "$RUN_DIR/slow" "$RUN_DIR/slow.raw" err.all
    mkfifo "$RUN_DIR/slow"
    env -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$RUN_DIR/slow" \
        TAVROLINE_SERVER=127.0.0.4:1 "$program" "${args[@]}" 2>err.all &
    PID=$!
    for _ in $(seq 400); do
        grep -aqxF "OpenAudio..." err.all && break
        sleep 0.025
    done
    grep -aqxF "OpenAudio..." err.all || fail "$label: never reached OpenAudio...: $(tr '\n' '|' <err.all)"
    sleep 0.5
    [ "$sig" = - ] || kill "-$sig" "$PID"
    sleep 1.5
    cat "$RUN_DIR/slow" >"$RUN_DIR/slow.raw" &
    reader=$!
    timeout 20 tail --pid="$PID" -f /dev/null || fail "$label: still running 20 s after the reader came"
    status=0
    wait "$PID" || status=$?
    PID=""
    wait "$reader" || true
    sdl_without_notices err.all err
    [ "$status" -eq "$want" ] || fail "$label: exit status $status, expected $want: $(tail -n 2 err | tr '\n' '|')"
    [ "$(tail -n 1 err)" = "Good bye." ] || fail "$label: the shutdown did not run its course: $(tail -n 2 err | tr '\n' '|')"
    case $mode-$sig in
    gui-*) grep -aqxF "SDL_QUIT received, exiting loop..." err || fail "$label: the signal did not become a quit" ;;
    cli--)
        printf '%s' "${args[0]}" >slow.text
        sdl_decode_capture "$RUN_DIR/slow.raw" >slow.decoded 2>/dev/null || true
        cmp -s slow.text slow.decoded || fail "$label: decoded '$(cat slow.decoded)', not the text"
        ;;
    cli-*) grep -aqxF "Interrupted by SIG$sig: the transmission was cut short" err ||
        fail "$label: no line saying the transmission was cut short" ;;
    esac
    echo "ok: $label: status $status after the usual shutdown"
done
echo "PASS: a start-up stuck in a library call ends on a stop signal, or in the command-line mode after 10 s; the slowest stop took $worst ms; a slow start-up that finishes is no failure ($SDL_NAME)"
