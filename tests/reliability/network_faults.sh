#!/usr/bin/env bash
# The headless relay (TAVROLINE_RECONNECT set, as the user unit runs it) as
# a board meets its network, each case in a network namespace of its own,
# where nftables can drop a server's packets without touching anyone else:
#
#   vanished  a server whose packets stop (its power or link gone) is taken
#             as lost within the stated keepalive bound, while a quiet live
#             server beside it keeps its connection; a new server on the same
#             address is then reached.
#   resolver  a name server that never answers: the main loop is never held
#             (the longest pass is measured) and SIGTERM ends the run at once
#             (its time is measured), with the start-up's lines written when
#             the lookup gives up.
#   pending   a connect that never completes (a SYN dropped by nftables, a
#             server whose accept queue is full): the loop and SIGTERM stay
#             responsive, the attempt is replaced after its period, and the
#             server is reached once it answers; a name whose first address
#             never answers is reached through its second, and one of 64
#             addresses through its last, though the period is shorter
#             than the race.
#
#   network_faults.sh PROGRAM CASE
# Prints each figure it measured as "figure: ...".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
if [ -z "${NETWORK_FAULTS_NETNS:-}" ]; then
    # Its own network namespace and nftables rules: only root has them.
    if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then
        skip "a network namespace of its own with nftables rules needs root (run the tests as root, as CI does)"
    fi
    NETWORK_FAULTS_NETNS=1 exec unshare -n "$0" "$@"
fi
# Its limits on a held loop and on the stop tell a held end from a prompt
# one: busy processes must not stand in for a held one.
at_real_time_priority "$@"
. "$here/../gui/gui.sh"
. "$here/lib.sh"
program=$(realpath "$1")
case_name=$2
ip link set lo up
# A user's PATH has no sbin, where Debian keeps nft; in the namespace of a
# user run (unshare -r) the test has the rights nft needs all the same.
PATH=$PATH:/usr/sbin:/sbin
command -v nft >/dev/null || fail "nft (package nftables) is not installed"

# The keepalive bound the README and the manual page state, in seconds.
bound=30
# A loop that passes in 17 ms (100 ms in the background) and is never held
# stands still far below this; a lookup or a blocking connect holds it for
# seconds.
stall_limit_ms=500
sigterm_limit_ms=1500
# A sanitizer's own work at exit (ThreadSanitizer's most of all) is not the
# program's: the limit only has to tell a held end from a prompt one.
if ldd "$program" | grep -Eq 'lib(a|t)san'; then sigterm_limit_ms=5000; fi

PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    gui_cleanup
}
trap cleanup EXIT

ms_now() { echo $(($(date +%s%N) / 1000000)); }

free_port() {
    python3 -c "import socket; s = socket.socket(); s.bind(('$1', 0)); print(s.getsockname()[1])"
}

# Starts the relay for TAVROLINE_SERVER=$1 (stderr to $2.all, audio to
# $2.raw), the rest of the arguments the command before the program; sets
# RELAY_PID.
start_relay() {
    local server=$1 name=$2
    shift 2
    rm -f "$name.raw" "$name.all"
    TAVROLINE_SERVER=$server TAVROLINE_RECONNECT=${RECONNECT:-1} SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk \
        SDL_DISKAUDIOFILE="$PWD/$name.raw" SDL_DISKAUDIODELAY=17 "$@" "$program" 2>"$name.all" &
    RELAY_PID=$!
    PIDS+=("$RELAY_PID")
}

# Times in the console $1 of text $2 ($3 times, default 1), within $4 s (default 20).
wait_in() {
    local file=$1 text=$2 times=${3:-1} limit=${4:-20} _
    for _ in $(seq $((limit * 50))); do
        [ "$({ LC_ALL=C grep -aoF -- "$text" "$file" || true; } | wc -l)" -ge "$times" ] && return 0
        sleep 0.02
    done
    fail "'$text' not in $file $times times within $limit s; it ends: $(tail -n 3 "$file" | tr '\n' '|')"
}

# SIGTERM to relay $1 (console $2): must end within the limit, status 0 and
# the usual shutdown. Sets STOP_MS.
stop_relay() {
    local pid=$1 file=$2 status=0 start
    start=$(ms_now)
    kill -TERM "$pid"
    wait "$pid" || status=$?
    STOP_MS=$(($(ms_now) - start))
    [ "$status" -eq 0 ] || fail "$file: exit status $status after SIGTERM"
    ends_with "$file" "$GUI_END" || fail "$file: the console does not end normally: $(tail -n 2 "$file" | tr '\n' '|')"
    [ "$STOP_MS" -le "$sigterm_limit_ms" ] || fail "$file: SIGTERM took $STOP_MS ms"
}

