#!/usr/bin/env bash
# A name lookup that no name server answers is reported as such, not as
# "ERROR, no such host", the line of a name that does not exist: a retry or
# another name server may well find it. The program sees a private
# /etc/resolv.conf naming a name server on loopback that never answers, or
# one that answers at once that there is no such name; either way the
# graphical mode goes on, and SIGTERM ends it normally. While the lookup
# waits for the silent one, its thread takes no stop signal: every thread
# but the main one has SIGINT and SIGTERM blocked.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
program=$1
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    skip "a private /etc/resolv.conf takes a mount namespace, which only root can make (run the tests as root, as CI does)"
fi
PID="" DNS_PID=""
trap '[ -z "$PID" ] || kill -KILL "$PID" 2>/dev/null || true; [ -z "$DNS_PID" ] || kill -TERM "$DNS_PID" 2>/dev/null || true' EXIT

# An address of its own on loopback, so that a run beside this one differs.
address=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).53

# Fails naming $2 where a thread of process $1 other than its first leaves
# unblocked a stop signal that the first blocks (SIGINT or SIGTERM: a
# caller's ignored one is not taken at all); the thread that takes them, in
# sigwait, has them unblocked while it waits. True when one of them has
# every signal blocked (SIGUSR1 too, which no library thread blocks): the
# lookup's. The waiting thread is known by its wait, looked at before and
# after its mask (it comes and goes every 50 ms, and a busy machine can put
# the mask's reading inside a wait that the look before missed), and is
# passed over from then on (SIGWAITERS).
SIGWAITERS=" "
lookup_thread_seen() {
    local task tid blocked wanted seen=1
    wanted=$(awk '$1 == "SigBlk:" { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$wanted" ] || return 1
    wanted=$((16#$wanted & 0x4002))
    for task in /proc/"$1"/task/*; do
        tid=${task##*/}
        [ "$tid" != "$1" ] || continue
        case $SIGWAITERS in *" $tid "*) continue ;; esac
        [ "$(cat "$task/wchan" 2>/dev/null)" != do_sigtimedwait ] || { SIGWAITERS+="$tid "; continue; }
        blocked=$(awk '$1 == "SigBlk:" { print $2 }' "$task/status" 2>/dev/null) || continue
        [ "$(cat "$task/wchan" 2>/dev/null)" != do_sigtimedwait ] || { SIGWAITERS+="$tid "; continue; }
        [ -n "$blocked" ] || continue
        (((16#$blocked & wanted) == wanted)) || fail "$2: thread $tid takes a stop signal (blocked: $blocked)"
        (((16#$blocked & 0x200) == 0)) || seen=0
    done
    return $seen
}

# "LABEL|NAME SERVER KIND|RESOLVER'S WAIT (s)|LINE": the one that answers is
# given time to, as a busy machine may take more than a second to.
cases=("a name server that never answers|udp|1|ERROR, no name server answered the name lookup"
    "a name server that knows no such name|udp-nx|10|ERROR, no such host")
for c in "${cases[@]}"; do
    IFS='|' read -r label kind wait line <<<"$c"
    printf 'nameserver %s\noptions timeout:%d attempts:1\n' "$address" "$wait" >resolv.test
    python3 "$here/../reliability/silent_server.py" "$kind" "$address" >dns.out &
    DNS_PID=$!
    listening_on dns.out >/dev/null || fail "$label: the name server did not start"
    rm -f out.raw err
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PWD/out.raw" \
        TAVROLINE_SERVER=relay.tavroline.test:9 "$here/../support/with_etc.sh" resolv.test resolv.conf "$program" 2>err &
    PID=$!
    seen=no
    for _ in $(seq $((READY_S * 20))); do
        grep -aq '^ERROR' err && break
        ! lookup_thread_seen "$PID" "$label" || seen=yes
        sleep 0.05
    done
    [ "$kind" != udp ] || [ "$seen" = yes ] || fail "$label: the lookup's thread was never seen while the name server kept silent"
    kill -TERM "$PID"
    status=0
    wait "$PID" || status=$?
    PID=""
    kill -TERM "$DNS_PID"
    wait "$DNS_PID" || true
    DNS_PID=""
    [ "$(grep -a '^ERROR' err || true)" = "$line" ] || fail "$label: the lookup's line is [$(grep -a '^ERROR' err || true)], expected [$line]"
    [ "$status" -eq 0 ] || fail "$label: exit status $status after SIGTERM, expected 0: $(tail -n 2 err | tr '\n' '|')"
    echo "ok: $label: $line"
done
echo "PASS: a lookup that timed out says so"
