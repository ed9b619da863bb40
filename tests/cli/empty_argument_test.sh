#!/usr/bin/env bash
# An empty first argument is the graphical mode, whatever follows it: nothing
# is logged about arguments or queued, the graphical start-up runs, and a
# quit request (SIGTERM) ends the program normally.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
own_loopback "$@"
program=$1

first_lines=$'Tavroline Test by Kestrel Wavecraft, www.kestrel-wavecraft.example\nTavroline...\nReserved 125520 samples of audio buffer.\nSDL_Init...\nPDL_Init...\nServer...\n'

cases=0
check_case() {
    local label=$1 raw=case$cases.raw pid status=0
    shift
    cases=$((cases + 1))
    rm -f "$raw"
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" SDL_DISKAUDIODELAY=$SDL_DISK_DELAY \
        "$program" "$@" 2>"$raw.err.all" &
    pid=$!
    for _ in $(seq $((READY_S * 20))); do
        grep -aqx 'Play\.\.\.' "$raw.err.all" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if ! grep -aqx 'Play\.\.\.' "$raw.err.all"; then
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null || true
            fail "$label: the audio did not start within $READY_S s; console: $(tr '\n' '|' <"$raw.err.all")"
        fi
        wait "$pid" || status=$?
        fail "$label: ended with status $status before the audio started; console: $(tr '\n' '|' <"$raw.err.all")"
    fi
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || status=$?
    sdl_without_notices "$raw.err.all" "$raw.err"

    [ "$status" -eq 0 ] || fail "$label: exit status $status after SIGTERM, expected 0"
    [ "$(head -c ${#first_lines} "$raw.err")" = "${first_lines%$'\n'}" ] ||
        fail "$label: the console does not begin with the graphical start-up: $(head -n6 "$raw.err" | tr '\n' '|')"
    ! grep -aq 'Command line arguments' "$raw.err" || fail "$label: an argument line was logged"
    ! grep -aq 'tavroline_queueData' "$raw.err" || fail "$label: something was queued"
    [ "$(tail -n1 "$raw.err")" = "Good bye." ] || fail "$label: the console ends with [$(tail -n1 "$raw.err")]"
    echo "ok: $label: graphical mode, ended by SIGTERM with status 0"
}

check_case "an empty argument" ""
check_case "an empty argument and a text after it" "" "hi"
echo "PASS: an empty first argument is the graphical mode"