# Longest pass of relay $1's main loop over $2 seconds, checked; sets STALL_MS.
measure_stall() {
    local passes
    read -r STALL_MS passes < <(python3 "$here/stall_probe.py" "$1" "$2") || fail "the stall probe failed"
    [ "$passes" -gt 0 ] || fail "no pass of the main loop in $2 s"
    [ "$STALL_MS" -le "$stall_limit_ms" ] || fail "the main loop stood still for $STALL_MS ms"
}

# A cue_server.py on $1 and a free port ($2 when given; $3 "follow" for its
# newest open client) that talks through two FIFOs; sets CUE_PORT, CUE_PID,
# and CUE_IN / CUE_OUT for cueing it.
CUE_SERVERS=0
start_cue_server() {
    CUE_SERVERS=$((CUE_SERVERS + 1))
    local fifo=$PWD/cue$CUE_SERVERS line=""
    rm -f "$fifo.in" "$fifo.out"
    mkfifo "$fifo.in" "$fifo.out"
    python3 "$here/../gui/cue_server.py" "$1" "${2:-0}" ${3:+"$3"} <"$fifo.in" >"$fifo.out" &
    CUE_PID=$!
    PIDS+=("$CUE_PID")
    exec {CUE_IN}>"$fifo.in" {CUE_OUT}<"$fifo.out"
    read -r -t 10 line <&"$CUE_OUT" || true
    [[ $line =~ ^listening\ ([0-9]+)$ ]] || fail "the server did not start (said '$line')"
    CUE_PORT=${BASH_REMATCH[1]}
}

# Has the last cue server send file $1; waits for its "accepted" first.
cue_file() {
    local line=""
    echo "$PWD/$1" >&"$CUE_IN"
    read -r -t 30 line <&"$CUE_OUT" || true
    [ "$line" = accepted ] && { read -r -t 10 line <&"$CUE_OUT" || true; }
    [ "$line" = "sent $(wc -c <"$1")" ] || fail "the server did not send $1 (said '$line')"
}

case_vanished() {
    nft add table inet faults
    nft add chain inet faults input '{ type filter hook input priority 0; }'
    # The quiet live server and the one that vanishes, each with its relay.
    start_cue_server 127.0.0.6
    local live_port=$CUE_PORT live_pid=$CUE_PID
    start_relay "127.0.0.6:$live_port" live
    local live=$RELAY_PID
    start_cue_server 127.0.0.7
    local port=$CUE_PORT old_pid=$CUE_PID
    start_relay "127.0.0.7:$port" gone
    local gone=$RELAY_PID
    wait_in live.all "Connected to 127.0.0.6:$live_port"
    wait_in gone.all "Connected to 127.0.0.7:$port"
    printf 'before the link went\n' >c1
    cue_file c1
    wait_in gone.all "Queued $(samples_of c1) samples"
    # From now on nothing from the server reaches the relay, as when its
    # machine loses power: no reset, no close, no answer.
    nft add rule inet faults input ip saddr 127.0.0.7 tcp sport "$port" drop
    local dropped
    dropped=$(ms_now)
    wait_in gone.all "Lost the connection to 127.0.0.7:$port; retrying every 1 s" 1 $((bound + 10))
    local noticed=$(($(ms_now) - dropped))
    echo "figure: a vanished server was noticed after $noticed ms (bound $bound s)"
    [ "$noticed" -le $(((bound + 2) * 1000)) ] || fail "noticed after $noticed ms, beyond the $bound s bound"
    # The quiet server has said nothing for longer than the bound: its
    # kernel answers the probes, so its connection stands.
    sleep 3
    ! grep -aq 'Lost the connection' live.all || fail "the quiet live server's connection was dropped"
    stop_relay "$live" live.all
    kill "$live_pid" 2>/dev/null || true
    echo "ok: the quiet live server kept its connection for $(((noticed + 3000) / 1000)) s of silence"

    # The machine comes back with a new server on the same address. The
    # relay's attempts last its 1 s period, as long as the kernel waits to
    # send a SYN again: one given up just as its second SYN reaches the new
    # server leaves a completed connection the relay has closed ahead of the
    # one it uses, and the chunk went to it. The server sends to the newest.
    kill "$old_pid" 2>/dev/null || true
    wait "$old_pid" 2>/dev/null || true
    nft flush chain inet faults input
    start_cue_server 127.0.0.7 "$port" follow
    wait_in gone.all "Connected to 127.0.0.7:$port" 2 20
    printf 'from the new server\n' >c2
    cue_file c2
    wait_in gone.all "Queued $(samples_of c2) samples"
    sleep "$(awk -v s="$(samples_of c2)" 'BEGIN { printf "%.3f", s / 29400 + 0.3 }')"
    stop_relay "$gone" gone.all
    cat c1 c2 >both
    decode_raw gone.raw >decoded 2>/dev/null || fail "minimodem failed"
    same_file both decoded "what minimodem decoded is not the chunks of both servers"
    echo "ok: a vanished server noticed in $noticed ms; the new server's chunk played"
}

