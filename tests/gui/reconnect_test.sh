#!/usr/bin/env bash
# TAVROLINE_RECONNECT=SECONDS keeps a headless relay useful across its
# server's life: started before the server, it connects once the server comes
# up; when the server sends a chunk and closes, the chunk is still played, and
# a new server on the same port is found again. The console has one line per
# change and none per attempt. Unset, the one attempt at start-up is all
# (nothing is ever received from a later server), and the console still says
# when the link came up. Values that do not parse end the run at once.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
program=$1
ONCE_PID=""
# A failure must not leave the relay or a server running (and the test
# waiting on their output).
trap '[ -z "${ONCE_PID:-}" ] || kill "$ONCE_PID" 2>/dev/null || true; gui_cleanup' EXIT

for value in 0 x 3601 "" -1 05 "1 " $'5\n' $'\e[31m5'; do
    check_bad_setting "$program" TAVROLINE_RECONNECT "$value" "$(printf \
        'tavroline: TAVROLINE_RECONNECT="%s" is not a whole number of seconds from 1 to 3600' "$(shown_value "$value")")"
done
echo "ok: values that do not parse end with status 1 and one line"

host=127.0.0.3
port=$(python3 -c "import socket; s = socket.socket(); s.bind(('$host', 0)); print(s.getsockname()[1])")
address=$host:$port
printf 'first server, first chunk\n' >c1
printf 'second server: %%s and 100%%\n' >c2

# Serves file $1 once, in the background; sets ONCE_SERVER (its PID) and
# ONCE_OUT (what it says). bash forgets ONCE_PID and closes ONCE's descriptors
# as soon as the server has ended, which it may before it is read or waited for.
serve_once() {
    [ -z "${ONCE_OUT:-}" ] || exec {ONCE_OUT}<&-
    coproc ONCE { exec python3 "$here/once_server.py" "$host" "$port" "$1"; }
    ONCE_SERVER=$ONCE_PID
    exec {ONCE_OUT}<&"${ONCE[0]}"
    local line=""
    read -r -t "$READY_S" line <&"$ONCE_OUT" || true
    [ "$line" = listening ] || fail "the server did not start (said '$line')"
}

# Waits for the server of serve_once to have sent its file.
served() {
    local line=""
    read -r -t "$READY_S" line <&"$ONCE_OUT" || true
    [ "$line" = "sent $(wc -c <"$1")" ] || fail "the server did not send $1 (said '$line')"
    wait "$ONCE_SERVER" 2>/dev/null || true
}

# run_scenario RECONNECT: the relay first, the first server once the relay
# has found none there and tried again for 2 s, so that attempts that fail
# after the first are seen to write no line of their own.
run_scenario() {
    rm -f err.all
    TAVROLINE_SERVER=$address TAVROLINE_RECONNECT=$1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk \
        SDL_DISKAUDIOFILE="$PWD/out.raw" SDL_DISKAUDIODELAY=$SDL_DISK_DELAY "$program" 2>err.all &
    PROGRAM_PID=$!
    wait_log 'Run(): Entering Loop...'
    wait_log "No connection to $address; retrying every $1 s"
    sleep 2
    serve_once c1
}

# With reconnecting: every second.
run_scenario 1
served c1
wait_log "Queued $(samples_of c1) samples"
wait_log "Lost the connection to $address; retrying every 1 s"
serve_once c2
served c2
wait_log "Queued $(samples_of c2) samples"
sleep "$(playing_time_s "$(samples_of c2)" 0.3)"
stop_program
{
    printf 'Un-blocking socket...Connecting to %s...ERROR connectingLoading TTF support...\n' "$address"
    printf 'No connection to %s; retrying every 1 s\n' "$address"
    printf 'Connected to %s\n' "$address"
    chunk_console c1
    printf 'Lost the connection to %s; retrying every 1 s\n' "$address"
    printf 'Connected to %s\n' "$address"
    chunk_console c2
    printf 'Lost the connection to %s; retrying every 1 s\n' "$address"
    gui_console_end
} >changes.all
# The start-up's own lines and the font's are those of any run.
others() {
    grep -av -e '^Tavroline' -e '^Reserved' -e '^SDL_Init' -e '^PDL_Init' -e '^Server\.\.\.' -e '^ServerStart' \
        -e '^Loading font' -e 'font' -e '^Initializing' -e '^Starting audio' -e '^AudioSpec' -e '^OpenAudio' \
        -e '^Play\.\.\.' -e '^Run()' -e '^SDL_ACTIVEEVENT' "$1" || true
}
others changes.all >changes.expected
others err >changes.actual
same_file changes.expected changes.actual "reconnecting: the console's changes differ"
cat c1 c2 >both
decode_capture decoded
same_file both decoded "reconnecting: what minimodem decoded is not the two chunks"
echo "ok: reconnecting: connected after 2 s of failed attempts, both servers' chunks played and decoded, one line a change"

# Without it: the one attempt at start-up is all. A relay started while the
# first server is up gets its chunk; the second server is never reached.
serve_once c1
rm -f err.all
TAVROLINE_SERVER=$address SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$PWD/out.raw" SDL_DISKAUDIODELAY=$SDL_DISK_DELAY "$program" 2>err.all &
PROGRAM_PID=$!
served c1
wait_log "Queued $(samples_of c1) samples"
serve_once c2
sleep 3
stop_program
kill "$ONCE_SERVER" 2>/dev/null || true
[ "$(count_log 'ServerUpdate(): Received')" -eq 1 ] || fail "without reconnecting: $(grep -a 'ServerUpdate' err)"
{ [ "$(count_log 'Connected to')" -eq 1 ] && [ "$(count_log "Connected to $address")" -eq 1 ]; } ||
    fail "without reconnecting: not one line for the link coming up: $(grep -a Connected err | tr '\n' '|')"
! grep -aq -e 'retrying' -e 'connection' err || fail "without reconnecting: $(grep -a -e retrying -e connection err)"
echo "ok: without reconnecting: the first server's chunk, never the second's; the link's coming up told once"
echo "PASS: TAVROLINE_RECONNECT reconnects across server restarts; unset, one attempt as before"
