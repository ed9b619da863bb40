#!/usr/bin/env bash
# The installed program as a desktop's menu starts it: the packaged desktop
# entry validates, and its command, run in an empty home folder with no
# TAVROLINE_FONT, opens a window that shows its status text, in the font of
# a package that the package depends on. A TAVROLINE_FONT that cannot be
# used ends the run before any window, with one line naming it.
# Usage: desktop_test.sh PROGRAM DEB_DIR (PROGRAM is not used: the package's).
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/../gui/gui.sh"
. "$here/deb.sh"
deb=$(the_deb "$2")
unset TAVROLINE_FONT

root=$PWD/root
unpack_deb "$deb" "$root"
entry=$root/usr/share/applications/tavroline.desktop
[ -f "$entry" ] || fail "no usr/share/applications/tavroline.desktop"
checked=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $checked"
[ -z "$checked" ] || fail "desktop-file-validate: $checked"
key() { sed -n "s/^$1=//p" "$entry"; }
# A window of its own, not a terminal's; in the menu's Internet and Ham Radio.
[ "$(key Terminal)" = false ] || fail "Terminal=$(key Terminal), expected false"
[ "$(key Categories)" = "Network;HamRadio;" ] || fail "Categories=$(key Categories), expected Network;HamRadio;"
icon=$(key Icon)
[ -n "$(find "$root/usr/share/icons" -name "$icon.*" 2>/dev/null)" ] || fail "no icon '$icon' in the package"
# A menu starts Exec= in the home folder unless Path= says otherwise.
[ -z "$(key Path)" ] || fail "Path=$(key Path): the window should start where a menu starts it"
read -r -a command <<<"$(key Exec)"
[ ${#command[@]} -eq 1 ] || fail "Exec=$(key Exec): expected the program alone"
program=$root/usr/bin/${command[0]}
[ -x "$program" ] || fail "Exec=${command[0]} is not in the package's /usr/bin"

home=$PWD/home
rm -rf "$home"
mkdir "$home"
gui_xvfb
start_program env -C "$home" HOME="$home" "$program"
wait_background "$IDLE"
shot frame.png
# The status line at (8, 8): white title text, later black banner text.
text=$(colours_in frame.png 200x16+8+8 | awk -v bg="$IDLE" '$1 != bg { n += $2 } END { print n + 0 }')
[ "$text" -ge 20 ] || fail "only $text pixels of text where the status line stands"
stop_program
# Mesa, which SDL 3's x11 driver loads even to present in software, keeps
# its shader cache in ~/.cache/mesa_shader_cache (or _db): Mesa's own, passed
# over by name. Anything else, and anything of the program's in ~/.cache, fails.
left=$(cd "$home" && find . -mindepth 1 ! -path ./.cache ! -path './.cache/mesa_shader_cache*' | sort)
[ -z "$left" ] || fail "the run left files in the home folder: $(tr '\n' ' ' <<<"$left")"
font=$(sed -n 's/^Font file 04b_09\.ttf not found in the working directory; using \(\/.*\)$/\1/p' err)
[ -n "$font" ] || fail "the console names no fallback font: $(grep -a -i font err)"
owner=$(dpkg -S "$font" | cut -d: -f1)
depends=$(dpkg-deb --field "$deb" Depends)
grep -qE "(^|, )$owner( |,|$)" <<<"$depends" || fail "the font $font comes from $owner, which Depends lacks: $depends"
echo "ok: in an empty home folder, $text pixels of status text in $font ($owner)"

: >empty.ttf
# "LABEL|PATH"
bad_fonts=("a missing file|$PWD/missing.ttf" "an empty file|$PWD/empty.ttf")
for c in "${bad_fonts[@]}"; do
    label=${c%%|*} path=${c#*|}
    rm -f bad.raw
    status=0
    (cd "$home" && TAVROLINE_FONT=$path SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PWD/../bad.raw" \
        timeout 20 "$program" >../bad.out 2>../bad.err) || status=$?
    [ "$status" -eq 1 ] || fail "$label: exit status $status, expected 1"
    [ "$(wc -l <bad.err)" -eq 1 ] || fail "$label: not one line: $(cat bad.err)"
    [[ $(cat bad.err) == "tavroline: TAVROLINE_FONT=\"$(shown_value "$path")\" cannot be used as the status font: "?* ]] ||
        fail "$label: the line does not name the setting: $(cat bad.err)"
    { [ ! -s bad.out ] && [ ! -e bad.raw ]; } || fail "$label: output on stdout, or the audio was opened"
    echo "ok: $label: $(cat bad.err)"
done
echo "PASS: the packaged program from the menu shows its text; a bad TAVROLINE_FONT stops it"
