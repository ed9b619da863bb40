#!/usr/bin/env bash
# What the window shows, on the program's SDL 1.2 or on sdl12-compat:
# while a long transmission plays, the busy background with the white scope
# trace of the signal across it; once it has played, the idle background
# alone. The status text stays at the top left in both. An idle window is
# not redrawn while nothing changes, so every state is looked at again after
# another window covered it and went away, and after the window was unmapped
# and mapped again ("Welcome back!" in white).
#
#   screen_test.sh PROGRAM [sdl12-compat]
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
gui_test_start "$@"

# Below the status text (at y 8, one line of a 12-point font) only the
# background and the trace may show.
BELOW_TEXT=320x440+0+40
STATUS=200x16+8+8
# The title and "Welcome back!" are white, the banner lines black.
TEXT="$WHITE|000000"

# Fails unless the area $2 of the shot $1 holds only the colours $3 (a regular
# expression over RRGGBB); prints the number of pixels of colour $4.
only_colours() {
    local others
    others=$(colours_in "$1" "$2" | awk -v ok="^($3)\$" '$1 !~ ok' | head -n 3 | tr '\n' ' ')
    [ -z "$others" ] || fail "$1: colours other than $3 in $2: $others"
    colours_in "$1" "$2" | awk -v c="$4" '$1 == c { n = $2 } END { print n + 0 }'
}

# Checks the busy frame in shot $1: trace points in most columns, a status text.
check_busy() {
    traced=$(only_colours "$1" $BELOW_TEXT "$BUSY|$WHITE" "$WHITE")
    # One point per column; the full-scale tones put a few near the top edge.
    [ "$traced" -ge 160 ] || fail "$1: only $traced trace pixels below the status text"
    [ "$(only_colours "$1" $STATUS "$BUSY|$WHITE" "$WHITE")" -gt 0 ] || fail "$1: no status text"
}

# Checks the idle frame in shot $1: all idle below the status text, and a
# status text in the colours $2 (default white or black).
check_idle() {
    [ "$(only_colours "$1" $BELOW_TEXT "$IDLE" "$IDLE")" -eq $((320 * 440)) ] || fail "$1: not all idle"
    local text
    text=$(colours_in "$1" $STATUS | awk -v ok="^(${2:-$TEXT})\$" '$1 ~ ok { n += $2 } END { print n + 0 }')
    only_colours "$1" $STATUS "$IDLE|${2:-$TEXT}" "$IDLE" >/dev/null
    [ "$text" -gt 0 ] || fail "$1: no status text"
}

# Waits up to READY_S for the window to show the frame that check_$1 accepts
# ($2 handed on), in shot $3; fails with what the last shot showed.
wait_frame() {
    local check=$1 colours=$2 file=$3
    for _ in $(seq $((READY_S * 10))); do
        shot "$file"
        # shellcheck disable=SC2086 # the colours are a list of arguments, or none
        (check_"$check" "$file" $colours) >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    # shellcheck disable=SC2086 # as above
    check_"$check" "$file" $colours
}

# A signature of what the status area shows now.
status_now() {
    xwd -silent -id "$WINDOW" | convert xwd:- -crop "$STATUS" +repage -format '%#' info:
}

# Waits up to READY_S for the banner to move on to its next line. "Welcome
# back!" does not move the rotation on, so a line due soon after the mapping
# would draw over it in black; right after a rotation the next is a whole
# period (301 active passes, about 5 s) away.
wait_rotation() {
    local before
    before=$(status_now)
    for _ in $(seq $((READY_S * 10))); do
        [ "$(status_now)" != "$before" ] && return 0
        sleep 0.1
    done
    fail "the banner did not move on within $READY_S s"
}

gui_start "$program"
wait_frame idle "" start.png
cover_window
wait_frame idle "" start-uncovered.png

# 256 bytes, the most one poll takes: 2.1 s of sound.
repeat_text 'a long transmission to look at; ' 256 >long
cue long
wait_log "Queued $(samples_of long) samples"
wait_background "$BUSY"
shot busy.png
check_busy busy.png
# Once more, to be covered while it plays: the trace goes on.
cue long
wait_log "Queued $(samples_of long) samples" 2
cover_window
wait_frame busy "" busy-uncovered.png

wait_background "$IDLE"
wait_frame idle "" idle.png
cover_window
wait_frame idle "" idle-uncovered.png

wait_rotation
xdotool windowunmap --sync "$WINDOW"
xdotool windowmap --sync "$WINDOW"
wait_frame idle "$WHITE" mapped.png
cover_window
wait_frame idle "$WHITE" mapped-uncovered.png
stop_program
echo "PASS ($SDL_NAME): busy with $traced trace pixels while playing, idle after; the same after covering and mapping"
