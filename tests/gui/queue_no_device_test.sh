#!/usr/bin/env bash
# TAVROLINE_QUEUE=1 with no audio device (the sound server gone): nothing
# ever plays, so the queue fills and TCP holds the server back for good. The
# window says so in one line after the failed open, instead of stalling the
# relay without a word; without the queue mode, where each chunk replaces
# the last and nothing is held back, there is no such line.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
program=$1

line="tavroline: no audio device could be opened; in the queue mode nothing plays, and the server is held back once the queue is full"
python3 -c 'import sys; sys.stdout.write("held back " * 200)' >flood
gui_xvfb
use_font
for value in 1 0; do
    start_server
    start_program env TAVROLINE_QUEUE=$value "${SDL_NO_DEVICE[@]}" "$program"
    wait_shown
    cue flood
    wait_log 'ServerUpdate(): Received'
    # (The pass that takes the quit request may still log a chunk after it.)
    kill -TERM "$PROGRAM_PID"
    status=0
    wait "$PROGRAM_PID" || status=$?
    PROGRAM_PID=""
    [ "$status" -eq 0 ] || fail "TAVROLINE_QUEUE=$value: exit status $status after SIGTERM"
    said=$(count_log "$line")
    if [ "$value" = 1 ]; then
        [ "$said" -eq 1 ] || fail "TAVROLINE_QUEUE=1: the stalled relay was told $said times, not once: $(tr '\n' '|' <err.all)"
        # Right after the failed open (and the file the disk device could not make).
        grep -a -A2 '^SDL_OpenAudio failed: ' err.all | tail -n 1 >after
        [ "$(cat after)" = "$line" ] || fail "TAVROLINE_QUEUE=1: after the failed open came '$(cat after)'"
    else
        [ "$said" -eq 0 ] || fail "TAVROLINE_QUEUE=0: the queue mode's stall was told"
    fi
    echo "ok: TAVROLINE_QUEUE=$value without a device: the line came $said times"
    server=$SERVER_PID
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
done
echo "PASS: the queue mode without a device says that nothing plays and the server is held back"
