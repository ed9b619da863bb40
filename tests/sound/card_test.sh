#!/usr/bin/env bash
# The sound card a user picks, on a real PulseAudio with two null sinks, the
# default "null" and "radio", on the audio path "$2 $3" (see use_path in
# sound.sh). Through the PulseAudio drivers PULSE_SINK=radio names the sink;
# through ALSA AUDIODEV=radio names an ALSA device (the pulse plugin on
# that sink, in the home folder's .asoundrc, as a plughw: device names a
# card), and PULSE_SINK=radio reaches the same sink through ALSA's default.
# Each time the text's one transmission decodes from radio's monitor and
# nothing at all comes out of null's. A card that is not there ends the
# command-line mode with status 1, SDL's own line, and one line naming the
# variable and its value, escaped as every outside value is (a name with a
# control character never gets this far: tests/cli/device_names_test.sh). The window on
# Xvfb plays a chunk from a server on 127.0.0.1:9998 on the card it was
# given, and on that one only, too. With pipewire as $4 the server is a
# private PipeWire (see start_sound_server in sound.sh): there SDL 2's own
# pipewire driver takes the sink's node name from PIPEWIRE_NODE, and a sink
# that is not there is no error at all: the stream plays on the default sink.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
own_loopback "$@"
. "$here/../cli/cli.sh"
. "$here/../gui/gui.sh"
. "$here/sound.sh"
program=$1
use_path "$2" "$3"
# Seen on Debian testing: with SDL 3 beneath sdl12-compat the output follows
# neither PULSE_SINK nor AUDIODEV (the signal stays on the default sink).
[ "${SDL_BENEATH:-}" != 3 ] ||
    skip "SDL 3 beneath sdl12-compat does not follow PULSE_SINK or AUDIODEV: there the card is the sound server's default (pactl set-default-sink)"
server=${4:-pulseaudio}
start_sound_server "$server"
add_null_sink radio
other_recorder=""
trap '[ -z "$other_recorder" ] || kill -TERM "$other_recorder" 2>/dev/null || true; sound_cleanup' EXIT
printf 'pcm.radio {\n    type pulse\n    device radio\n}\n' >"$HOME/.asoundrc"
mapfile -t envs < <(path_env)

# What each path reads the card from: "VARIABLE" a case.
case $server:$3 in
pipewire:pipewire) picks=(PIPEWIRE_NODE) ;;
*:alsa) picks=(AUDIODEV PULSE_SINK) ;;
*) picks=(PULSE_SINK) ;;
esac

