#!/usr/bin/env bash
# Soak of the reconnecting relay (headless, as the user unit runs it) against
# a server that flaps: every connection ends another way, resets right after
# the last send among them (see flapping_server.py). Not a chunk may be
# lost: what the console logs and queues is the server's stream, in order,
# whole. Descriptors and resident memory stay flat, and SIGTERM still ends
# the run cleanly.
#
#   flapping.sh PROGRAM [SECONDS] [queue]   (default 30)
# Prints "figure: ..." with the chunks sent and lost. With "queue" the relay
# runs with TAVROLINE_QUEUE=1 and its audio is captured and decoded: every
# byte sent must also be heard, in order, none cut by the next.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
. "$here/lib.sh"
program=$1
seconds=${2:-30}
queue=${3:-}
[ "$seconds" -ge 15 ] || fail "a flapping soak needs at least 15 seconds"
[ -z "$queue" ] || [ "$queue" = queue ] || fail "the third argument is 'queue' or nothing"
audio=/dev/null queue_setting=0 delay=17
if [ -n "$queue" ]; then
    # Heard at the pace of a real device, whichever SDL 1.2 runs.
    audio=$PWD/audio.raw queue_setting=1 delay=$SDL_DISK_DELAY
fi

host=127.0.0.4
port=$(python3 -c "import socket; s = socket.socket(); s.bind(('$host', 0)); print(s.getsockname()[1])")
rm -f sent.bin err.bin server.out
python3 "$here/flapping_server.py" "$host" "$port" "$seconds" sent.bin >server.out &
server_pid=$!
for _ in $(seq 200); do
    [ -s server.out ] && break
    sleep 0.05
done
[ "$(head -n 1 server.out)" = ready ] || fail "the server did not start: $(cat server.out)"

# Resident memory under AddressSanitizer also holds two pools of its own
# that fill as the run goes on, so they are made small and their fill
# allowed for. Its fake stack (for use after return) takes each frame of a
# size class in turn from 1 MiB a class by default before it reuses one: the
# main loop's passes walked 750 kB of it in 18 s (GCC 16, where it is on by
# default); at the smallest size, 64 KiB a class, it is full within the
# first seconds. Its quarantine keeps freed blocks from reuse for 256 MiB by
# default: SDL 3 allocates and frees 1 KiB each time the status text is
# blitted, 550 kB in 18 s; cut to 1 MiB (and its shadow) it is allowed for.
# Use after free and after return are still caught, within those pools.
rss_limit=1024
if ldd "$program" | grep -q 'libasan'; then
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_uar_stack_size_log=16:quarantine_size_mb=1:thread_local_quarantine_size_kb=64"
    export ASAN_OPTIONS
    rss_limit=$((1024 + 1024 + 1024 / 8))
fi

rm -f audio.raw
TAVROLINE_SERVER=$host:$port TAVROLINE_RECONNECT=1 TAVROLINE_QUEUE=$queue_setting SDL_VIDEODRIVER=dummy \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$audio" SDL_DISKAUDIODELAY=$delay "$program" 2>err.bin &
pid=$!
trap 'kill "$pid" "$server_pid" 2>/dev/null || true' EXIT

