#!/usr/bin/env bash
# The window on a real Wayland compositor (sway, headless) with only
# WAYLAND_DISPLAY set, as in a Wayland session without Xwayland: the window
# shows the idle picture and the status text (a screenshot by grim), keys
# typed with wtype edit the line and send it, and the audio decodes to what
# they sent. Classic SDL 1.2 has no Wayland video
# driver, so this runs where the program's SDL 1.2 is sdl12-compat, or with
# sdl12-compat put beside the classic one.
#
#   wayland_test.sh PROGRAM [sdl12-compat]
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
own_loopback "$@"
. "$here/gui.sh"
program=$1

if [ "${2:-}" = sdl12-compat ]; then
    use_sdl12compat "$program"
elif [ "$SDL_KIND" != compat ]; then
    skip "the program's SDL 1.2 is $SDL_NAME, which has no Wayland video driver (see ${0##*/} PROGRAM sdl12-compat)"
fi
# On SDL 3 (Debian testing, Mesa 26) a headless sway gets no window: EGL
# finds no driver for the compositor (zink, then dri2, fail), with
# LIBGL_ALWAYS_SOFTWARE=1 and SDL12COMPAT_OPENGL_SCALING=0 as well, and the
# program ends with its video-mode message. Skipped there, saying so, until a
# way to give it a window is found.
if [ "${SDL_BENEATH:-}" = 3 ]; then
    skip "$SDL_NAME: SDL 3's Wayland driver gets no window on a headless sway (EGL finds no driver)"
fi

# What wtype is given, and the bytes it sends once they have played (""
# while the line is still being typed). Only characters that a US layout
# types without Shift: wtype gives each character a key of its own, and SDL 2
# reports a key-down only for a key whose unshifted character it knows, so
# "!" or "@" come as text alone, which sdl12-compat drops. A real keyboard
# (Shift and the key) types them.
steps=(
    "wayland, hi." ""
    "-k BackSpace" ""
    "-k Return" $'wayland, hi\n'
    "x=[1/2];" ""
    "-k Return" $'x=[1/2];\n'
)
typed='wayland, hi.x=[1/2];'

gui_sway
unset DISPLAY SDL_VIDEODRIVER
use_font
# SDL 2's Wayland driver unloads libwayland-client, libxkbcommon and libdecor
# as it quits, so LeakSanitizer can name neither the library nor the frames of
# what they keep (SDL's own Wayland state among it), and no suppression by
# library can reach them. The program's own leaks are checked by every other
# window test, on X11 and on the dummy driver; here the leak check stays off.
run_program env -u DISPLAY ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$program"
for _ in $(seq $((READY_S * 20))); do
    sway_shows tavroline && break
    kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program ended: $(tail -n 3 err.all | tr '\n' '|')"
    sleep 0.05
done
sway_shows tavroline || fail "sway shows no window of the program"
wait_log 'Run(): Entering Loop...'

# The idle picture and the status text on it. sway scales the 320 x 480
# screen into its tile, where its releases place the tile differently: the
# picture is found as the idle colour's extent, and the status line in the
# top sixteenth of it.
for _ in $(seq $((READY_S * 20))); do
    grim shot.png
    idle=$(colours_in shot.png 640x480+0+0 | awk -v c="$IDLE" 'toupper($1) == c { print $2 }')
    text=0
    if [ "${idle:-0}" -gt 50000 ]; then
        picture=$(convert shot.png -fill black +opaque "#$IDLE" -format '%@' info:)
        IFS='x+' read -r width height left top <<<"$picture"
        status_area=${width}x$((height / 16))+$left+$top
        text=$(colours_in shot.png "$status_area" | awk -v c="$IDLE" 'toupper($1) != c' | wc -l)
    fi
    [ "$text" -gt 0 ] && break
    sleep 0.05
done
[ "${idle:-0}" -gt 50000 ] || fail "the screenshot shows ${idle:-no} idle pixels, not the window's picture"
[ "$text" -gt 0 ] || fail "the screenshot shows no status text at the top of the picture ($status_area)"
cp shot.png window.png

hold_keyboard
: >decoded.expected
for ((i = 0; i < ${#steps[@]}; i += 2)); do
    read -r -a args <<<"${steps[i]}"
    sent=${steps[i + 1]}
    if [ -z "$sent" ]; then
        wtype "${args[@]}"
        continue
    fi
    samples=$(transmission_samples "${#sent}")
    before=$(count_log "Queued $samples samples")
    wtype "${args[@]}"
    wait_log "Queued $samples samples" $((before + 1))
    for _ in $(seq 100); do
        # Played whole: its time has passed and the picture is idle again.
        sleep "$(playing_time_s "$samples")"
        grim shot.png
        [ "$(colours_in shot.png 640x480+0+0 | awk -v c="$BUSY" 'toupper($1) == c { print $2 }')" = "" ] && break
    done
    printf '%s' "$sent" >>decoded.expected
done
stop_program

printf '%s' "$typed" | od -An -v -tu1 | tr -s ' ' '\n' | sed '/^$/d; s/^/key /' >keys.expected
LC_ALL=C grep -a '^key ' err >keys.logged || true
same_file keys.expected keys.logged "the characters logged are not those wtype typed"
decode_capture decoded
same_file decoded.expected decoded "the audio does not decode to what the keys sent"
echo "PASS ($SDL_NAME on sway): the window, its screenshot, lines typed with wtype decode from the audio"