case_resolver() {
    # A name server on loopback that takes every query and never answers;
    # the program alone sees it as its resolver.
    coproc SWALLOW { exec python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.53", 53))
print("ready", flush=True)
s.settimeout(120)
n = 0
while True:
    try:
        s.recvfrom(512)
    except socket.timeout:
        break
    n += 1
    print(n, flush=True)
'; }
    PIDS+=("$SWALLOW_PID")
    local line=""
    read -r -t 10 line <&"${SWALLOW[0]}" || true
    [ "$line" = ready ] || fail "the silent name server did not start"
    # Two tries of two seconds: a lookup gives up after about 4 s, so a
    # run sees it fail and the next attempt look up again.
    printf 'nameserver 127.0.0.53\noptions timeout:2 attempts:2\n' >resolv.conf
    local worst_stop=0 stall=0 run
    for run in 1 2 3; do
        start_relay "relay.silent.test:9998" "silent$run" "$here/../support/with_etc.sh" resolv.conf resolv.conf
        wait_in "silent$run.all" 'Run(): Entering Loop...'
        case $run in
            1)
                # Over two lookups and the failure between them.
                measure_stall "$RELAY_PID" 10
                stall=$STALL_MS
                wait_in silent1.all 'ERROR, no name server answered the name lookup' 1 10
                wait_in silent1.all 'No connection to relay.silent.test:9998; retrying every 1 s' 1 10
                ;;
            2) sleep 0.5 ;;
            3) sleep 5 ;;
        esac
        stop_relay "$RELAY_PID" "silent$run.all"
        [ "$STOP_MS" -le "$worst_stop" ] || worst_stop=$STOP_MS
        echo "ok: run $run: SIGTERM during a lookup that is never answered ended the run in $STOP_MS ms"
    done
    # The start-up's lines stand as in any run up to the lookup, the rest
    # follows its end.
    grep -a -A1 '^ServerStart()' silent1.all | tr '\n' '|' | grep -q '^ServerStart()...|Loading TTF support...|' ||
        fail "the start-up waited for the lookup: $(grep -a -A1 '^ServerStart()' silent1.all | tr '\n' '|')"
    grep -aq '^Run(): Entering Loop...$' silent1.all
    sed -n '/^Run(): Entering Loop/,$p' silent1.all | grep -aq '^ERROR, no name server answered the name lookup$' ||
        fail "the lookup's failure was not told after it ended"
    local queries=0
    while read -r -t 1 line <&"${SWALLOW[0]}"; do queries=$line; done
    [ "$queries" -gt 0 ] || fail "the program never asked the name server"
    echo "figure: with a name server that never answers ($queries queries swallowed), the main loop's longest pass was $stall ms; SIGTERM's worst time $worst_stop ms"
}

# Local addresses of process $1's connects to port $2 still pending.
pending_of() {
    LC_ALL=C ss -Htnp state syn-sent "( dport = :$2 )" | grep -F "pid=$1," | awk '{ print $3 }'
}

