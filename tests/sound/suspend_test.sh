#!/usr/bin/env bash
# Ctrl+Z then fg in the middle of a command-line transmission on a real sound
# server ($4: pulseaudio, the default, or pipewire), on the audio path "$2 $3"
# (see use_path in sound.sh). The server plays silence while the program is
# stopped, so the receiver loses bytes: the program used to play the rest
# and end with status 0 (497 to 516 of 517 bytes decoded after a stop of
# 2 s). Now it ends with status 1 and one line that says how long it was
# stopped while the device played. SDL's disk device, which waits for the
# program, still plays the text whole with status 0 (cli/suspend_test.sh).
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/../cli/cli.sh"
. "$here/sound.sh"
program=$1
use_path "$2" "$3"
start_sound_server "${4:-pulseaudio}"
PID=""
trap '[ -z "$PID" ] || kill -KILL "$PID" 2>/dev/null || true; sound_cleanup' EXIT

text=$(repeat_text 'the longest text. ' 517)
line_re='^tavroline: the program was stopped for ([0-9]+) ms while the device played, which played silence meanwhile; the signal was cut and the text was not sent whole$'
stuck_re='^tavroline: the audio device took [0-9]+ of [0-9]+ samples in [0-9]+ ms; the transmission was cut short$'
# "LABEL|AFTER|STOPS|STOPPED": STOPS stops of STOPPED s each, the first AFTER
# s into the playing, each after as long running again.
cases=(
    "stopped 1 s in for 2 s|1|1|2"
    "five stops of 0.3 s|0.5|5|0.3"
)
mapfile -t envs < <(path_env)
for c in "${cases[@]}"; do
    IFS='|' read -r label after stops stopped <<<"$c"
    rm -f err
    "${REAL_TIME[@]}" env "${envs[@]}" SDL_VIDEODRIVER=dummy "$program" "$text" 2>err &
    PID=$!
    wait_queued err "$PID" "$label"
    sleep "$after"
    for _ in $(seq "$stops"); do
        kill -0 "$PID" 2>/dev/null || fail "$label: the program had ended before it could be stopped"
        stop_process "$PID" STOP || fail "$label: the process did not stop"
        sleep "$stopped"
        kill -CONT "$PID"
        sleep "$stopped"
    done
    status=0
    timeout 60 tail --pid="$PID" -f /dev/null || fail "$label: still running 60 s after SIGCONT"
    wait "$PID" || status=$?
    PID=""
    [ "$status" -eq 1 ] || fail "$label: exit status $status, expected 1: $(tail -n 3 err | tr '\n' '|')"
    # Classic SDL's alsa through ALSA's pulse plugin can take no more after
    # the underrun a stop makes: it is then given up on, as a device that is
    # stuck, with status 1 all the same.
    if grep -aqE "$stuck_re" err && ! grep -aqE "$line_re" err; then
        echo "ok: $label: status 1, the device given up on after the stop: $(grep -aE "$stuck_re" err)"
        continue
    fi
    said=$(grep -aE "$line_re" err) || fail "$label: no line says the signal was cut: $(tail -n 6 err | tr '\n' '|')"
    [[ $said =~ $line_re ]]
    ms=${BASH_REMATCH[1]}
    least=$(awk -v n="$stops" -v s="$stopped" 'BEGIN { printf "%d", n * s * 1000 }')
    [ "$ms" -ge "$least" ] || fail "$label: stopped for ${ms} ms said, at least $least ms expected"
    echo "ok: $label: status 1, \"stopped for $ms ms\""
done
echo "PASS: a transmission that Ctrl+Z cut on $SOUND_SERVER ($2 $3) ends with status 1 and says so"
