#!/usr/bin/env bash
# TAVROLINE_SERVER=HOST[:PORT] points the installed program at another
# server: a server on another loopback address and a free port (by address
# and by name) is connected to, as the console says, and its chunk is heard.
# A value that does not parse ends the run with status 1 and one line naming
# it, before anything is opened; a typo must not connect anywhere.
set -euo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/gui.sh"
program=$1

bad_values=("host:0" "host:99999" "host:x" ":9998" "" "127.0.0.1:" "127.0.0.1:9998:1" "two words"
    "-host" "host-:9998" "127.0.0.1:+9998" "127.0.0.1:09998" "$(printf 'a%.0s' {1..64}).example"
    # Shown escaped and shortened: one line that cannot be forged.
    $'x\ntavroline: Connected to 127.0.0.1:9998' $'\e[2J\e]0;title\a"\\' "$(printf 'b%.0s' {1..600})")
for value in "${bad_values[@]}"; do
    rm -f bad.raw
    status=0
    TAVROLINE_SERVER=$value SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=bad.raw \
        timeout 20 "$program" >bad.out 2>bad.err || status=$?
    [ "$status" -eq 1 ] || fail "TAVROLINE_SERVER='$value': exit status $status, expected 1"
    printf 'tavroline: TAVROLINE_SERVER="%s" is not HOST[:PORT] (an IPv4 address or a host name, and a port of 1 to 65535)\n' \
        "$(shown_value "$value")" >bad.expected
    same_file bad.expected bad.err "TAVROLINE_SERVER='$value': not the one line naming the value"
    [ ! -s bad.out ] || fail "TAVROLINE_SERVER='$value': output on stdout"
    [ ! -e bad.raw ] || fail "TAVROLINE_SERVER='$value': the audio device was opened"
done
echo "ok: ${#bad_values[@]} values that do not parse end with status 1 and one line"

gui_xvfb
use_font
# check_case LABEL LISTEN-ADDRESS HOST-IN-THE-VALUE: a server on a free port.
check_case() {
    local label=$1 listen=$2 host=$3
    start_server "$listen"
    TAVROLINE_SERVER=$host:$SERVER_PORT start_program "$program"
    wait_background "$IDLE"
    grep -aqF "Connecting to $host:$SERVER_PORT..." err.all ||
        fail "$label: the console does not say where it connects: $(grep -a Connecting err.all)"
    printf 'heard from %s\n' "$label" >chunk
    send_and_play chunk
    stop_program
    decode_capture decoded
    same_file chunk decoded "$label: what minimodem decoded is not the chunk"
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=""
    echo "ok: $label: connected to $host:$SERVER_PORT, the chunk decoded"
}
check_case "another loopback address" 127.0.0.2 127.0.0.2
check_case "a host name" 127.0.0.1 localhost
echo "PASS: TAVROLINE_SERVER chooses the server; bad values end the run"
