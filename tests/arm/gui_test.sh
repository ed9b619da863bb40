#!/usr/bin/env bash
# The graphical mode built for ARM, on SDL's dummy video driver, relays a
# chunk from a server on 127.0.0.1:9998 as the native build does: it logs
# and queues it, the signal it plays is the native one sample for sample and
# decodes to the chunk, the console is the same, and SIGTERM ends it cleanly.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/../cli/cli.sh"
. "$here/../gui/gui.sh"
. "$here/arm.sh"
trap gui_cleanup EXIT

use_font
# Every byte value, 0 too, in one chunk of 256: the most one poll takes.
python3 -c "import sys; sys.stdout.buffer.write(bytes(range(256)))" >chunk
samples=$(samples_of chunk)

# Does out.raw hold the whole transmission and a block of the silence after it?
played_whole() {
    local total start length
    [ -s out.raw ] || return 1
    read -r total start length < <(sdl_signal_span out.raw)
    [ "$start" -ge 0 ] && [ "$length" -ge $((samples - SDL_SPAN_SLACK)) ] && [ "$total" -ge $((start + length + 512)) ]
}

# relay NAME COMMAND...: the graphical mode run by COMMAND gets the chunk,
# plays it whole and is asked to quit; leaves NAME.raw (the audio) and
# NAME.err (the console without SDL's own lines).
relay() {
    local name=$1
    shift
    start_server
    rm -f out.raw err.all
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PWD/out.raw" SDL_DISKAUDIODELAY=$SDL_DISK_DELAY \
        "$@" 2>err.all &
    PROGRAM_PID=$!
    wait_log 'Run(): Entering Loop...'
    cue chunk
    wait_log "Queued $samples samples"
    # The disk driver writes the transmission out at about its playing time,
    # however long qemu takes to fill it.
    wait_until $((2 * READY_S)) played_whole ||
        fail "$name: the capture does not hold the whole transmission: $(sdl_signal_span out.raw)"
    stop_program
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=""
    mv out.raw "$name.raw"
    mv err "$name.err"
}

relay native "$REFERENCE"
relay arm "$QEMU" -L "$SYSROOT" "$ARM_PROGRAM"

grep -aqF "ServerUpdate(): Received 256 bytes: [" arm.err || fail "the chunk was not logged as received"
grep -aqx "Queued $samples samples" arm.err || fail "the chunk was not queued"
same_file native.err arm.err "the ARM console differs from the native one"
check_signal native.raw 256 "native"
signal_of native.raw 256 >native.signal
check_signal arm.raw 256 "ARM"
signal_of arm.raw 256 >arm.signal
same_signal "the chunk"
check_decodes_to arm.raw chunk "the chunk played on ARM"
echo "PASS: the graphical mode on ARM relayed 256 bytes, $samples samples as natively, and quit cleanly"
