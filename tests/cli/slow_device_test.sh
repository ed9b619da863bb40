#!/usr/bin/env bash
# The command-line mode ends once the device has taken the last sample, not
# after a fixed time: on a device slower than the clock (the disk device at
# two thirds and at half of real time; sdl12-compat's on SDL 2 at classic
# SDL's usual delay, which is the same as two thirds) the whole text still decodes, with status 0, and
# the run takes longer than the clock's wait, or the device was not slow and
# nothing was tested. A device that
# never takes the samples is given up on after a bound, with one line and
# status 1, and the stop that follows ends within its own bound although
# SDL_CloseAudio waits for the device's thread; one that stalls but closes
# at once ends with status 1 as well.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/cli.sh"
at_real_time_priority "$@"
program=$1

text=$(repeat_text 'the longest one; ' 517)
printf '%s' "$text" >text
wait=$(cli_wait_ms 517)

# check_slow RAW LABEL PACE [LD_LIBRARY_PATH]: PACE is the device's setting
# (sdl_disk_pace); the SDL_* settings (sdl.sh) name the SDL that runs and so
# the capture's format, captured to the file RAW. The cases run beside each
# other, each on its own device and clock.
check_slow() {
    local raw=$1 label=$2 pace=$3 lib=${4:-}
    rm -f "$raw" "$raw.wav"
    run_timed "$raw.err" env ${lib:+LD_LIBRARY_PATH=$lib} SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk \
        SDL_DISKAUDIOFILE="$raw" "$pace" timeout 60 "$program" "$text"
    [ "$RUN_STATUS" -eq 0 ] || fail "$label: exit status $RUN_STATUS: $(tail -n 2 "$raw.err" | tr '\n' '|')"
    sdl_decode_capture "$raw" >"$raw.decoded" 2>/dev/null || true
    cmp -s text "$raw.decoded" || fail "$label: decoded $(wc -c <"$raw.decoded") of 517 bytes"
    # A lower bound only: a busy machine makes the run longer, never shorter.
    [ "$RUN_MS" -gt $((wait * 5 / 4)) ] ||
        fail "$label ($pace): ran $RUN_MS ms, no slower than the clock's wait of $wait ms: the device was not slow"
    echo "ok: $label: all 517 bytes decode; ran $RUN_MS ms (the clock's wait is $wait ms)"
}

# Half as long again as real time a block: the device at two thirds of it.
beside check_slow slow1.raw "$SDL_NAME, disk device at two thirds of real time" "$(sdl_disk_pace 1.5)"
# The slowest device the wait promises to finish with: the longest text then
# needs its playing time twice over, which only the bound's own share of
# that time leaves room for.
beside check_slow slow2.raw "$SDL_NAME, disk device at half of real time" "$(sdl_disk_pace 2)"
# sdl12-compat beside classic SDL at classic SDL's usual delay, which is the same.
check_compat() {
    sdl_set_kind compat
    check_slow slow3.raw "sdl12-compat, disk device at classic SDL's usual delay" SDL_DISKAUDIODELAY=17 "$1"
}
if [ "$SDL_KIND" = classic ] && lib=$(sdl_compat_beside_dir 2>/dev/null); then
    beside check_compat "$lib"
fi

# A device that takes nothing more for ten minutes.
check_stuck() {
    local raw=stuck.raw
    rm -f "$raw"
    run_timed "$raw.err.all" env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" \
        "$(sdl_disk_pace 40000)" timeout 60 "$program" "hi"
    sdl_without_notices "$raw.err.all" "$raw.err"
    [ "$RUN_STATUS" -eq 1 ] || fail "a stuck device: exit status $RUN_STATUS, expected 1"
    grep -aqE '^tavroline: the audio device took [0-9]+ of 1800 samples in [0-9]+ ms; the transmission was cut short$' \
        "$raw.err" || fail "a stuck device: no line saying so: $(tail -n 3 "$raw.err" | tr '\n' '|')"
    [ "$(tail -n 1 "$raw.err")" = \
        'tavroline: closing the audio device (SDL_CloseAudio) had not returned 3 s after the request to stop; ending with status 1' ] ||
        fail "a stuck device: the stop does not end on its bound: $(tail -n 2 "$raw.err" | tr '\n' '|')"
    # The bound (wait + playing time + 1 s) and the stop's 3 s, with room for a slow machine.
    [ "$RUN_MS" -lt 8000 ] || fail "a stuck device: the run took $RUN_MS ms"
    echo "ok: a stuck device: ended after $RUN_MS ms with status 1"
}
# A device that stalls past the bound but lets go as soon as it is closed
# (it sleeps some 2 s a block, less than the stop's bound): the
# transmission was still cut short, which the status says.
check_stalled() {
    local raw=stalled.raw
    rm -f "$raw"
    run_timed "$raw.err.all" env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" \
        "$(sdl_disk_pace 120)" timeout 60 "$program" "hi"
    sdl_without_notices "$raw.err.all" "$raw.err"
    grep -aqE '^tavroline: the audio device took [0-9]+ of 1800 samples in [0-9]+ ms; the transmission was cut short$' \
        "$raw.err" || fail "a stalled device: no line saying so: $(tail -n 3 "$raw.err" | tr '\n' '|')"
    [ "$(tail -n 1 "$raw.err")" = "Good bye." ] ||
        fail "a stalled device that closes: the shutdown did not run its course: $(tail -n 2 "$raw.err" | tr '\n' '|')"
    [ "$RUN_STATUS" -eq 1 ] || fail "a stalled device that closes: exit status $RUN_STATUS, expected 1"
    echo "ok: a stalled device that closes: ended with status 1"
}
beside check_stuck
beside check_stalled
cases_passed
echo "PASS: a slow device plays the whole text; a stuck one ends on its bound with status 1, a stalled one that closes with status 1 too"
