#!/usr/bin/env bash
# With no server listening on 127.0.0.1:9998 the window still opens and runs:
# the console shows the failed connection and nothing received, the loop goes
# on (a line typed is still sent) and SIGTERM ends the run normally.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
gui_test_start "$@"

gui_start --no-server "$program"
# Enter on the empty line sends the line feed alone: the loop still runs.
xdotool key --window "$WINDOW" Return
wait_log 'Queued 1560 samples'
wait_played 1560
stop_program

{
    gui_console_start
    active_events "$SDL_ACTIVE_AT_START"
    printf 'tavroline_queueData()...\nQueued 1560 samples\n'
    gui_console_end
} >console.expected
same_file console.expected err "the console differs from the expected one"
decode_capture decoded
printf '\n' >decoded.expected
same_file decoded.expected decoded "the audio does not decode to the line feed"
echo "PASS: no server: window, loop and a clean end"
