#!/usr/bin/env bash
# Without an audio device the command-line mode logs the failed open where
# the obtained format and "Play..." would be (and the file the disk device
# standing in for none could not make), says in one line that nothing
# was sent, shuts down as it always ends (the buffer released, the usual
# shutdown lines) and ends at once with status 1: no wait for a playing
# time that plays nothing, no status that tells a script all went well.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/cli.sh"
at_real_time_priority "$@"
program=$1

# The longest text that one transmission holds: its playing time, 4.5 s,
# leaves a busy machine's start-up and shutdown ample room below it.
text=$(repeat_text "The quick brown fox jumps over the lazy dog. " 517)
n=$(byte_count "$text")
wait=$(cli_wait_ms "$n")
rm -f sdlaudio.raw
run_timed console.err env SDL_VIDEODRIVER=dummy "${SDL_NO_DEVICE[@]}" timeout 60 "$program" "$text"
[ "$RUN_STATUS" -eq 1 ] || fail "exit status $RUN_STATUS without an audio device, expected 1"

# SDL 2 adds the system's reason to the error text; classic SDL cuts a long
# one short (a clone path of 113 characters left 141 bytes of it).
failed=$(grep -a '^SDL_OpenAudio failed: ' console.err || true)
said=${failed#SDL_OpenAudio failed: }
case $failed in
"SDL_OpenAudio failed: $SDL_NO_DEVICE_ERROR" | "SDL_OpenAudio failed: $SDL_NO_DEVICE_ERROR: "*) ;;
*)
    { [ "${#said}" -ge 100 ] && [ "${SDL_NO_DEVICE_ERROR#"$said"}" != "$SDL_NO_DEVICE_ERROR" ]; } ||
        fail "the failed open was logged as [$failed], not with SDL's error [$SDL_NO_DEVICE_ERROR]"
    ;;
esac
# The stand-in for no device is the disk device with a file it cannot make:
# the line after SDL's names that file, the variable of the path used.
file=${SDL_NO_DEVICE[1]#SDL_DISKAUDIOFILE=}
card="tavroline: the sound card asked for could not be opened: SDL_DISKAUDIOFILE=\"$(shown_value "$file")\";"
card+=" check that the file can be created and written (ls -ld on its folder)"
{
    cli_console "$text" "$(transmission_samples "$n")" "$failed"$'\n'"$card"$'\n' | sed '/^tavroline_queueData()/,$d'
    echo "tavroline: no audio device could be opened; nothing was sent"
    cli_console "$text" "$(transmission_samples "$n")" | sed '1,/^Queued /d'
} >console.expected
same_console console.expected console.err "no audio device"
[ ! -e sdlaudio.raw ] || fail "audio was written to sdlaudio.raw although no device was available"
# Well inside the playing time, which it no longer waits out.
[ "$RUN_MS" -lt "$wait" ] || fail "the run took $RUN_MS ms, not less than the playing time of $wait ms for $n bytes"
echo "PASS: no audio device: ended after $RUN_MS ms (playing time $wait ms) with status 1"
