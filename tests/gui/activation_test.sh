#!/usr/bin/env bash
# Unmapping the window makes the application inactive: the audio pauses, and
# a chunk that arrives meanwhile is queued but not played; SDL's disk driver
# goes on writing silence. Mapping it again makes it active: "Welcome back!"
# in white at the status position, the audio resumes and the pending chunk
# plays whole and decodes.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
gui_test_start "$@"

# Waits up to $1 seconds for white pixels in the status area of the window.
wait_status_white() {
    for _ in $(seq $(($1 * 10))); do
        shot status.png
        colours_in status.png 200x16+8+8 | grep -q "^$WHITE " && return 0
        sleep 0.05
    done
    fail "no white status text after $1 s"
}

gui_start "$program"

xdotool windowunmap --sync "$WINDOW"
wait_log 'SDL_ACTIVEEVENT' $((SDL_ACTIVE_AT_START + SDL_ACTIVE_ON_UNMAP))
printf 'held back while paused\n' >pending
cue pending
wait_log "Queued $(samples_of pending) samples"
queued_at=$(stat -c %s out.raw)
sleep 0.6
mapped_at=$(stat -c %s out.raw)
xdotool windowmap --sync "$WINDOW"
wait_log 'SDL_ACTIVEEVENT' $((SDL_ACTIVE_AT_START + SDL_ACTIVE_ON_UNMAP + SDL_ACTIVE_ON_MAP))
wait_status_white 10
wait_played "$(samples_of pending)"
stop_program

{
    gui_console_start
    printf 'Connected to 127.0.0.1:9998\n'
    active_events $((SDL_ACTIVE_AT_START + SDL_ACTIVE_ON_UNMAP))
    chunk_console pending
    active_events "$SDL_ACTIVE_ON_MAP"
    gui_console_end
} >console.expected
connected_first err >err.ordered
same_file console.expected err.ordered "the console differs from the expected one"

# The file lags behind the driver by at most its stdio buffer; what it held
# from queueing to mapping is silence either way, and so is all before. (In
# samples at 29400 Hz: sdl12-compat's device writes 44100 Hz stereo.)
paused=$(((mapped_at - queued_at) / SDL_DISK_SAMPLE_BYTES))
[ "$paused" -ge 8820 ] || fail "only $paused samples written in the 0.6 s paused: the driver stopped"
read -r _ first length < <(sdl_signal_span out.raw)
[ "$first" -ge $((mapped_at / SDL_DISK_SAMPLE_BYTES - 4096)) ] ||
    fail "the pending chunk played from sample $first, before the window was mapped again (at about $((mapped_at / SDL_DISK_SAMPLE_BYTES)))"
expected=$(samples_of pending)
{ [ "$length" -ge $((expected - SDL_SPAN_SLACK)) ] && [ "$length" -le $((expected + SDL_SPAN_SLACK)) ]; } ||
    fail "$length samples of signal ($SDL_NAME), expected one whole transmission of $expected"
decode_capture decoded
same_file pending decoded "the audio does not decode to the pending chunk"
echo "PASS: paused for $paused samples of silence with the chunk pending; resumed and played it whole"
