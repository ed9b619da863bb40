#!/usr/bin/env bash
# The status font: 04b_09.ttf in the working directory, else the packaged
# DejaVu Sans, each step said on the console. Without any usable font the
# program says what happened (not found, or found and unreadable with
# SDL_ttf's reason), runs without status text (the window shows the
# background alone) and ends normally on SIGTERM. The packaged font is hidden
# for those cases under a private mount, so this runs as root (or skips).
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
own_loopback "$@"
. "$here/gui.sh"
program=$1
fallback=$TEST_FONT

if [ -z "${TAVROLINE_TEST_PRIVATE_MOUNTS:-}" ]; then
    { [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; } || skip "hiding the fonts takes a private mount namespace, which only root can make (run the tests as root, as CI does)"
    TAVROLINE_TEST_PRIVATE_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
[ -f "$fallback" ] || fail "$fallback is missing: fonts-dejavu-core is not installed"

gui_xvfb
# check_case LABEL NOTICE TEXT: the font file as the caller left it; TEXT is
# yes when the status line must show text.
check_case() {
    local label=$1 notice=$2 text=$3 colours
    start_program "$program"
    wait_shown
    shot frame.png
    if [ "$text" = yes ]; then
        # The title in white on the idle background, at (8, 8).
        colours=$(colours_in frame.png 150x20+8+8)
        grep -q "^$WHITE " <<<"$colours" || fail "$label: no status text at (8, 8): $(tr '\n' ' ' <<<"$colours")"
    else
        colours=$(colours_in frame.png 320x480+0+0 | tr '\n' ' ')
        [ "$colours" = "$IDLE $((320 * 480)) " ] || fail "$label: expected the idle background alone, found $colours"
    fi
    stop_program
    [ "$(grep -c '04b_09.ttf' err)" -eq 1 ] || fail "$label: not one line names the font file"
    {
        gui_console_start "$notice"$'\n'
        active_events "$SDL_ACTIVE_AT_START"
        gui_console_end
    } >console.expected
    same_file console.expected err "$label: the console differs from the expected one"
    echo "ok: $label: [$notice]"
}

unreadable="Font file 04b_09.ttf cannot be read (Couldn't load font file)"
rm -f 04b_09.ttf
check_case "no 04b_09.ttf: the packaged font" "Font file 04b_09.ttf not found in the working directory; using $fallback" yes
: >04b_09.ttf
check_case "an empty 04b_09.ttf: the packaged font" "$unreadable; using $fallback" yes

mount -t tmpfs -o size=1m none "$(dirname "$fallback")"
rm -f 04b_09.ttf
check_case "no font file at all" 'Font file 04b_09.ttf not found in the working directory; running without status text' no
: >04b_09.ttf
check_case "an empty font file" "$unreadable; running without status text" no
head -c 4096 /dev/urandom >04b_09.ttf
check_case "a file that is no font" "$unreadable; running without status text" no
: >"$fallback"
check_case "an unreadable packaged font too" "$unreadable, nor can $fallback (Couldn't load font file); running without status text" no
umount "$(dirname "$fallback")"
rm -f 04b_09.ttf
echo "PASS: the font is looked for in order, each step said; without one no status text and a clean end"
