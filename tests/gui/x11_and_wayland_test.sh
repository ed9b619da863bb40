#!/usr/bin/env bash
# With both DISPLAY and WAYLAND_DISPLAY set and no SDL_VIDEODRIVER, as on a
# GNOME desktop (Wayland with Xwayland), the window opens on X: a private X
# server and a real headless Wayland compositor (sway) are both up, the
# window appears on X and nowhere on sway, and a line typed into it there is
# sent and decodes from the audio.
#
#   x11_and_wayland_test.sh PROGRAM [sdl12-compat]
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
gui_test_start "$@"

gui_sway
start_xvfb 24
trap sway_cleanup EXIT
unset SDL_VIDEODRIVER
use_font
start_program env -u SDL_VIDEODRIVER "$program"
wait_shown
! sway_shows tavroline || fail "the window opened on Wayland, not on X"

sends 7 xdotool key --window "$WINDOW" o n space x 1 2 Return
! sway_shows tavroline || fail "a window of the program appeared on Wayland"
stop_program

printf 'on x12\n' >decoded.expected
decode_capture decoded
same_file decoded.expected decoded "the audio does not decode to the line typed on X"
echo "PASS ($SDL_NAME): with DISPLAY and WAYLAND_DISPLAY set the window opens on X, and a line typed there is sent"
