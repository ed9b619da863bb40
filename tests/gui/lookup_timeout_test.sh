#!/usr/bin/env bash
# A name lookup that no name server answers is reported as such, not as
# "ERROR, no such host", the line of a name that does not exist: a retry or
# another name server may well find it. The program sees a private
# /etc/resolv.conf naming a name server on loopback that never answers, or
# one that answers at once that there is no such name; either way the
# graphical mode goes on, and SIGTERM ends it normally.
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
    for _ in $(seq $((READY_S * 20))); do
        grep -aq '^ERROR' err && break
        sleep 0.05
    done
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
