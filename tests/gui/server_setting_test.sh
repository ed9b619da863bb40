#!/usr/bin/env bash
# TAVROLINE_SERVER=HOST[:PORT] points the installed program at another
# server: a server on another loopback address and a free port (by address
# and by name, IPv4 and IPv6) is connected to, as the console says, and its
# chunk is heard.
# A value that does not parse ends the run with status 1 and one line naming
# it, before anything is opened; a typo must not connect anywhere.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
program=$1

bad_values=("host:0" "host:99999" "host:x" ":9998" "" "127.0.0.1:" "127.0.0.1:9998:1" "two words"
    "-host" "host-:9998" "127.0.0.1:+9998" "127.0.0.1:09998" "$(printf 'a%.0s' {1..64}).example"
    "::1" "[::1" "[::1]:" "[::1]9998" "[127.0.0.1]" "[localhost]:9998" "[]"
    # Shown escaped and shortened: one line that cannot be forged.
    $'x\ntavroline: Connected to 127.0.0.1:9998' $'\e[2J\e]0;title\a"\\' "$(printf 'b%.0s' {1..600})")
for value in "${bad_values[@]}"; do
    check_bad_setting "$program" TAVROLINE_SERVER "$value" "$(printf 'tavroline: TAVROLINE_SERVER="%s" is not HOST[:PORT] (an IPv4 address, an IPv6 address in brackets or a host name, and a port of 1 to 65535)' \
        "$(shown_value "$value")")"
done
echo "ok: ${#bad_values[@]} values that do not parse end with status 1 and one line"

gui_xvfb
use_font
# check_case LABEL LISTEN-ADDRESS HOST-IN-THE-VALUE [HOSTS-FILE]: a server on a
# free port; the program sees HOSTS-FILE as /etc/hosts when it is given.
check_case() {
    local label=$1 listen=$2 host=$3 hosts=${4:-} shown
    start_server "$listen"
    if [ -n "$hosts" ]; then
        TAVROLINE_SERVER=$host:$SERVER_PORT start_program "$here/../support/with_etc.sh" "$hosts" hosts "$program"
    else
        TAVROLINE_SERVER=$host:$SERVER_PORT start_program "$program"
    fi
    # An IPv6 address is shown in brackets, as it is written.
    shown=$host
    wait_background "$IDLE"
    grep -aqF "Connecting to $shown:$SERVER_PORT..." err.all ||
        fail "$label: the console does not say where it connects: $(grep -a Connecting err.all)"
    wait_log "Connected to $shown:$SERVER_PORT"
    printf 'heard from %s\n' "$label" >chunk
    send_and_play chunk
    stop_program
    decode_capture decoded
    same_file chunk decoded "$label: what minimodem decoded is not the chunk"
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=""
    echo "ok: $label: connected to $shown:$SERVER_PORT, the chunk decoded"
}
check_case "another loopback address" 127.0.0.2 127.0.0.2
check_case "a host name" 127.0.0.1 localhost
check_case "an IPv6 address" ::1 "[::1]"
# Names of either kind of address, and of both: the first address that
# connects wins, whichever family it is and wherever it stands in the list.
# They are seen through a private /etc/hosts, which takes a mount namespace.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    printf '::1 relay6.test\n127.0.0.5 relay46.test\n::1 relay46.test\n' >hosts.test
    check_case "a name with an IPv6 address alone" ::1 relay6.test hosts.test
    check_case "a name whose IPv4 address refuses" ::1 relay46.test hosts.test
    check_case "a name whose IPv6 address refuses" 127.0.0.5 relay46.test hosts.test
else
    echo "ok: not root: the names seen through a private /etc/hosts are left out"
fi
echo "PASS: TAVROLINE_SERVER chooses the server; bad values end the run"
