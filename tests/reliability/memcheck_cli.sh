#!/usr/bin/env bash
# The command-line mode under valgrind's memcheck, with the disk audio
# driver: a plain text, one with format characters, one longer than a
# transmission holds, and one with no audio device at all. Any invalid
# access or definite leak fails; the sound must still decode.
#
#   memcheck_cli.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
. "$here/lib.sh"
program=$1

long=$(printf 'x%.0s' $(seq 600))
# name | audio device (disk, or none that opens) | text
cases=(
    "plain|disk|hi there"
    "format|disk|%s%n%d %%x"
    "too-long|disk|$long"
    "no-device|none|no device here"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name driver text <<<"$entry"
    device=(SDL_AUDIODRIVER=disk "SDL_DISKAUDIOFILE=$name.raw")
    [ "$driver" = disk ] || device=("${SDL_NO_DEVICE[@]}")
    status=0
    # Twice real time: under memcheck SDL 2's resampling alone runs the disk
    # device slower than real time, and the command-line mode waits only the
    # playing time.
    env SDL_VIDEODRIVER=dummy "${device[@]}" "$(sdl_disk_pace 0.5)" \
        valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
        --errors-for-leak-kinds=definite --suppressions="$here/memcheck.supp" --log-file="$name.memcheck" \
        "$program" "$text" 2>"$name.err" || status=$?
    [ "$status" -ne 99 ] || fail "$name: memcheck found errors: $(grep -E 'Invalid|uninitialised|definitely lost in' "$name.memcheck" | head -n 3)"
    grep -q 'ERROR SUMMARY: 0 errors' "$name.memcheck" || fail "$name: $(grep 'ERROR SUMMARY' "$name.memcheck")"
    if [ "$driver" = disk ]; then
        [ "$status" -eq 0 ] || fail "$name: exit status $status"
        ends_with "$name.err" "$CLI_END" || fail "$name: the console does not end normally"
    else
        # Nothing can be sent: one line, the usual shutdown and status 1, at once.
        [ "$status" -eq 1 ] || fail "$name: exit status $status, expected 1"
        ends_with "$name.err" $'tavroline: no audio device could be opened; nothing was sent\nStopping...\ntavroline_stop()...OK\n'"$CLI_END" ||
            fail "$name: the console does not end with the line that nothing was sent and the shutdown"
    fi
    if [ "$driver" = disk ]; then
        expected=${text:0:517}
        decoded=$(decode_raw "$name.raw" 2>/dev/null)
        [ "$decoded" = "$expected" ] || fail "$name: decoded '${decoded:0:40}...'"
    else
        grep -a -q '^SDL_OpenAudio failed: ' "$name.err" || fail "$name: the missing device was not reported"
    fi
done
