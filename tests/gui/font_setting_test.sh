#!/usr/bin/env bash
# TAVROLINE_FONT=PATH is the user's choice of status font and wins over a
# readable 04b_09.ttf in the working directory; one that cannot be used
# (missing, empty, no font, an empty path, anything but a regular file) ends
# the run with status 1 and one line naming it escaped, before any window
# opens and without waiting on it. A path is never a format string (SDL_ttf
# once took SDL's error text, path and all, as one), and a FIFO named
# 04b_09.ttf in the working directory is passed over at once.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
gui_test_start "$@"

: >empty.ttf
head -c 4096 /dev/zero >zeros.ttf
mkdir -p '100%s'
rm -f fifo.ttf && mkfifo fifo.ttf
# "PATH|REASON"
bad_cases=("$PWD/missing.ttf|No such file or directory" "$PWD/empty.ttf|Couldn't load font file"
    "$PWD/zeros.ttf|Couldn't load font file" "|the path is empty"
    # Printf directives once crashed the program inside SDL_ttf.
    "$PWD/missing%s%s.ttf|No such file or directory" "%s%n%s%n|No such file or directory"
    "%n%n%n%n%n%n%n%n|No such file or directory"
    # A FIFO would block the open for ever; a folder is no font either.
    "$PWD/fifo.ttf|not a regular file" "$PWD/100%s|not a regular file" "/dev/null|not a regular file"
    # Shown escaped: no forged line, no terminal escape.
    "$PWD/x"$'\n'"tavroline: Using font x|No such file or directory" $'\e[2J\e[31m.ttf|No such file or directory'
    "$PWD/$(printf 'd%.0s' {1..200}).ttf|No such file or directory")
for c in "${bad_cases[@]}"; do
    path=${c%%|*} reason=${c#*|}
    check_bad_setting "$program" TAVROLINE_FONT "$path" "$(printf \
        'tavroline: TAVROLINE_FONT="%s" cannot be used as the status font: %s' "$(shown_value "$path")" "$reason")"
done
echo "ok: ${#bad_cases[@]} fonts that cannot be used end with status 1 and one line"

gui_xvfb
# status_text PNG: the status line's area of the window's screenshot.
status_text() {
    shot frame.png
    convert frame.png -crop 150x20+8+8 +repage "$1"
}

# A readable font of another face as 04b_09.ttf here: the chosen one wins.
put_font "$TEST_FONT_DIR/DejaVuSansMono.ttf"
TAVROLINE_FONT=$GUI_FONT start_program "$program"
wait_shown
status_text chosen.png
colours=$(colours_in chosen.png 150x20+0+0)
grep -q "^$WHITE " <<<"$colours" || fail "no status text at (8, 8): $(tr '\n' ' ' <<<"$colours")"
stop_program
{
    gui_console_start "Using font $GUI_FONT (TAVROLINE_FONT)"$'\n'
    active_events "$SDL_ACTIVE_AT_START"
    gui_console_end
} >console.expected
same_file console.expected err "the console differs from the expected one"
# The same text in the chosen font as 04b_09.ttf itself, and not in the other one.
put_font "$GUI_FONT"
start_program "$program"
wait_shown
status_text local.png
stop_program
# The count of differing pixels leads the answer; ImageMagick 7 adds its
# normalised form in brackets.
[ "$(compare -metric AE chosen.png local.png null: 2>&1 | awk '{ print $1 }')" = 0 ] ||
    fail "the title is not drawn in the chosen font: it differs from $GUI_FONT as 04b_09.ttf"
echo "ok: TAVROLINE_FONT wins over a readable 04b_09.ttf"

# A FIFO as 04b_09.ttf: passed over at once for the packaged font, and the
# run ends normally on SIGTERM.
rm -f 04b_09.ttf && mkfifo 04b_09.ttf
start_program "$program"
wait_shown
stop_program
notice="Font file 04b_09.ttf cannot be read (not a regular file); using $TEST_FONT"
grep -aqxF "$notice" err || fail "no notice that the FIFO was passed over: $(grep -a 'Font' err)"
rm -f 04b_09.ttf
echo "PASS: TAVROLINE_FONT chooses the font; one that cannot be used ends the run; a FIFO is never waited on"
