#!/usr/bin/env bash
# TAVROLINE_FONT=PATH is the user's choice of status font and wins over
# 04b_09.ttf in the working directory; one that cannot be used (missing,
# empty, no font, an empty path) ends the run with status 1 and one line
# naming it, before any window opens.
set -euo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/gui.sh"
program=$1

: >empty.ttf
head -c 4096 /dev/zero >zeros.ttf
# A path with format directives is named verbatim.
mkdir -p '100%s'
# "PATH|REASON"
bad_cases=("$PWD/missing.ttf|No such file or directory" "$PWD/empty.ttf|Couldn't load font file"
    "$PWD/zeros.ttf|Couldn't load font file" "|the path is empty" "$PWD/100%s|Couldn't load font file")
for c in "${bad_cases[@]}"; do
    path=${c%%|*} reason=${c#*|}
    status=0
    TAVROLINE_FONT=$path SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=bad.raw \
        timeout 20 "$program" >bad.out 2>bad.err || status=$?
    [ "$status" -eq 1 ] || fail "TAVROLINE_FONT='$path': exit status $status, expected 1"
    printf 'tavroline: TAVROLINE_FONT="%s" cannot be used as the status font: %s\n' "$path" "$reason" >bad.expected
    same_file bad.expected bad.err "TAVROLINE_FONT='$path': not the one line naming it"
    [ ! -s bad.out ] && [ ! -e bad.raw ] || fail "TAVROLINE_FONT='$path': output on stdout, or the audio was opened"
done
echo "ok: ${#bad_cases[@]} fonts that cannot be used end with status 1 and one line"

gui_xvfb
# An unreadable 04b_09.ttf here: the chosen font must not even be compared with it.
: >04b_09.ttf
TAVROLINE_FONT=$GUI_FONT start_program "$program"
wait_background "$IDLE"
wait_log 'SDL_ACTIVEEVENT' "$SDL_ACTIVE_AT_START"
shot frame.png
colours=$(colours_in frame.png 150x20+8+8)
grep -q "^$WHITE " <<<"$colours" || fail "no status text at (8, 8): $(tr '\n' ' ' <<<"$colours")"
stop_program
{
    gui_console_start "Using font $GUI_FONT (TAVROLINE_FONT)"$'\n'
    active_events "$SDL_ACTIVE_AT_START"
    gui_console_end
} >console.expected
same_file console.expected err "the console differs from the expected one"
echo "PASS: TAVROLINE_FONT chooses the font; one that cannot be used ends the run"