# The relay for $1 (console $2) whose connect never completes: loop and
# SIGTERM responsive, the pending attempt replaced after its 2 s; then
# $3 (a command) lets the server answer, and the relay must connect.
check_pending() {
    local server=$1 name=$2 answer=$3 port=${1##*:}
    RECONNECT=2 start_relay "$server" "$name"
    local relay=$RELAY_PID
    wait_in "$name.all" 'Run(): Entering Loop...'
    # One SYN-SENT socket at a time, its local port new after the period.
    local first second
    sleep 0.5
    first=$(pending_of "$relay" "$port")
    measure_stall "$relay" 4
    second=$(pending_of "$relay" "$port")
    { [ "$(wc -l <<<"$first")" -eq 1 ] && [ "$(wc -l <<<"$second")" -eq 1 ] && [ -n "$first" ]; } ||
        fail "$name: not one pending connect at a time: [$first] [$second]"
    [ "$first" != "$second" ] || fail "$name: the pending connect $first was not replaced"
    wait_in "$name.all" "No connection to $server; retrying every 2 s"
    ! grep -aq "Connected to" "$name.all" || fail "$name: connected through a connect that cannot complete"
    echo "ok: $name: the pending connect was replaced after its period ($first, then $second); longest pass $STALL_MS ms"
    $answer
    wait_in "$name.all" "Connected to $server" 1 10
    stop_relay "$relay" "$name.all"
    echo "ok: $name: reached once the server answered; SIGTERM in $STOP_MS ms"
}

case_pending() {
    # A dropped SYN: nothing ever comes back.
    start_cue_server 127.0.0.8
    local port=$CUE_PORT
    nft add table inet faults
    nft add chain inet faults input '{ type filter hook input priority 0; }'
    nft add rule inet faults input ip daddr 127.0.0.8 tcp dport "$port" drop

    # A name whose first address never answers: the next one is tried
    # beside it, and the first to connect wins, long before the period.
    start_cue_server 127.0.0.10 "$port"
    printf '127.0.0.8 two.test\n127.0.0.10 two.test\n' >hosts.two
    RECONNECT=5 start_relay "two.test:$port" two "$here/../support/with_etc.sh" hosts.two hosts
    local two=$RELAY_PID started
    started=$(ms_now)
    wait_in two.all "Connected to two.test:$port" 1 4
    local took=$(($(ms_now) - started))
    [ -z "$(pending_of "$two" "$port")" ] || fail "the connect to the silent address was left pending"
    stop_relay "$two" two.all
    kill "$CUE_PID" 2>/dev/null || true
    echo "ok: a name whose first address never answers: connected through the second within $took ms of the start"

    # A name of 64 addresses, the first 63 dropping the SYN, with the user
    # unit's period of 5 s: each address has its quarter second in turn, and
    # the attempt is not begun again from the first before the last is
    # tried (it used to be, at 5 s, and the 21st and later were never tried).
    start_cue_server 127.0.2.64 "$port"
    nft add rule inet faults input ip daddr 127.0.2.1-127.0.2.63 tcp dport "$port" drop
    local i
    for i in $(seq 64); do printf '127.0.2.%d many.test\n' "$i"; done >hosts.many
    RECONNECT=5 start_relay "many.test:$port" many "$here/../support/with_etc.sh" hosts.many hosts
    local many=$RELAY_PID
    started=$(ms_now)
    wait_in many.all "Connected to many.test:$port" 1 40
    took=$(($(ms_now) - started))
    ! grep -a -q -F 'No connection to' many.all || fail "the attempt of 64 addresses was given up before its last"
    stop_relay "$many" many.all
    kill "$CUE_PID" 2>/dev/null || true
    echo "ok: 64 addresses, 63 dropping the SYN, reconnecting every 5 s: the 64th connected within $took ms of the start"
    echo "figure: the 64th address of a name reached in $took ms with TAVROLINE_RECONNECT=5"

    check_pending "127.0.0.8:$port" dropped-syn "nft flush chain inet faults input"

    # A full accept queue: the server listens but takes no one.
    port=$(free_port 127.0.0.9)
    coproc FULL { exec python3 -c '
import socket, sys
host, port = sys.argv[1], int(sys.argv[2])
server = socket.socket()
server.bind((host, port))
server.listen(0)
fillers = []
for _ in range(2):
    c = socket.socket()
    c.setblocking(False)
    c.connect_ex((host, port))
    fillers.append(c)
print("full", flush=True)
sys.stdin.readline()
server.settimeout(30)
while True:
    server.accept()
' 127.0.0.9 "$port"; }
    PIDS+=("$FULL_PID")
    local line=""
    read -r -t 10 line <&"${FULL[0]}" || true
    [ "$line" = full ] || fail "the server with a full queue did not start"
    FULL_IN=${FULL[1]}
    check_pending "127.0.0.9:$port" full-queue accept_all
}
accept_all() { echo go >&"$FULL_IN"; }

"case_$case_name"
echo "PASS: network faults: $case_name"
