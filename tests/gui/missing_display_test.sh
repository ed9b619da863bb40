#!/usr/bin/env bash
# missing_display_test.sh PROGRAM [sdl12-compat]: a display that is named but
# cannot be had is named in the line that says so, and the graphical mode
# ends with status 1 without opening the audio device. WAYLAND_DISPLAY alone
# picked the wayland driver, which classic SDL 1.2 lacks ("No available video
# device"); DISPLAY=:N with no X server did not name the display. With
# "sdl12-compat", on sdl12-compat installed beside the classic SDL.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
program=$1
[ "${2:-}" != sdl12-compat ] || use_sdl12compat "$program"
LOCK_PID=""
trap '[ -z "$LOCK_PID" ] || kill -TERM "$LOCK_PID" 2>/dev/null || true' EXIT

# A display number that no X server has and none can take while this runs.
python3 "$here/../reliability/silent_server.py" x11-lock >lock.out &
LOCK_PID=$!
number=$(listening_on lock.out) || true
[ -n "$number" ] || fail "no free display number: $(cat lock.out)"
wayland=wayland-tavroline-$$

# "LABEL|ENV...|LAST LINE|SDL ERROR": the last console line, after an
# "SDL Error: " line when SDL ERROR is yes.
if [ "$SDL_KIND" = classic ]; then
    wayland_case="WAYLAND_DISPLAY alone|WAYLAND_DISPLAY=$wayland|tavroline: no display for the window: WAYLAND_DISPLAY=\"$wayland\" is set, but classic SDL 1.2 has no Wayland driver, and DISPLAY (an X server, XWayland's too) is not set|no"
else
    wayland_case="WAYLAND_DISPLAY alone|WAYLAND_DISPLAY=$wayland|tavroline: the display WAYLAND_DISPLAY=\"$wayland\" could not be opened by the video driver \"wayland\"; is its server running?|yes"
fi
cases=(
    "$wayland_case"
    "DISPLAY with no X server|DISPLAY=:$number|tavroline: the display DISPLAY=\":$number\" could not be opened by the video driver \"x11\"; is its server running?|yes"
    "SDL_VIDEODRIVER=x11 without DISPLAY|SDL_VIDEODRIVER=x11|tavroline: the video driver \"x11\" (SDL_VIDEODRIVER) could not be started: DISPLAY is not set|yes"
    "DISPLAY with no X server beside WAYLAND_DISPLAY|DISPLAY=:$number WAYLAND_DISPLAY=$wayland|tavroline: the display DISPLAY=\":$number\" could not be opened by the video driver \"x11\"; is its server running?|yes"
)
for c in "${cases[@]}"; do
    IFS='|' read -r label settings last sdl_error <<<"$c"
    read -r -a envs <<<"$settings"
    rm -f out.raw
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "${envs[@]}" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PWD/out.raw" \
        TAVROLINE_SERVER=127.0.0.4:1 timeout 20 "$program" >out 2>err || status=$?
    [ "$status" -eq 1 ] || fail "$label: exit status $status, expected 1"
    [ "$(tail -n 1 err)" = "$last" ] || fail "$label: the last line is [$(tail -n 1 err)], expected [$last]"
    if [ "$sdl_error" = yes ]; then
        tail -n 2 err | head -n 1 | grep -aq '^SDL Error: .' || fail "$label: no SDL error before it: $(tail -n 2 err | tr '\n' '|')"
    else
        [ "$(wc -l <err)" -eq 1 ] || fail "$label: more than the one line: $(tr '\n' '|' <err)"
    fi
    [ ! -s out ] || fail "$label: output on stdout"
    [ ! -e out.raw ] || fail "$label: the audio device was opened"
    echo "ok: $label"
done
echo "PASS: a display that cannot be had is named ($SDL_NAME)"
