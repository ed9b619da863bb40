#!/usr/bin/env bash
# What TAVROLINE_QUEUE=1 delivers against a server that writes as fast as
# the socket takes it: the relay runs headless (SDL's dummy video, the disk
# audio device at real time) for SECONDS (default 60) and prints
#   - the bytes per second heard, from the capture's own clock (its
#     samples), against the signal's ceiling of 122.5 bytes/s,
#   - the silence between two transmissions (shortest, median, longest),
#   - how far the server got (what its kernel took) against what played:
#     the rest waited in the socket buffers, held back by TCP,
#   - the relay's resident memory at the start and the end, and its CPU share,
# and checks that minimodem decodes the capture to the server's stream.
# Benchmark figures for docs/performance.md, not a test: they depend on the
# machine.
#
#   bench/queue.sh PROGRAM [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
seconds=${2:-60}
. "$here/../tests/support/lib.sh"
sdl_use "$program"
work=$(mktemp -d)
server_pid="" pid=""
trap 'kill $pid $server_pid 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

# One client; numbered lines, sent as fast as the socket takes them, until
# the relay closes. Prints "ready PORT", and at the end how many bytes its
# kernel took into sent.bin.
python3 - >server.out <<'PY' &
import socket
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print("ready", listener.getsockname()[1], flush=True)
listener.settimeout(30)
conn, _ = listener.accept()
stream = b"".join(b"line %06d of the flood\n" % i for i in range(200000))
sent = 0
with open("sent.bin", "wb") as out:
    try:
        while sent < len(stream):
            n = conn.send(stream[sent:sent + 4096])
            out.write(stream[sent:sent + n])
            out.flush()
            sent += n
    except OSError:
        pass
PY
server_pid=$!
for _ in $(seq 100); do
    [ -s server.out ] && break
    sleep 0.05
done
read -r ready port <server.out
[ "$ready" = ready ] || fail "the server did not start"

TAVROLINE_SERVER=127.0.0.1:$port TAVROLINE_QUEUE=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$PWD/out.raw" SDL_DISKAUDIODELAY=$SDL_DISK_DELAY "$program" 2>err.all &
pid=$!
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
sleep 5
rss_start=$(rss_kib)
ticks_start=$(ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
rss_end=$(rss_kib)
ticks_end=$(ticks)
end_ns=$(date +%s%N)
server_took=$(stat -c %s sent.bin)
kill -TERM "$pid"
wait "$pid" || fail "the relay ended with status $?"
pid=""

decode_raw out.raw >decoded.bin 2>minimodem.err || fail "minimodem failed: $(head -c 300 minimodem.err)"
python3 - out.raw decoded.bin sent.bin "$SDL_DISK_RATE" "$SDL_DISK_CHANNELS" <<'PY'
import array, statistics, sys
raw, decoded, sent = (open(p, "rb").read() for p in sys.argv[1:4])
rate, channels = int(sys.argv[4]), int(sys.argv[5])
samples = array.array("h")
samples.frombytes(raw[:len(raw) // 2 * 2])
samples = samples[0::channels]
# The signal crosses zero every few samples; silence is a run of at least a
# bit cell (24 samples at 29400 Hz) of next to nothing.
quiet = max(1, 24 * rate // 29400)
segments, start, still = [], None, 0
for i, x in enumerate(samples):
    if abs(x) > 64:
        if start is None:
            start = i
        still = 0
    elif start is not None:
        still += 1
        if still >= quiet:
            segments.append((start, i - still + 1))
            start, still = None, 0
if start is not None:
    segments.append((start, len(samples)))
# Bytes per second from the start of the first transmission to the start of
# the last (which SIGTERM may have cut): each one's gap counted once.
whole = segments[:-1]
if len(whole) < 2:
    sys.exit("FAIL: only %d whole transmissions heard; run for longer" % len(whole))
gaps = [(b[0] - a[1]) * 1000.0 / rate for a, b in zip(segments, segments[1:])]
played = sum(round(((e - s) * 29400 / rate - 1320) / 240) for s, e in whole)
span = (segments[-1][0] - segments[0][0]) / rate
at = next((i for i, (a, b) in enumerate(zip(decoded, sent)) if a != b), min(len(decoded), len(sent)))
print("heard: %d bytes decoded, the first %d as sent (the rest: the transmission SIGTERM cut)" % (len(decoded), at))
print("delivered: %.1f bytes/s over %.1f s, %d whole transmissions of %s bytes: %.1f%% of the 122.5 bytes/s ceiling"
      % (played / span, span, len(whole), "/".join(sorted({str(round(((e - s) * 29400 / rate - 1320) / 240)) for s, e in whole})),
         100 * played / span / 122.5))
print("silence between transmissions: shortest %.1f ms, median %.1f ms, longest %.1f ms"
      % (min(gaps), statistics.median(gaps), max(gaps)))
PY
wall=$(awk -v a="$start_ns" -v b="$end_ns" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
received=$({ LC_ALL=C grep -ao 'ServerUpdate(): Received [0-9]* bytes' err.all || true; } | awk '{ n += $3 } END { print n + 0 }')
echo "server: its kernel took $server_took bytes; the relay had received $received; the rest waited in the socket buffers"
echo "memory: VmRSS $rss_start kB after 5 s, $rss_end kB after $seconds s more"
awk -v d=$((ticks_end - ticks_start)) -v hz="$(getconf CLK_TCK)" -v s="$wall" \
    'BEGIN { printf "cpu: %.2f%% of a core over %s s (all threads)\n", 100 * d / hz / s, s }'
echo "($SDL_NAME, $(. /etc/os-release && echo "$PRETTY_NAME"), $(nproc) cores)"
