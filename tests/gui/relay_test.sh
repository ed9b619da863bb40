#!/usr/bin/env bash
# The graphical mode relays what a server on 127.0.0.1:9998 sends: each chunk
# is logged and queued as it arrives and plays out of the audio device, where
# minimodem decodes it back; a chunk that arrives while another still plays
# replaces it. SIGTERM ends the run normally, and the whole console is exact.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
gui_test_start "$@"

gui_start "$program"

printf 'hi\n' >c1
printf 'a second chunk: %%s %%d [brackets] \\ and 100%%\n' >c2
repeat_text 'cut short by the next chunk; ' 200 >c3
printf 'and the last one\n' >c4

send_and_play c1
send_and_play c2
# c3 plays for 1.7 s; c4 comes about half a second into it.
cue c3
wait_log "Queued $(samples_of c3) samples"
wait_background "$BUSY"
sleep 0.5
send_and_play c4
stop_program

{
    gui_console_start
    printf 'Connected to 127.0.0.1:9998\n'
    active_events "$SDL_ACTIVE_AT_START"
    for c in c1 c2 c3 c4; do chunk_console "$c"; done
    gui_console_end
} >console.expected
connected_first err >err.ordered
same_file console.expected err.ordered "the console differs from the expected one"

decode_capture decoded
cat c1 c2 >head.expected
python3 - decoded head.expected c3 c4 <<'PY'
import sys
decoded, head, cut, tail = (open(p, "rb").read() for p in sys.argv[1:])
def fail(why):
    sys.exit("FAIL: decoded %r: %s" % (decoded, why))
if not decoded.startswith(head):
    fail("does not start with the first two chunks whole")
if not decoded.endswith(tail):
    fail("does not end with the last chunk whole")
middle = decoded[len(head):len(decoded) - len(tail)]
# The byte being sent when c4 took over may come out garbled: mark fills its
# remaining bits.
if not middle or not cut.startswith(middle[:-1]):
    fail("the replaced chunk's part %r is no start of it" % middle)
if len(middle) >= len(cut) - 10:
    fail("the replaced chunk played %d of its %d bytes" % (len(middle), len(cut)))
print("replaced chunk: %d of %d bytes played" % (len(middle), len(cut)))
PY
echo "PASS: four chunks relayed and decoded, the third replaced by the fourth; exact console"
