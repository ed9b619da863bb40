#!/usr/bin/env bash
# Run by leftovers_test.sh: starts what the helpers start for a test (two
# private X servers, the cue server, the sound server $2 with its recorder,
# the program in a window) and a
# process that leaves its parent at once, as a daemon or an autospawned
# server does; writes the reaper's mark, the test's own folder, the process
# ids, the displays and its home, XDG and temporary folders to the file $3, then
# "ready" in it. With $4 "wait"
# it waits to be killed; with "exit" it ends at once without its helpers'
# cleanup, as a test whose own EXIT trap replaced theirs does.
#
#   leftovers_servers.sh PROGRAM pulseaudio|pipewire FILE wait|exit
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
. "$here/../gui/gui.sh"
. "$here/../sound/sound.sh"
program=$1 kind=$2 out=$3 mode=$4
# Where everything started below keeps its files, as the test found them.
folders="${HOME-unset} ${XDG_RUNTIME_DIR-unset} ${XDG_CONFIG_HOME-unset} ${XDG_CACHE_HOME-unset} ${XDG_DATA_HOME-unset} ${XDG_STATE_HOME-unset} ${TMPDIR-unset}"

gui_xvfb
displays=$DISPLAY
# A second server: the helpers must not lose the first.
gui_xvfb
displays="$displays $DISPLAY"
use_font
start_server
start_sound_server "$kind"
# PulseAudio's short folder is made in SOUND_RUN_PARENT, the test's TMPDIR.
[ "$kind" != pulseaudio ] || folders="$folders $SOUND_RUN_TMP"
start_recording rec.raw
start_program "$program"
# Its parent ends at once: nothing below the script holds it.
daemon=$(bash -c 'sleep 600 </dev/null >/dev/null 2>&1 & echo $!')
pids="${XVFB_PIDS[*]} $SERVER_PID ${SOUND_SERVER_PIDS[*]} $RECORDER_PID $PROGRAM_PID $daemon"
{
    echo "mark $TAVROLINE_TEST_MARK"
    echo "own $TEST_OWN_DIR"
    echo "pids $pids"
    echo "displays $displays"
    echo "folders $folders"
    echo ready
} >"$out"
if [ "$mode" = exit ]; then
    trap - EXIT
    exit 0
fi
sleep 600
