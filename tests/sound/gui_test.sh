#!/usr/bin/env bash
# The graphical mode on Xvfb and a real sound server ($4: pulseaudio, the
# default, or pipewire; see start_sound_server in sound.sh), on the audio path
# "$2 $3" (see use_path there): the device opens in the signal's format, chunks
# from a server on 127.0.0.1:9998 play out of the sound server one
# transmission each, decoding to the chunk, with no dropout and the whole
# tail, and SIGTERM ends the run normally.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
own_loopback "$@"
. "$here/../gui/gui.sh"
. "$here/sound.sh"
program=$1
use_path "$2" "$3"

gui_xvfb 24
start_sound_server "${4:-pulseaudio}"
use_font
printf 'hi\n' >c1
# The most one poll takes: about 2.1 s of sound.
repeat_text 'relayed through a sound server; ' 256 >c2
start_server
mapfile -t envs < <(path_env)
start_program "${REAL_TIME[@]}" env "${envs[@]}" "$program"
wait_background "$IDLE"

start_recording rec.raw
send_and_play c1
# Apart by more than analyse.py's 50 ms, so two transmissions are two.
sleep 0.3
send_and_play c2
stop_recording
stop_program
check_obtained err "$2 $3"
grep -qxF "ServerUpdate(): Received 256 bytes: [$(cat c2)]" err || fail "the second chunk is not logged"
check_recording rec.raw "$2 $3" c1 c2
check_path_taken "$2 $3"
echo "PASS: two chunks through $SOUND_SERVER${PATH_TAKEN:+ ($PATH_TAKEN protocol)} on $2 SDL, $3"