alive() { kill -0 "$pid" 2>/dev/null || fail "the program died (see err.bin)"; }
# Descriptors that are not sockets, and the relay's own sockets (at most the
# one connection): neither netlink nor unix ones, for SDL 2 beneath
# sdl12-compat keeps udev's netlink socket open for the whole run.
non_sockets() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 -printf '%l\n' | grep -vc '^socket:' || true; }
relay_sockets() {
    find "/proc/$1/fd" -mindepth 1 -maxdepth 1 -printf '%l\n' | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p' |
        awk -v pid="$1" '
            BEGIN {
                while ((getline line < ("/proc/" pid "/net/netlink")) > 0) { split(line, f); other[f[10]] = 1 }
                while ((getline line < ("/proc/" pid "/net/unix")) > 0) { split(line, f); other[f[7]] = 1 }
            }
            !($1 in other) { n++ }
            END { print n + 0 }'
}
# Each the least of five looks 50 ms apart. One look may meet a socket that
# lives only for a moment, as one run saw ("sockets 1, then 2"); a
# descriptor that leaks stays in every look.
least_of_five() {
    local n least=""
    for _ in 1 2 3 4 5; do
        n=$("$1" "$2")
        { [ -n "$least" ] && [ "$least" -le "$n" ]; } || least=$n
        sleep 0.05
    done
    echo "$least"
}
fds() { least_of_five non_sockets "$1"; }
sockets() { least_of_five relay_sockets "$1"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# After a first round of every mode.
sleep 12
alive
fds_start=$(fds "$pid")
sockets_start=$(sockets "$pid")
rss_start=$(rss_kib "$pid")

while kill -0 "$server_pid" 2>/dev/null; do sleep 0.5; alive; done
wait "$server_pid" 2>/dev/null || fail "the server failed: $(tail -n 1 server.out)"
summary=$(tail -n 1 server.out)
[[ $summary == chunks\ * ]] || fail "the server said '$summary'"

sent=$(stat -c %s sent.bin)
wait_received err.bin "$sent" 40 0.25
if [ -n "$queue" ]; then
    # The backlog plays out: at most the queue and one transmission.
    for _ in $(seq 100); do
        [ "$(queued_bytes err.bin)" -ge "$sent" ] && break
        sleep 0.2
    done
    sleep 6
fi
sleep 2  # the last loss and a few attempts more against no server
alive
fds_end=$(fds "$pid")
sockets_end=$(sockets "$pid")
rss_end=$(rss_kib "$pid")

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
ends_with err.bin "$GUI_END" || fail "the console does not end normally: $(tail -n 2 err.bin | tr '\n' '|')"

# Chunks lost: every "chunk N MODE" line the server sent must stand in what
# the relay received, put back together.
lost=$(python3 - err.bin sent.bin <<'PY'
import re, sys
log, sent = (open(p, "rb").read() for p in sys.argv[1:])
# Each chunk's n bytes follow its line's bracket (none of them is a zero byte).
stream = b"".join(log[m.end():m.end() + int(m.group(1))] for m in re.finditer(rb"ServerUpdate\(\): Received (\d+) bytes: \[", log))
lines = sorted(set(re.findall(rb"chunk \d+ [a-z-]+\n", sent)))
lost = [l.split()[2].decode() for l in lines if l not in stream]
print(len(lost), " ".join("%s=%d" % (m, lost.count(m)) for m in sorted(set(lost))))
PY
)
read -r lost_count lost_modes <<<"$lost"
echo "figure: flapping soak ${seconds}s: $summary; chunks lost: $lost_count ${lost_modes:+($lost_modes)}"
[ "$lost_count" -eq 0 ] || fail "$lost_count chunks lost: $lost_modes"
if [ -z "$queue" ]; then
    result=$(python3 "$here/check_received.py" err.bin sent.bin) || exit 1
else
    # Received in order and whole, then heard so.
    result=$(python3 - err.bin sent.bin <<'PY'
import re, sys
log, sent = (open(p, "rb").read() for p in sys.argv[1:])
chunks = [log[m.end():m.end() + int(m.group(1))] for m in re.finditer(rb"ServerUpdate\(\): Received (\d+) bytes: \[", log)]
if b"".join(chunks) != sent:
    sys.exit("FAIL: the chunks received are not the %d bytes sent, in order" % len(sent))
print("%d chunks, %d bytes" % (len(chunks), len(sent)))
PY
) || exit 1
    decode_raw audio.raw >decoded.bin 2>minimodem.err || fail "minimodem failed: $(head -c 300 minimodem.err)"
    heard=$(python3 - decoded.bin sent.bin <<'PY'
import sys
decoded, sent = (open(p, "rb").read() for p in sys.argv[1:])
at = next((i for i, (a, b) in enumerate(zip(decoded, sent)) if a != b), min(len(decoded), len(sent)))
print(len(sent) - at if decoded != sent else 0, at, len(decoded))
PY
)
    read -r unheard first_wrong decoded_bytes <<<"$heard"
    transmissions=$(grep -ac '^Queued [0-9]* samples$' err.bin || true)
    echo "figure: flapping soak ${seconds}s with TAVROLINE_QUEUE=1: $transmissions transmissions; $decoded_bytes bytes decoded from the audio; bytes not heard as sent: $unheard"
    [ "$unheard" -eq 0 ] || fail "the audio decodes to $decoded_bytes bytes, unlike the $sent sent from byte $first_wrong on"
    result="$result (heard so from the audio too)"
fi
# One line per change: per loss, not per attempt.
losses=$(grep -ac -e '^Lost the connection to' -e '^No connection to' err.bin || true)
ups=$(grep -ac '^Connected to' err.bin || true)
[ "$losses" -le $((ups + 2)) ] || fail "$losses loss lines for $ups connections"
echo "ok: $result in order and whole; $ups connections; descriptors $fds_start then $fds_end and sockets $sockets_start then $sockets_end; VmRSS $rss_start then $rss_end kB"
[ "$fds_end" -eq "$fds_start" ] || fail "descriptors went from $fds_start to $fds_end"
# With no server left every attempt is refused at once: between them no
# socket stays open.
[ "$sockets_start" -le 1 ] || fail "$sockets_start sockets open while the server flapped"
[ "$sockets_end" -eq 0 ] || fail "$sockets_end sockets left open with no server to connect to"
[ "${SOAK_CHECK_RSS:-1}" = 0 ] || [ $((rss_end - rss_start)) -le "$rss_limit" ] ||
    fail "resident memory grew by $((rss_end - rss_start)) kB (at most $rss_limit kB)"
echo "PASS: flapping server: nothing lost"
