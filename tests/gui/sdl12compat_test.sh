#!/usr/bin/env bash
# The graphical mode on sdl12-compat under a real X server: the window opens
# idle, a chunk from a server on 127.0.0.1:9998 turns it busy while it plays
# and idle after, the chunk decodes from the audio, and SIGTERM ends the run
# cleanly.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
own_loopback "$@"
. "$here/gui.sh"
program=$1
use_sdl12compat "$program"

gui_xvfb 24
use_font
# 256 bytes: the most one poll takes, about 2.1 s of sound to see busy in.
repeat_text 'relayed through sdl12-compat; ' 256 >chunk
start_server

start_program "$program"

geometry=$(xdotool getwindowgeometry --shell "$WINDOW" | awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w "x" h }')
[ "$geometry" = 320x480 ] || fail "window is $geometry"
wait_background "$IDLE"

cue chunk
wait_background "$BUSY"
wait_background "$IDLE"

# stop_program leaves out sdl12-compat's own notice lines.
stop_program
cp err err.quiet
grep -qxF "ServerUpdate(): Received 256 bytes: [$(cat chunk)]" err.quiet || fail "chunk not logged"
grep -qx "Queued $(samples_of chunk) samples" err.quiet || fail "chunk not queued"

sdl_decode_capture out.raw >decoded
cmp chunk decoded || fail "decoded $(wc -c <decoded) bytes that differ from the chunk"
echo "PASS: window, chunk, colours and quit on sdl12-compat"
