#!/usr/bin/env bash
# Without a usable font file the program says what happened to it (not
# found, or found and unreadable with SDL_ttf's reason), runs without status
# text (the window shows the background alone) and ends normally on SIGTERM.
set -euo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/gui.sh"
program=$1

gui_xvfb
# check_case LABEL NOTICE: the font file as the caller left it.
check_case() {
    local label=$1 notice=$2 colours
    start_program "$program"
    wait_background "$IDLE"
    wait_log 'SDL_ACTIVEEVENT'
    shot idle.png
    colours=$(colours_in idle.png 320x480+0+0 | tr '\n' ' ')
    [ "$colours" = "$IDLE $((320 * 480)) " ] || fail "$label: expected the idle background alone, found $colours"
    stop_program
    [ "$(grep -c '04b_09.ttf' err)" -eq 1 ] || fail "$label: not one line names the font file"
    {
        gui_console_start "$notice"$'\n'
        printf 'SDL_ACTIVEEVENT\n'
        gui_console_end
    } >console.expected
    same_file console.expected err "$label: the console differs from the expected one"
    echo "ok: $label: [$notice]"
}

rm -f 04b_09.ttf
check_case "no font file" 'Font file 04b_09.ttf not found in the working directory; running without status text'
: >04b_09.ttf
check_case "an empty font file" 'Font file 04b_09.ttf cannot be read (Couldn'"'"'t load font file); running without status text'
head -c 4096 /dev/urandom >04b_09.ttf
check_case "a file that is no font" 'Font file 04b_09.ttf cannot be read (Couldn'"'"'t load font file); running without status text'
rm -f 04b_09.ttf
echo "PASS: no usable font: one notice that says why, no status text, a clean end"
