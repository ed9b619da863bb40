#!/usr/bin/env bash
# PULSE_LATENCY_MSEC at 34 ms or less left classic SDL's pulse backend with a
# stream that took one block but not a second and never started: nothing
# played and SDL_CloseAudio waited for ever. The program raises such a value
# to 35 ms in one line; the text plays whole and the run ends normally. A
# value the backend can serve, or one libpulse ignores, is left as it is.
set -euo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/../cli/cli.sh"
. "$here/sound.sh"
program=$1
use_path classic pulse
start_sound_server

# "VALUE|NOTICE": NOTICE is yes when the value must be raised.
cases=("1|yes" "10|yes" "22|yes" "34|yes" "35|no" "0x10|yes" "abc|no")
files=()
start_recording rec.raw
for i in "${!cases[@]}"; do
    value=${cases[$i]%%|*} notice=${cases[$i]#*|}
    text="latency $value"
    printf '%s' "$text" >"text$i"
    files+=("text$i")
    run_timed "err$i" env SDL_AUDIODRIVER=pulse SDL_VIDEODRIVER=dummy PULSE_LATENCY_MSEC="$value" \
        timeout 20 "$program" "$text"
    [ "$RUN_STATUS" -eq 0 ] || fail "PULSE_LATENCY_MSEC=$value: exit status $RUN_STATUS: $(tail -n 2 "err$i" | tr '\n' '|')"
    line="PULSE_LATENCY_MSEC=$value is too short for SDL's pulse output, which would play nothing and hang; using 35"
    if [ "$notice" = yes ]; then
        grep -aqxF "$line" "err$i" || fail "PULSE_LATENCY_MSEC=$value: not raised in one line: $(grep -a PULSE "err$i")"
    else
        ! grep -aq PULSE_LATENCY_MSEC "err$i" || fail "PULSE_LATENCY_MSEC=$value: $(grep -a PULSE "err$i")"
    fi
    check_obtained "err$i" "PULSE_LATENCY_MSEC=$value"
done
stop_recording
check_recording rec.raw "classic pulse" "${files[@]}"
echo "PASS: ${#cases[@]} values of PULSE_LATENCY_MSEC on classic SDL's pulse backend play and end"
