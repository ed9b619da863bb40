#!/usr/bin/env bash
# The command-line mode ends once the device has taken the last sample, not
# after a fixed time: on a device slower than the clock (classic SDL's disk
# device at two thirds of real time, sdl12-compat's at its usual delay, which
# is the same) the whole text still decodes, with status 0. A device that
# never takes the samples is given up on after a bound, with one line and
# status 1, and the stop that follows ends within its own bound although
# SDL_CloseAudio waits for the device's thread.
set -euo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/cli.sh"
. "$here/../package/compat.sh"
program=$1

text=$(python3 -c "import sys; sys.stdout.write(('the longest one; ' * 31)[:517])")
printf '%s' "$text" >text
wait=$(cli_wait_ms 517)

# check_slow LABEL RATE CHANNELS DELAY [LD_LIBRARY_PATH]
check_slow() {
    local label=$1 rate=$2 channels=$3 delay=$4 lib=${5:-} raw=slow$4.raw
    rm -f "$raw" "$raw.wav"
    run_timed "$raw.err" env ${lib:+LD_LIBRARY_PATH=$lib} SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk \
        SDL_DISKAUDIOFILE="$raw" SDL_DISKAUDIODELAY="$delay" timeout 60 "$program" "$text"
    [ "$RUN_STATUS" -eq 0 ] || fail "$label: exit status $RUN_STATUS: $(tail -n 2 "$raw.err" | tr '\n' '|')"
    sox -t raw -r "$rate" -e signed -b 16 -c "$channels" -L "$raw" "$raw.wav" remix 1
    minimodem --rx -q -M 7350 -S 4900 -f "$raw.wav" 1225 >"$raw.decoded" 2>/dev/null || true
    cmp -s text "$raw.decoded" || fail "$label: decoded $(wc -c <"$raw.decoded") of 517 bytes"
    echo "ok: $label: all 517 bytes decode; ran $RUN_MS ms (the clock's wait is $wait ms)"
}

check_slow "classic SDL, disk device at two thirds of real time" 29400 1 26
if lib=$(compat_lib_dir); then
    check_slow "sdl12-compat, disk device at its usual delay" 44100 2 17 "$lib"
else
    echo "ok: sdl12-compat is not installed here; its case is left out"
fi

# A device that takes nothing more for ten minutes.
raw=stuck.raw
rm -f "$raw"
run_timed "$raw.err.all" env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" \
    SDL_DISKAUDIODELAY=600000 timeout 60 "$program" "hi"
LC_ALL=C grep -aEv "$SDL_DISK_NOISE" "$raw.err.all" >"$raw.err" || true
[ "$RUN_STATUS" -eq 1 ] || fail "a stuck device: exit status $RUN_STATUS, expected 1"
grep -aqE '^tavroline: the audio device took [0-9]+ of 1800 samples in [0-9]+ ms; the transmission was cut short$' \
    "$raw.err" || fail "a stuck device: no line saying so: $(tail -n 3 "$raw.err" | tr '\n' '|')"
[ "$(tail -n 1 "$raw.err")" = \
    'tavroline: closing the audio device (SDL_CloseAudio) had not returned 3 s after the request to stop; ending with status 1' ] ||
    fail "a stuck device: the stop does not end on its bound: $(tail -n 2 "$raw.err" | tr '\n' '|')"
# The bound (wait + playing time + 1 s) and the stop's 3 s, with room for a slow machine.
[ "$RUN_MS" -lt 8000 ] || fail "a stuck device: the run took $RUN_MS ms"
echo "PASS: a slow device plays the whole text; a stuck one ends after $RUN_MS ms with status 1"
