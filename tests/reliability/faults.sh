#!/usr/bin/env bash
# Faults of the running program's surroundings, one case each, in the
# graphical mode on a private X server: each gives its message and then
# either runs on and quits cleanly on SIGTERM, or ends at once with status 1.
# (No server, no font and a failing video mode are tried in tests/gui; a host
# that does not resolve and the server closing in tests/net and the soak.)
#
#   faults.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
. "$here/lib.sh"
program=$1

# Starts the program in the background (stderr to $1.err) with the rest as
# its environment and command; sets PID.
launch() {
    local name=$1
    shift
    env "$@" "$program" 2>"$name.err" &
    PID=$!
}

# Waits up to 20 s for the main loop to start.
wait_loop() {
    local name=$1 _
    for _ in $(seq 400); do
        grep -a -q '^Run(): Entering Loop\.\.\.$' "$name.err" && return 0
        kill -0 "$PID" 2>/dev/null || fail "$name: the program ended: $(tail -n 3 "$name.err" | tr '\n' '|')"
        sleep 0.05
    done
    fail "$name: the main loop did not start"
}

# SIGTERM; it must end with status 0 and the normal console end.
quit_cleanly() {
    local name=$1 status=0
    kill -TERM "$PID"
    wait "$PID" || status=$?
    [ "$status" -eq 0 ] || fail "$name: exit status $status after SIGTERM"
    ends_with "$name.err" "$GUI_END" || fail "$name: the console does not end normally"
}

# Ends at once with status 1 and $2 (an extended regex) as its last line.
ends_with_error() {
    local name=$1 pattern=$2 status=0
    wait "$PID" || status=$?
    [ "$status" -eq 1 ] || fail "$name: exit status $status, expected 1"
    tail -n 1 "$name.err" | grep -a -q -E "$pattern" || fail "$name: last line [$(tail -n 1 "$name.err")]"
    ! grep -a -q '^Starting audio\.\.\.$' "$name.err" || fail "$name: the audio device was started"
}

start_xvfb
ln -sf "$TEST_FONT" 04b_09.ttf

# No descriptor left for the socket: lower the (soft) limit until socket() is
# what fails (fewer and SDL or the X connection fail first). Once the loop
# runs the limit goes back up: glibc loads libgcc_s when SDL's audio thread
# ends at shutdown and aborts when it cannot.
socket_failed=no
for limit in $(seq 4 12); do
    name=nofile-$limit
    launch "$name" SDL_AUDIODRIVER=dummy prlimit --nofile="$limit":4096 --
    status=0
    for _ in $(seq 200); do
        grep -a -q -E '^Run\(\): Entering Loop\.\.\.$' "$name.err" && break
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.05
    done
    if grep -a -q 'ERROR opening socket' "$name.err"; then
        wait_loop "$name"
        prlimit --pid "$PID" --nofile=4096:4096
        grep -a -A1 '^ServerStart()' "$name.err" | tr '\n' '|' | grep -q '^ServerStart()...|ERROR opening socketLoading TTF support...|' ||
            fail "$name: [$(grep -a -A1 '^ServerStart()' "$name.err" | tr '\n' '|')]"
        quit_cleanly "$name"
        socket_failed=yes
        echo "ok: socket creation failed with $limit descriptors; ran on, quit cleanly"
        break
    fi
    kill -TERM "$PID" 2>/dev/null || true
    wait "$PID" 2>/dev/null || true
done
[ "$socket_failed" = yes ] || fail "no descriptor limit made socket() fail"

# No audio device: a sent line never finishes playing, so the screen stays
# busy (orange), and the program runs on.
name=no-audio-device
launch "$name" "${SDL_NO_DEVICE[@]}"
wait_loop "$name"
grep -a -q '^SDL_OpenAudio failed: ' "$name.err" || fail "$name: the failed open was not logged"
window=$(wait_window "$PID") || fail "$name: no window"
xdotool key --window "$window" Return 2>/dev/null
wait_until "$READY_S" grep -a -q '^Queued 1560 samples$' "$name.err" || fail "$name: Return did not queue its line feed"
sleep 1  # 20 times the 53 ms the line feed would take to play
[ "$(pixel_of "$window" 160 400)" = CC9933 ] || fail "$name: the screen is not busy"
quit_cleanly "$name"
echo "ok: no audio device: busy from the first transmission on, quit cleanly"

# No X display: SDL_Init fails before the platform starts; SDL's error is
# followed by the line that names what is missing.
name=no-display
launch "$name" -u DISPLAY SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
ends_with_error "$name" '^tavroline: the video driver "x11" \(SDL_VIDEODRIVER\) could not be started: DISPLAY is not set$'
tail -n 2 "$name.err" | head -n 1 | grep -a -q -E '^SDL Error: .+' || fail "$name: no SDL error before the last line"
! grep -a -q '^PDL_Init' "$name.err" || fail "$name: PDL_Init ran"
echo "ok: no X display: $(tail -n 1 "$name.err"), exit status 1"
