#!/usr/bin/env bash
# The graphical mode on sdl12-compat under a real X server: the window opens
# idle, a chunk from a server on 127.0.0.1:9998 turns it busy while it plays
# and idle after, the chunk decodes from the audio, and SIGTERM ends the run
# cleanly.
set -euo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/compat.sh"
program=$1

compat=$(compat_lib_dir) || { echo "SKIP: libsdl1.2-compat is not installed"; exit "$SKIP"; }
check_loads_compat "$program" "$compat"

IDLE=3399CC
BUSY=CC9933

# The background colour of window $1: of two pixels one above the other at
# least one is not the trace, which has one white pixel per column.
background_of() {
    local a b
    read -r a b < <(xwd -silent -id "$1" | convert xwd:- -format "%[hex:p{300,200}] %[hex:p{300,201}]\n" info:)
    if [ "$a" = FFFFFF ]; then echo "$b"; else echo "$a"; fi
}

# Waits up to $3 seconds for window $1 to show background $2.
wait_background() {
    local i c=""
    for i in $(seq $(($3 * 10))); do
        c=$(background_of "$1")
        [ "$c" = "$2" ] && return 0
        sleep 0.1
    done
    fail "background is $c, not $2, after $3 s"
}

start_xvfb 24
ln -sf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 04b_09.ttf

# 256 bytes: the most one poll takes, about 2.1 s of sound to see busy in.
python3 -c "import sys; sys.stdout.write(('relayed through sdl12-compat; ' * 9)[:256])" >chunk
rm -f go
python3 "$here/chunk_server.py" chunk go >server.log &
server=$!
for i in $(seq 100); do grep -q listening server.log && break; sleep 0.05; done
grep -q listening server.log || fail "the server did not start"

# Under LeakSanitizer: SDL2 beneath sdl12-compat leaves allocations of libdbus
# and of the X libraries it loads and unloads again, which no suppression can
# name once unloaded. Our own leaks are looked for in the classic runs.
LD_LIBRARY_PATH="$compat" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PWD/out.raw" \
    SDL_DISKAUDIODELAY=$COMPAT_DISK_DELAY "$program" 2>err.all &
pid=$!
trap 'kill "$pid" "$server" 2>/dev/null || true; kill "$XVFB_PID" 2>/dev/null || true' EXIT

window=$(wait_window "$pid" 10) || fail "no window appeared"
geometry=$(xdotool getwindowgeometry --shell "$window" | awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w "x" h }')
[ "$geometry" = 320x480 ] || fail "window is $geometry"
wait_background "$window" $IDLE 10

touch go
wait_background "$window" $BUSY 10
wait_background "$window" $IDLE 10

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
wait "$server" || fail "the server failed: $(cat server.log)"

grep -Ev "$COMPAT_DISK_NOISE" err.all >err || true
grep -qx accepted server.log || fail "the program did not connect"
grep -qF "ServerUpdate(): Received 256 bytes: [$(cat chunk)]" err || fail "chunk not logged"
grep -qx 'SDL_QUIT received, exiting loop...' err || fail "no quit request seen"
[ "$(tail -n 2 err)" = "$(printf 'GUI quit...TTF...PDL...SDL...OK\nGood bye.')" ] || fail "ends: $(tail -n 2 err)"

decode_compat_raw out.raw >decoded
cmp chunk decoded || fail "decoded $(wc -c <decoded) bytes that differ from the chunk"
echo "PASS: window, chunk, colours and quit on sdl12-compat"
