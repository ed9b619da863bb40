#!/usr/bin/env bash
# Keys typed in the real window reach the line editor, and what they send
# decodes from the audio: a typed line and its line feed on Return; Shift+2,
# which a desktop keyboard gives for "@", types "2" (SDL reports the unshifted
# key, symbol 50); a key whose own symbol is "at" (symbol 64) sends the test
# sentence; BackSpace edits the line before Return.
set -euo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/gui.sh"
program=$1

# Presses the keys "$@" in the window and waits until the transmission of $1
# bytes they send has played whole.
keys_send() {
    local bytes=$1 samples before
    shift
    samples=$((240 * bytes + 1320))
    before=$(count_log "Queued $samples samples")
    xdotool key --window "$WINDOW" "$@"
    wait_log "Queued $samples samples" $((before + 1))
    wait_played "$samples"
}

gui_xvfb
use_font
# A spare keycode whose own symbol is "at", as on a keyboard with an @ key.
xmodmap -e 'keycode 200 = at'
start_program "$program"
wait_background "$IDLE"
wait_log 'SDL_ACTIVEEVENT'

keys_send 3 h i Return
keys_send 2 shift+2 Return
keys_send 43 200
keys_send 3 a b x BackSpace Return
stop_program

grep -qx 'key 50' err || fail "Shift+2 did not arrive as symbol 50"
grep -q '^key 64$' err && fail "the at key reached the line as a character"
[ "$(grep -c '^key ' err)" -eq 6 ] || fail "expected 6 typed characters logged: $(grep '^key ' err | tr '\n' ' ')"
printf 'hi\n2\nThe quick brown fox jumps over the lazy dog' >decoded.expected
printf 'ab\n' >>decoded.expected
decode_capture decoded
same_file decoded.expected decoded "the audio does not decode to what the keys sent"
echo "PASS: typed line, Shift+2, the at key and BackSpace decode from the audio"
