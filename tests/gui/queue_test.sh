#!/usr/bin/env bash
# TAVROLINE_QUEUE=1: a server that writes 2,000 bytes at once, in pieces of 1
# to 300 bytes, is decoded whole and in order from the audio. The relay never
# holds more than one transmission's bytes beyond the one playing (the rest
# waits in the kernel's socket buffer), its memory stays put, and SIGTERM
# ends it at once while bytes still wait. Unset, the same server's
# transmissions replace each other, as they always have.
#
#   queue_test.sh PROGRAM [sdl12-compat]
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
gui_test_start "$@"

for value in 2 yes "" " 1" 01; do
    check_bad_setting "$program" TAVROLINE_QUEUE "$value" \
        "$(printf 'tavroline: TAVROLINE_QUEUE="%s" is not 0 or 1' "$(shown_value "$value")")"
done
echo "ok: values but 0 and 1 end with status 1 and one line"

# Numbered lines, so that a byte out of place shows where.
python3 -c 'import sys; sys.stdout.write("".join("line %03d of the queue\n" % i for i in range(1, 200))[:2000])' >flood
python3 -c 'import sys; sys.stdout.write("".join("second %03d\n" % i for i in range(1, 300))[:2000])' >second

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$PROGRAM_PID/status"; }

# Bytes the relay has received so far.
received_bytes() {
    { LC_ALL=C grep -ao 'ServerUpdate(): Received [0-9]* bytes' err.all || true; } | awk '{ n += $3 } END { print n + 0 }'
}
gui_start env TAVROLINE_QUEUE=1 "$program"
rss_start=$(rss_kib)
cue flood pieces
wait_all_played 2000
rss_end=$(rss_kib)
cue second pieces
wait_log "Queued" "$(($(count_log Queued) + 1))"
# Bytes still wait. The pass that handles the quit request may still log
# a chunk, after the request's own line.
waiting=$(($(stat -c %s second) - $(received_bytes) + 2000))
term_ns=$(date +%s%N)
kill -TERM "$PROGRAM_PID"
status=0
wait "$PROGRAM_PID" || status=$?
term_ms=$((($(date +%s%N) - term_ns) / 1000000))
PROGRAM_PID=""
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
sdl_without_notices err.all err
grep -aq '^SDL_QUIT received, exiting loop\.\.\.$' err || fail "the quit request was not handled"
gui_console_end | sed 1d >end.expected
[ "$(tail -c "$(wc -c <end.expected)" err)" = "$(cat end.expected)" ] ||
    fail "the console does not end with the shutdown: $(tail -n 4 err | tr '\n' '|')"
[ "$waiting" -gt 0 ] || fail "nothing waited in the socket when SIGTERM came"
echo "ok: SIGTERM with $waiting bytes still in the socket ended the relay normally, in $term_ms ms"

python3 - err flood second <<'PY'
import re, sys
log, flood, second = (open(p, "rb").read() for p in sys.argv[1:])
def fail(why):
    sys.exit("FAIL: " + why)
# The chunks and transmissions in the order the console has them.
events = re.finditer(rb"ServerUpdate\(\): Received (\d+) bytes: \[|Queued (\d+) samples\n", log)
received, pending, longest, lengths, at = b"", 0, 0, [], 0
for m in events:
    if m.start() < at:
        continue
    if m.group(1):
        n = int(m.group(1))
        received += log[m.end():m.end() + n]
        if log[m.end() + n:m.end() + n + 2] != b"]\n":
            fail("chunk of %d bytes not logged whole" % n)
        at = m.end() + n + 2
        pending += n
        longest = max(longest, pending)
    else:
        n = (int(m.group(2)) - 1320) // 240
        lengths.append(n)
        pending -= n
        if pending < 0:
            fail("a transmission of %d bytes holds more than was received" % n)
if not received.startswith(flood) or not (flood + second).startswith(received):
    fail("the chunks logged are not the server's bytes in order")
if longest > 517:
    fail("the relay held %d received bytes not yet playing, more than one transmission" % longest)
if max(lengths) > 517:
    fail("a transmission of %d bytes" % max(lengths))
print("ok: %d chunks logged in order; transmissions of %s bytes; at most %d bytes held back"
      % (log.count(b"ServerUpdate(): Received"), " ".join(map(str, lengths)), longest))
PY

decode_capture decoded
python3 - decoded flood <<'PY'
import sys
decoded, flood = (open(p, "rb").read() for p in sys.argv[1:])
if not decoded.startswith(flood):
    at = next((i for i, (a, b) in enumerate(zip(decoded, flood)) if a != b), min(len(decoded), len(flood)))
    sys.exit("FAIL: the audio decodes to %d bytes that differ from the 2000 sent at byte %d: %r"
             % (len(decoded), at, decoded[max(0, at - 20):at + 20]))
PY
echo "ok: the 2000 bytes decode whole and in order from the audio"
[ "${SOAK_CHECK_RSS:-1}" = 0 ] || [ $((rss_end - rss_start)) -le 1024 ] ||
    fail "resident memory grew from $rss_start to $rss_end kB"
echo "ok: VmRSS $rss_start kB before, $rss_end kB after"

# Unset: every chunk a transmission of its own, which the next replaces.
start_server
start_program "$program"
wait_shown
cue flood pieces
wait_log "ServerUpdate(): Received" 1
for _ in $(seq $((READY_S * 50))); do
    [ "$(received_bytes)" -ge 2000 ] && break
    sleep 0.02
done
[ "$(received_bytes)" -eq 2000 ] || fail "unset: $(received_bytes) of 2000 bytes received"
wait_played "$(LC_ALL=C grep -ao 'Queued [0-9]* samples' err.all | tail -n 1 | awk '{ print $2 }')"
stop_program
[ "$(count_log 'ServerUpdate(): Received')" -eq "$(count_log 'Queued')" ] ||
    fail "unset: $(count_log 'ServerUpdate(): Received') chunks, $(count_log Queued) transmissions"
decode_capture decoded
python3 - decoded flood <<'PY'
import sys
decoded, flood = (open(p, "rb").read() for p in sys.argv[1:])
if len(decoded) >= len(flood) // 2:
    sys.exit("FAIL: unset, %d of the 2000 bytes played: nothing was replaced" % len(decoded))
print("ok: unset, every chunk its own transmission; %d of the 2000 bytes played, the rest replaced" % len(decoded))
PY
echo "PASS ($SDL_NAME): TAVROLINE_QUEUE=1 plays 2000 bytes whole from pieces of 1 to 300; unset, they replace each other"
