#!/usr/bin/env bash
# Soak: the program in its graphical mode on a private X server, fed random
# bytes as fast as it takes them by a local server that then disconnects and
# is gone. Every chunk must be logged and queued, the process must neither
# crash nor grow, and it must still quit cleanly on SIGTERM.
#
#   soak.sh PROGRAM [SECONDS]   (default 60)
# Resident memory is taken after the first minute (after the first quarter of
# a run shorter than two minutes) and again at the end; they must lie within
# 1 MiB of each other. SOAK_CHECK_RSS=0 only reports them: a sanitizer's
# allocator keeps freed memory in quarantine, so there the figure means nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
. "$here/lib.sh"

program=$1
seconds=${2:-60}
[ "$seconds" -ge 8 ] || fail "a soak needs at least 8 seconds"
if [ "$seconds" -ge 120 ]; then settle=60; else settle=$((seconds / 4)); fi

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

link_font

start_xvfb
rm -f sent.bin err.bin
coproc SERVER { exec python3 "$here/stream_server.py" "$seconds" sent.bin; }
# shellcheck disable=SC2153 # set by coproc SERVER
server_pid=$SERVER_PID
read -r -t 10 ready <&"${SERVER[0]}" || fail "the server did not start"
[ "$ready" = ready ] || fail "the server said '$ready'"

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null SDL_DISKAUDIODELAY=$SDL_DISK_DELAY "$program" 2>err.bin &
pid=$!
trap 'kill "$pid" "$server_pid" "$XVFB_PID" 2>/dev/null || true' EXIT

alive() { kill -0 "$pid" 2>/dev/null || fail "the program died (see err.bin)"; }

elapsed=0
while [ "$elapsed" -lt "$settle" ]; do sleep 1; elapsed=$((elapsed + 1)); alive; done
rss_start=$(rss_kib "$pid")

# The server ends by itself after SECONDS; its exit is the disconnect.
while kill -0 "$server_pid" 2>/dev/null; do sleep 1; alive; done
wait "$server_pid" 2>/dev/null || fail "the server failed"

# What was still in flight drains at the program's pace, 256 bytes a pass.
sent=$(stat -c %s sent.bin)
[ "$sent" -gt 0 ] || fail "the server sent nothing"
for _ in $(seq 120); do
    [ "$(received_bytes err.bin)" -ge "$sent" ] && break
    sleep 0.5
    alive
done
sleep 1  # a few passes more after the close: they must be silent and harmless
alive
rss_end=$(rss_kib "$pid")

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
ends_with err.bin "$GUI_END" ||
    fail "the console does not end normally: $(tail -c 120 err.bin | tr -c '[:print:]\n' '?')"

summary=$(python3 "$here/check_received.py" err.bin sent.bin) || exit 1
growth=$((rss_end - rss_start))
echo "soak ${seconds}s: $summary; VmRSS ${rss_start} kB after ${settle}s, ${rss_end} kB at the end (${growth} kB)"
[ "${SOAK_CHECK_RSS:-1}" = 0 ] || [ "$growth" -le 1024 ] || fail "resident memory grew by $growth kB"
