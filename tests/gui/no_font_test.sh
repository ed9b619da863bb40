#!/usr/bin/env bash
# Without the font file the program says which file it looked for, runs
# without status text (the window shows the background alone) and ends
# normally on SIGTERM.
set -euo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/gui.sh"
program=$1

gui_xvfb
rm -f 04b_09.ttf
start_program "$program"
wait_background "$IDLE"
wait_log 'SDL_ACTIVEEVENT'
shot idle.png
colours=$(colours_in idle.png 320x480+0+0 | tr '\n' ' ')
[ "$colours" = "$IDLE $((320 * 480)) " ] || fail "idle.png: expected the idle background alone, found $colours"
stop_program

notice='Font file 04b_09.ttf not found in the working directory; running without status text'
[ "$(grep -c '04b_09.ttf' err)" -eq 1 ] || fail "not one line names the font file"
{
    gui_console_start "$notice"$'\n'
    printf 'SDL_ACTIVEEVENT\n'
    gui_console_end
} >console.expected
same_file console.expected err "the console differs from the expected one"
echo "PASS: no font: one notice, no status text, a clean end"
