#!/usr/bin/env bash
# TAVROLINE_QUEUE=1 where it meets the window's pause, reconnecting and the
# stop signals; the audio decoded with minimodem.
#  - The window unmapped (minimised) in the middle of a transmission: the one
#    playing plays to its end, nothing new starts while in the background,
#    and every byte decodes. (The device used to pause at once and resume
#    inside a byte: "L0000026\n" decoded as "L000\x82\x92\xb2\n".)
#  - With TAVROLINE_RECONNECT too, a burst larger than the queue's room: all
#    of it decodes in order, and no line says the connection was lost.
#  - The silence between two queued transmissions, measured in the audio: at
#    least the 20 ms gap less one device block (512 samples).
#  - SIGTERM twice within 20 ms (as GNU timeout sends it) is one quit:
#    status 0 and the usual shutdown.
#
#   queue_seams_test.sh PROGRAM [sdl12-compat]
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
gui_test_start "$@"

# Fails naming $2 unless the capture decodes to exactly the bytes of file $1.
decodes_to() {
    decode_capture decoded
    python3 - decoded "$1" "$2" <<'PY'
import sys
decoded, sent = (open(p, "rb").read() for p in sys.argv[1:3])
if decoded != sent:
    at = next((i for i, (a, b) in enumerate(zip(decoded, sent)) if a != b), min(len(decoded), len(sent)))
    sys.exit("FAIL: %s: the audio decodes to %d bytes, %d sent, first difference at byte %d: %r"
             % (sys.argv[3], len(decoded), len(sent), at, decoded[max(0, at - 20):at + 20]))
PY
}

# The silence between two transmissions, in samples at 29400 Hz: at least
# the 20 ms gap less the device's block, as the end of one and the start of
# the next fall anywhere in a block.
least_gap=$(((20 * 29400 / 1000) - 512))

# Checks the capture against the console's transmissions, naming $1: one
# stretch of signal for each, in order, each as long as that transmission
# (to within SDL_SPAN_SLACK where the device resamples), so that no silence
# fell inside one, and silences of at least least_gap between them. Inside
# a transmission the tone is never quiet for more than a sample or two.
check_spans() {
    sdl_capture_samples out.raw >samples
    LC_ALL=C grep -ao 'Queued [0-9]* samples' err.all | awk '{ print $2 }' >transmissions
    python3 - "$1" samples transmissions "$SDL_DISK_RATE" "$SDL_DISK_EXACT" "$SDL_SPAN_SLACK" "$least_gap" <<'PY'
import sys
label, samples, transmissions = sys.argv[1:4]
rate, exact, slack, least = int(sys.argv[4]), sys.argv[5] == "1", int(sys.argv[6]), int(sys.argv[7])
loud = (lambda v: v != 0) if exact else (lambda v: abs(v) > 8192)
scale = 29400 / rate
spans, gaps, first, last = [], [], None, None
for i, line in enumerate(open(samples)):
    if not loud(int(line)):
        continue
    if last is not None and (i - last) * scale > 48:
        spans.append((first, last))
        gaps.append((i - last - 1) * scale)
        first = None
    if first is None:
        first = i
    last = i
if first is not None:
    spans.append((first, last))
# A transmission's first sample is 0 (a tone starts at phase 0).
lengths = [(b - a + (2 if exact else 1)) * scale for a, b in spans]
wanted = [int(n) for n in open(transmissions)]
if len(lengths) != len(wanted) or any(abs(g - w) > slack for g, w in zip(lengths, wanted)):
    sys.exit("FAIL: %s: stretches of signal of %s samples, for transmissions of %s: a silence fell inside one"
             % (label, " ".join("%d" % n for n in lengths), " ".join(map(str, wanted))))
if gaps and min(gaps) < least:
    sys.exit("FAIL: %s: a silence of %d samples between two transmissions, less than %d" % (label, min(gaps), least))
print("ok: %s: %d transmissions whole in the audio; silences of %s samples (%s ms) between them, at least %d wanted"
      % (label, len(wanted), " ".join("%d" % g for g in gaps), " ".join("%.1f" % (g * 1000 / 29400) for g in gaps), least))
PY
}

# Numbered lines, so that a byte out of place shows where.
python3 -c 'import sys; sys.stdout.write("".join("L%07d\n" % i for i in range(1, 200))[:1025])' >flood

# The pause: unmapped 1.5 s into the second transmission (the first chunk,
# 256 bytes, plays alone: nothing played when it came; the second joins what
# came meanwhile, up to 517 bytes, fewer where a loaded machine's server was
# slower), mapped 6 s later. At 256 bytes or more it plays 2.1 s at least.
gui_start env TAVROLINE_QUEUE=1 "$program"
cue flood
wait_log "Queued" 2
second=$(LC_ALL=C grep -ao 'Queued [0-9]* samples' err.all | sed -n 2p | awk '{ print $2 }')
[ "$second" -ge "$(transmission_samples 256)" ] ||
    fail "the second transmission has $second samples, too short for the window to be unmapped inside it"
sleep 1.5
xdotool windowunmap --sync "$WINDOW"
wait_log 'SDL_ACTIVEEVENT' $((SDL_ACTIVE_AT_START + SDL_ACTIVE_ON_UNMAP))
started=$(count_log Queued)
sleep 6
[ "$(count_log Queued)" -eq "$started" ] ||
    fail "a transmission started in the background: $started before, $(count_log Queued) after 6 s"
xdotool windowmap --sync "$WINDOW"
wait_log 'SDL_ACTIVEEVENT' $((SDL_ACTIVE_AT_START + SDL_ACTIVE_ON_UNMAP + SDL_ACTIVE_ON_MAP))
wait_all_played 1025
stop_program
check_spans "unmapped mid-transmission"
decodes_to flood "unmapped mid-transmission"
echo "ok: unmapped 1.5 s into a transmission for 6 s: it played to its end, $started transmissions started before the map, all 1025 bytes decode"

# A burst larger than the queue's room, reconnecting on.
python3 -c 'import sys; sys.stdout.write("".join("burst %04d\n" % i for i in range(1, 200))[:1500])' >burst
gui_start env TAVROLINE_QUEUE=1 TAVROLINE_RECONNECT=1 "$program"
wait_log "Connected to 127.0.0.1:9998"
cue burst
wait_all_played 1500
[ "$(count_log 'Lost the connection')" -eq 0 ] || fail "a burst of 1500 bytes: $(grep -a 'Lost the connection' err.all | head -n 1)"
# One request, however often it is delivered: the second 20 ms after the
# first, so that the two are not merged into one before they are taken.
stop_program_twice
echo "ok: SIGTERM twice within 20 ms: status 0 and the usual shutdown"
decodes_to burst "a burst larger than the queue's room"
echo "ok: a burst of 1500 bytes with reconnecting on: all decode in order, no loss line"

check_spans "a burst larger than the queue's room"
echo "PASS ($SDL_NAME): the queue mode's pause, a burst with reconnecting, its gaps and a doubled SIGTERM"
