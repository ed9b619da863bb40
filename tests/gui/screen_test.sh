#!/usr/bin/env bash
# What the window shows: while a long transmission plays, the busy background
# with the white scope trace of the signal across it; once it has played, the
# idle background alone. The status text stays at the top left in both.
set -euo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/gui.sh"
program=$1

# Below the status text (at y 8, one line of a 12-point font) only the
# background and the trace may show.
BELOW_TEXT=320x440+0+40
STATUS=200x16+8+8

# Fails unless the area $2 of the shot $1 holds only the colours $3 (a regular
# expression over RRGGBB); prints the number of pixels of colour $4.
only_colours() {
    local others
    others=$(colours_in "$1" "$2" | awk -v ok="^($3)\$" '$1 !~ ok' | head -n 3 | tr '\n' ' ')
    [ -z "$others" ] || fail "$1: colours other than $3 in $2: $others"
    colours_in "$1" "$2" | awk -v c="$4" '$1 == c { n = $2 } END { print n + 0 }'
}

gui_xvfb
use_font
start_server
start_program "$program"
wait_background "$IDLE"
wait_log 'SDL_ACTIVEEVENT' "$SDL_ACTIVE_AT_START"

# 256 bytes, the most one poll takes: 2.1 s of sound.
python3 -c "import sys; sys.stdout.write(('a long transmission to look at; ' * 8)[:256])" >long
cue long
wait_log "Queued $(samples_of long) samples"
wait_background "$BUSY"
shot busy.png
traced=$(only_colours busy.png $BELOW_TEXT "$BUSY|$WHITE" "$WHITE")
# One point per column; the full-scale tones put a few near the top edge.
[ "$traced" -ge 160 ] || fail "busy.png: only $traced trace pixels below the status text"
[ "$(only_colours busy.png $STATUS "$BUSY|$WHITE" "$WHITE")" -gt 0 ] || fail "busy.png: no status text"

wait_background "$IDLE" 10
shot idle.png
[ "$(only_colours idle.png $BELOW_TEXT "$IDLE" "$IDLE")" -eq $((320 * 440)) ] || fail "idle.png: not all idle"
[ "$(only_colours idle.png $STATUS "$IDLE|$WHITE" "$WHITE")" -gt 0 ] || fail "idle.png: no status text"
stop_program
echo "PASS: busy with $traced trace pixels while playing, idle after"
