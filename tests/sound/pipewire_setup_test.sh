#!/usr/bin/env bash
# The private PipeWire itself, before any test trusts it: its null sink is the
# default, and a tone played into it with pw-play comes back from its monitor
# whole, in one piece and at its length. The tone is padded with silence:
# pw-play may end before the last few ms of a file have played.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/sound.sh"
start_sound_server pipewire

# 0.5 s of the mark tone at full scale: 14700 samples at 29400 Hz.
sox -n -r 29400 -e signed -b 16 -c 1 tone.wav synth 0.5 sine 7350 vol 0.99 pad 0.2 0.2
start_recording rec.raw
pw-play tone.wav 2>play.err || fail "pw-play failed: $(head -c 300 play.err)"
stop_recording
python3 "$SOUND_HERE/analyse.py" rec.raw >rec.spans || fail "the recording could not be read"
read -r count < <(wc -l <rec.spans)
[ "$count" -eq 1 ] || fail "$count tones recorded, expected 1: $(tr '\n' '|' <rec.spans)"
read -r _ length quiet <rec.spans
if [ "$length" -lt 14688 ] || [ "$length" -gt 14712 ]; then
    fail "the tone came back as $length samples, expected 14700"
fi
[ "$quiet" -le 6 ] || fail "a dropout of $quiet samples inside the tone"
echo "PASS: PipeWire $(pipewire --version | sed -n 's/^Linked with libpipewire //p'), the null sink the default, a tone back whole from its monitor"
