#!/usr/bin/env bash
# When SDL cannot start (a video driver that does not exist), the program
# says why and ends with status 1 right there, in both modes: no platform
# start, no audio, no connection, nothing of the mode's own. The graphical
# mode then names the video driver that could not be started.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/cli.sh"
program=$1

head_lines=$'Tavroline Test by Kestrel Wavecraft, www.kestrel-wavecraft.example\nTavroline...\nReserved 125520 samples of audio buffer.\n'

# check_case LABEL EXPECTED-CONSOLE-BEFORE-THE-ERROR EXPECTED-AFTER-IT NAME ARGUMENT...
check_case() {
    local label=$1 before=$2 after=$3 raw=$4.raw
    shift 4
    SDL_VIDEODRIVER=nosuchdriver run_captured "$raw" timeout 20 "$program" "$@"
    [ "$RUN_STATUS" -eq 1 ] || fail "$label: exit status $RUN_STATUS, expected 1"
    [ ! -e "$raw" ] || fail "$label: the audio device was opened although SDL_Init failed"
    # The console must end in one error line, with nothing after it.
    [ "$(tail -c1 "$raw.err" | od -An -c | tr -d ' ')" = '\n' ] || fail "$label: the console does not end with a line end"
    local last tail_lines=1
    [ -z "$after" ] || tail_lines=2
    last=$(tail -n "$tail_lines" "$raw.err" | head -n 1)
    [[ $last =~ ^SDL\ Error:\ .+$ ]] || fail "$label: the error line is [$last], expected [SDL Error: REASON]"
    [ -z "$after" ] || [ "$(tail -n 1 "$raw.err")" = "$after" ] ||
        fail "$label: the last console line is [$(tail -n 1 "$raw.err")], expected [$after]"
    head -n -"$tail_lines" "$raw.err" >"$raw.before"
    printf '%s' "$before" >"$raw.expected"
    same_console "$raw.expected" "$raw.before" "$label"
    echo "ok: $label: exit status 1 after [$last]"
}

check_case "command-line mode" "${head_lines}Command line arguments: [hi]"$'\nSDL_Init...\n' "" cli "hi"
check_case "graphical mode" "${head_lines}"$'SDL_Init...\n' \
    'tavroline: the video driver "nosuchdriver" (SDL_VIDEODRIVER) could not be started' gui
echo "PASS: a failing SDL_Init ends both modes with status 1"
