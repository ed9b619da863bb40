#!/usr/bin/env bash
# Keys typed in the real window reach the line editor as the layout types
# them, and what they send decodes from the audio: Shift+h appends "H";
# Shift+2, "@" on a US layout, sends the test sentence; a line typed with
# xdotool type (shifted punctuation among it) and its line feed on Return;
# a Latin-1 letter kept as its byte, the euro sign (no Latin-1 byte) dropped
# and BackSpace editing the line before Return. Keys go both ways xdotool
# has: sent to the window, and through the X server to the focused window.
#
#   keys_test.sh PROGRAM [sdl12-compat]
#
# With sdl12-compat the program runs on it (SDL 1.2 on SDL 2, installed
# beside the classic library), which builds a key's character from SDL 2's
# text input.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
gui_test_start "$@"

gui_start --no-server "$program"

sends 4 xdotool key --window "$WINDOW" h shift+h i Return
sends 43 xdotool key --window "$WINDOW" shift+2
xdotool windowfocus --sync "$WINDOW"
xdotool type 'Tx: A+b=2, ok?'
sends 15 xdotool key Return
sends 43 xdotool type '@'
# Two keys of a US layout that a French and a German one might have there.
xmodmap -e 'keycode 94 = eacute' -e 'keycode 51 = EuroSign'
sends 5 xdotool key --window "$WINDOW" c a f 94 51 x BackSpace Return
stop_program

# One "key N" line for each character that reached the line, in order.
printf 'hHiTx: A+b=2, ok?caf\351x' | od -An -v -tu1 | tr -s ' ' '\n' | sed '/^$/d; s/^/key /' >keys.expected
LC_ALL=C grep -a '^key ' err >keys.logged || true
same_file keys.expected keys.logged "the typed characters logged are not those the layout gives"

sentence='The quick brown fox jumps over the lazy dog'
printf 'hHi\n%sTx: A+b=2, ok?\n%scaf\351\n' "$sentence" "$sentence" >decoded.expected
decode_capture decoded
same_file decoded.expected decoded "the audio does not decode to what the keys sent"
echo "PASS ($SDL_NAME): Shift+h, Shift+2, a typed line, é, € and BackSpace decode from the audio"