text="to the radio only"
printf '%s' "$text" >text
for variable in "${picks[@]}"; do
    label="$2 $3, $variable=radio"
    start_recording "radio-$variable.raw" radio.monitor
    other_recorder=$RECORDER_PID
    start_recording "null-$variable.raw"
    run_timed "err-$variable" "${REAL_TIME[@]}" env "${envs[@]}" "$variable=radio" SDL_VIDEODRIVER=dummy "$program" "$text"
    [ "$RUN_STATUS" -eq 0 ] || fail "$label: exit status $RUN_STATUS: $(tail -n 3 "err-$variable" | tr '\n' '|')"
    check_obtained "err-$variable" "$label"
    stop_recording
    RECORDER_PID=$other_recorder other_recorder=""
    stop_recording 0
    check_recording "radio-$variable.raw" "$label, the sink radio" text
    check_recording "null-$variable.raw" "$label, the default sink null"
    # The program plays at full scale (docs/sound.md, "The level"); the
    # server's resampling moves a peak by a fraction of a dB, a lost gain
    # or a halved sample by 6 dB.
    peak=$(python3 -c 'import array, math, sys
a = array.array("h"); a.frombytes(open(sys.argv[1], "rb").read())
print("%.2f" % (20 * math.log10(max(1, max(abs(x) for x in a)) / 32768)))' "radio-$variable.raw")
    LC_ALL=C awk -v p="$peak" 'BEGIN { exit !(p >= -0.5) }' || fail "$label: the signal peaked at $peak dBFS, not at full scale"
    echo "ok: $label: the text decodes from radio (peak $peak dBFS), and null stayed silent"
done

# A card that is not there: "VARIABLE|VALUE|AS SHOWN|BESIDE", the value as
# printf's %b reads it, BESIDE a setting the path does not read.
missing=()
if [ "$server" = pipewire ]; then
    variable=${picks[0]} label="$2 $3, ${picks[0]}=nosuch on PipeWire"
    start_recording radio-nosuch.raw radio.monitor
    other_recorder=$RECORDER_PID
    start_recording null-nosuch.raw
    run_timed err-nosuch "${REAL_TIME[@]}" env "${envs[@]}" "$variable=nosuch" SDL_VIDEODRIVER=dummy "$program" "$text"
    [ "$RUN_STATUS" -eq 0 ] || fail "$label: exit status $RUN_STATUS: $(tail -n 3 err-nosuch | tr '\n' '|')"
    stop_recording
    RECORDER_PID=$other_recorder other_recorder=""
    stop_recording 0
    check_recording null-nosuch.raw "$label, the default sink null" text
    check_recording radio-nosuch.raw "$label, the sink radio"
    ! grep -q -a -F 'the sound card asked for' err-nosuch || fail "$label: a card was named, though the device opened"
    echo "ok: $label: no error; the text played on the default sink"
else
    missing=(
        "PULSE_SINK|nosuch|nosuch|"
        "PULSE_SINK|no\\303\\251\"such\\\\sink|no\\\\xc3\\\\xa9\\\\\"such\\\\\\\\sink|"
    )
    if [ "$3" = alsa ]; then
        missing+=("AUDIODEV|plughw:CARD=nosuch,DEV=0|plughw:CARD=nosuch,DEV=0|")
    else
        # The PulseAudio drivers never read ALSA's device.
        missing+=("PULSE_SINK|nosuch|nosuch|AUDIODEV=radio")
    fi
fi
for row in ${missing[@]+"${missing[@]}"}; do
    IFS='|' read -r variable value shown beside <<<"$row"
    value=$(printf '%b' "$value") shown=$(printf '%b' "$shown")
    label="$2 $3, $variable=$shown${beside:+ beside $beside}"
    run_timed err-missing "${REAL_TIME[@]}" env "${envs[@]}" ${beside:+"$beside"} "$variable=$value" SDL_VIDEODRIVER=dummy \
        "$program" "$text"
    [ "$RUN_STATUS" -eq 1 ] || fail "$label: exit status $RUN_STATUS, expected 1"
    line="tavroline: the sound card asked for could not be opened: $variable=\"$shown\"; check that "
    if [ "$variable" = PULSE_SINK ]; then
        line+="the sound server runs and has a sink of that name (pactl list short sinks)"
    else
        line+="ALSA has a device of that name (aplay -L)"
    fi
    # Right after SDL's own line, and once.
    grep -a -A1 '^SDL_OpenAudio failed: ' err-missing | tail -n 1 >said
    [ "$(cat said)" = "$line" ] ||
        fail "$label: after SDL's line came '$(cat said)', expected '$line': $(tr '\n' '|' <err-missing)"
    [ "$(grep -c -a -F 'the sound card asked for' err-missing)" -eq 1 ] || fail "$label: the card was named more than once"
    echo "ok: $label: $(grep -a '^SDL_OpenAudio failed: ' err-missing)"
    echo "    $line"
done
# The window, given the path's first way of naming the card.
gui_xvfb 24
trap '[ -z "$other_recorder" ] || kill -TERM "$other_recorder" 2>/dev/null || true; sound_cleanup' EXIT
use_font
printf 'to the radio from the window\n' >chunk
start_server
variable=${picks[0]}
label="$2 $3, the window with $variable=radio"
start_program "${REAL_TIME[@]}" env "${envs[@]}" "$variable=radio" "$program"
wait_background "$IDLE"
start_recording radio-window.raw radio.monitor
other_recorder=$RECORDER_PID
start_recording null-window.raw
send_and_play chunk
stop_recording
RECORDER_PID=$other_recorder other_recorder=""
stop_recording 0
stop_program
check_obtained err "$label"
check_recording radio-window.raw "$label, the sink radio" chunk
check_recording null-window.raw "$label, the default sink null"
echo "ok: $label: the chunk decodes from radio, and null stayed silent"
if [ "$server" = pipewire ]; then
    missed="a missing one plays on the default sink"
else
    missed="a missing one is named"
fi
echo "PASS: the card asked for plays alone through $SOUND_SERVER on $2 SDL, $3, from the command line and the window; $missed"
