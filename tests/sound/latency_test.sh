#!/usr/bin/env bash
# PULSE_LATENCY_MSEC at 34 ms or less left classic SDL's pulse backend with a
# stream that took one block but not a second and never started: nothing
# played and SDL_CloseAudio waited for ever. The program raises such a value
# to 35 ms in one line; the text plays whole and the run ends normally. A
# long one kept the stream that full, and SDL_CloseAudio drained it: at
# 99999999 ms the close never returned. Above 1000 ms it is brought down to
# 1000 in one line. A value the backend can serve, or one libpulse ignores,
# is left as it is.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/../cli/cli.sh"
. "$here/sound.sh"
program=$1
use_path classic pulse
start_sound_server

# "VALUE|NOTICE": NOTICE is short when the value must be raised, long when
# it must be brought down.
cases=("1|short" "10|short" "22|short" "34|short" "35|no" "0x10|short" "abc|no" "1000|no" "1001|long"
    "99999999|long" "0x7fffffff|long")
files=()
start_recording rec.raw
for i in "${!cases[@]}"; do
    value=${cases[$i]%%|*} notice=${cases[$i]#*|}
    text="latency $value"
    printf '%s' "$text" >"text$i"
    files+=("text$i")
    run_timed "err$i" "${REAL_TIME[@]}" env SDL_AUDIODRIVER=pulse SDL_VIDEODRIVER=dummy PULSE_LATENCY_MSEC="$value" \
        timeout 20 "$program" "$text"
    [ "$RUN_STATUS" -eq 0 ] || fail "PULSE_LATENCY_MSEC=$value: exit status $RUN_STATUS: $(tail -n 2 "err$i" | tr '\n' '|')"
    case $notice in
    short) line="PULSE_LATENCY_MSEC=$value is too short for SDL's pulse output, which would play nothing and hang; using 35" ;;
    long) line="PULSE_LATENCY_MSEC=$value is too long for SDL's pulse output, whose close waits for all of it; using 1000" ;;
    esac
    if [ "$notice" != no ]; then
        grep -aqxF "$line" "err$i" || fail "PULSE_LATENCY_MSEC=$value: not brought within reach in one line: $(grep -a PULSE "err$i")"
    else
        ! grep -aq PULSE_LATENCY_MSEC "err$i" || fail "PULSE_LATENCY_MSEC=$value: $(grep -a PULSE "err$i")"
    fi
    check_obtained "err$i" "PULSE_LATENCY_MSEC=$value"
done
stop_recording
check_recording rec.raw "classic pulse" "${files[@]}"
echo "PASS: ${#cases[@]} values of PULSE_LATENCY_MSEC on classic SDL's pulse backend play and end"
