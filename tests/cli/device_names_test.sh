#!/usr/bin/env bash
# device_names_test.sh PROGRAM [sdl12-compat]: the variables that name a
# sound device, on the program's own SDL 1.2 or on sdl12-compat beside it.
#  - A name with a control character, or longer than 255 bytes, ends either
#    mode before anything opens, in one line naming the variable with its
#    value escaped: ALSA used to print "Unknown PCM" and the name raw, so
#    AUDIODEV=$'x\e]0;owned\ay' retitled the terminal.
#  - A device that does not open is named by the variable of the path that
#    was used: the disk device's file, not ALSA's AUDIODEV beside it; OSS's
#    device file; ALSA's AUDIODEV only on ALSA, and an empty one not at all.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/cli.sh"
program=$1
[ "${2:-}" != sdl12-compat ] || use_sdl12compat "$program"

text="named card"

# "VARIABLE|VALUE|WHY": VALUE as printf's %b reads it.
long=$(printf 'a%.0s' $(seq 256))
bad=(
    "AUDIODEV|x\\033]0;owned\\ay|it holds a control character"
    "AUDIODEV|plughw:0\\n,1|it holds a control character"
    "PULSE_SINK|radio\\r|it holds a control character"
    "PIPEWIRE_NODE|a\\177b|it holds a control character"
    "PULSE_SINK|\\tradio|it holds a control character"
    "AUDIODEV|$long|it is longer than 255 bytes"
    "PIPEWIRE_NODE|${long}\\033|it holds a control character"
)
for row in "${bad[@]}"; do
    IFS='|' read -r variable value why <<<"$row"
    value=$(printf '%b' "$value")
    shown=$(shown_value "$value")
    line="tavroline: $variable=\"$shown\" is not a device name: $why"
    for mode in "command line" window; do
        if [ "$mode" = window ]; then
            args=()
        else
            args=("$text")
        fi
        label="$mode, $variable=$shown"
        # ALSA, as the issue met it; the window would go to no display.
        run_timed err env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=alsa \
            "$variable=$value" timeout 30 "$program" ${args[@]+"${args[@]}"}
        [ "$RUN_STATUS" -eq 1 ] || fail "$label: exit status $RUN_STATUS, expected 1"
        printf '%s\n' "$line" >expected
        same_console expected err "$label"
        echo "ok: $label: status 1, one line"
    done
done

# The longest name taken is 255 bytes: it reaches the device (and fails there).
run_timed err env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=alsa AUDIODEV="${long:1}" timeout 30 "$program" "$text"
grep -q -a -F 'SDL_OpenAudio failed: ' err || fail "a name of 255 bytes was refused: $(tr '\n' '|' <err)"
echo "ok: a name of 255 bytes is tried"

# A device that does not open: "ENVIRONMENT|VARIABLE|VALUE|CHECK" with the
# card line expected after SDL's, or no VARIABLE where none is to be named.
# The environment's words are split on spaces.
missing="$PWD/no such folder"
paths=(
    "SDL_AUDIODRIVER=alsa AUDIODEV=nosuch|AUDIODEV|nosuch|ALSA has a device of that name (aplay -L)"
    "SDL_AUDIODRIVER=alsa AUDIODEV=|||"
    "SDL_AUDIODRIVER=disk AUDIODEV=radio|SDL_DISKAUDIOFILE|$missing/x.raw|the file can be created and written (ls -ld on its folder)"
    "SDL_AUDIODRIVER=disk AUDIODEV=|SDL_DISKAUDIOFILE|$missing/x.raw|the file can be created and written (ls -ld on its folder)"
)
# SDL 2's dsp driver, where built at all, does not start without the device.
[ "$SDL_KIND" != classic ] ||
    paths+=("SDL_AUDIODRIVER=dsp|AUDIODEV|$missing/dsp|an OSS device of that path is there and may be opened (ls -l /dev/dsp*)")
for row in "${paths[@]}"; do
    IFS='|' read -r environment variable value check <<<"$row"
    read -r -a words <<<"$environment"
    label="$environment${variable:+ $variable=$value}"
    if [ "$variable" = SDL_DISKAUDIOFILE ] || { [ "$variable" = AUDIODEV ] && [ "$value" != nosuch ]; }; then
        words+=("$variable=$value")
    fi
    run_timed err env SDL_VIDEODRIVER=dummy "${words[@]}" timeout 30 "$program" "$text"
    if [ -z "$variable" ]; then
        # An empty AUDIODEV is unset: ALSA's default is tried, and nothing named.
        ! grep -q -a -F 'the sound card asked for' err || fail "$label: a card was named: $(tr '\n' '|' <err)"
        echo "ok: $label: no card named (status $RUN_STATUS)"
        continue
    fi
    [ "$RUN_STATUS" -eq 1 ] || fail "$label: exit status $RUN_STATUS, expected 1"
    expected="tavroline: the sound card asked for could not be opened: $variable=\"$(shown_value "$value")\"; check that $check"
    grep -a -A1 '^SDL_OpenAudio failed: ' err | tail -n 1 >said
    [ "$(cat said)" = "$expected" ] ||
        fail "$label: after SDL's line came '$(cat said)', expected '$expected': $(tr '\n' '|' <err)"
    echo "ok: $label: $(cat said)"
done
echo "PASS: device names are checked before SDL sees them, and the card line names the path's own variable"
