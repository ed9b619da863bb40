#!/usr/bin/env bash
# The command-line mode on a real sound server ($4: pulseaudio, the default, or
# pipewire; see start_sound_server in sound.sh), on the audio path "$2 $3"
# (see use_path there): for each text the console is the usual one, the device
# opens in the signal's format, and the recording of the server's output holds
# one transmission per run that decodes to the text, with no dropout and the
# whole tail, though the program closes the device soon after its last block.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/../cli/cli.sh"
. "$here/sound.sh"
program=$1
use_path "$2" "$3"
start_sound_server "${4:-pulseaudio}"

texts=(
    "A"
    "100% %s %n \\ Grüße, ÿ $(printf '\x7f')"
    # The longest transmission: the last byte ends 4.27 s after the first.
    "$(repeat_text 'the longest one; ' 517)"
)
files=()
start_recording rec.raw
for i in "${!texts[@]}"; do
    text=${texts[$i]}
    printf '%s' "$text" >"text$i"
    files+=("text$i")
    mapfile -t envs < <(path_env)
    run_timed "err$i" "${REAL_TIME[@]}" env "${envs[@]}" SDL_VIDEODRIVER=dummy "$program" "$text"
    [ "$RUN_STATUS" -eq 0 ] || fail "text $i: exit status $RUN_STATUS: $(tail -n 3 "err$i" | tr '\n' '|')"
    check_obtained "err$i" "text $i"
    obtained=$(grep -a '^AudioSpecs (obtained): ' "err$i")
    cli_console "$text" "$(transmission_samples "$(byte_count "$text")")" "$obtained"$'\nPlay...\n' >"console$i.expected"
    # ALSA writes a line of its own as SDL recovers the device from an
    # underrun, on a machine too busy to feed it in time: not the program's
    # console. The sound it cost, if any, shows in the recording below.
    LC_ALL=C grep -av '^ALSA lib pcm\.c:[0-9]*:(snd_pcm_recover) underrun occurred$' "err$i" >"console$i" || true
    same_console "console$i.expected" "console$i" "text $i"
done
stop_recording
check_recording rec.raw "$2 $3" "${files[@]}"
check_path_taken "$2 $3"
echo "PASS: ${#texts[@]} texts through $SOUND_SERVER${PATH_TAKEN:+ ($PATH_TAKEN protocol)} on $2 SDL, $3 ($obtained)"
