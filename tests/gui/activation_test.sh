#!/usr/bin/env bash
# Unmapping the window makes the application inactive: the audio pauses, and
# a chunk that arrives meanwhile is queued but not played; SDL's disk driver
# goes on writing silence. Mapping it again makes it active: "Welcome back!"
# in white at the status position, the audio resumes and the pending chunk
# plays whole and decodes.
set -euo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/gui.sh"
program=$1

# Waits up to $1 seconds for white pixels in the status area of the window.
wait_status_white() {
    for _ in $(seq $(($1 * 10))); do
        shot status.png
        colours_in status.png 200x16+8+8 | grep -q "^$WHITE " && return 0
        sleep 0.05
    done
    fail "no white status text after $1 s"
}

gui_xvfb
use_font
start_server
start_program "$program"
wait_background "$IDLE"
wait_log 'SDL_ACTIVEEVENT'

xdotool windowunmap --sync "$WINDOW"
wait_log 'SDL_ACTIVEEVENT' 2
printf 'held back while paused\n' >pending
cue pending
wait_log "Queued $(samples_of pending) samples"
queued_at=$(stat -c %s out.raw)
sleep 0.6
mapped_at=$(stat -c %s out.raw)
xdotool windowmap --sync "$WINDOW"
wait_log 'SDL_ACTIVEEVENT' 3
wait_status_white 10
wait_played "$(samples_of pending)"
stop_program

{
    gui_console_start
    printf 'Connected to 127.0.0.1:9998\n'
    printf 'SDL_ACTIVEEVENT\nSDL_ACTIVEEVENT\n'
    chunk_console pending
    printf 'SDL_ACTIVEEVENT\n'
    gui_console_end
} >console.expected
connected_first err >err.ordered
same_file console.expected err.ordered "the console differs from the expected one"

# The file lags behind the driver by at most its stdio buffer; what it held
# from queueing to mapping is silence either way, and so is all before.
paused=$(((mapped_at - queued_at) / 2))
[ "$paused" -ge 8820 ] || fail "only $paused samples written in the 0.6 s paused: the driver stopped"
read -r first last < <(od -An -v -t d2 -w2 out.raw |
    awk '$1 != 0 { if (!first) first = NR - 1; last = NR - 1 } END { print first + 0, last + 0 }')
[ "$first" -ge $((mapped_at / 2 - 4096)) ] ||
    fail "the pending chunk played from sample $first, before the window was mapped again (at about $((mapped_at / 2)))"
# From its first sample (0, a tone starts at phase 0) to its last (a peak).
[ $((last - first + 2)) -eq "$(samples_of pending)" ] ||
    fail "$((last - first + 2)) samples of signal, expected one whole transmission of $(samples_of pending)"
decode_capture decoded
same_file pending decoded "the audio does not decode to the pending chunk"
echo "PASS: paused for $paused samples of silence with the chunk pending; resumed and played it whole"
