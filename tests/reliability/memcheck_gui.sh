#!/usr/bin/env bash
# The graphical mode under valgrind's memcheck on a private X server: it
# receives from a real server on 127.0.0.1:9998 until that disconnects, draws,
# takes edits and a sent line from the keyboard and quits on SIGTERM. Any
# invalid access or definite leak fails the run.
#
#   memcheck_gui.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
. "$here/lib.sh"
program=$1

link_font

start_xvfb
coproc SERVER { exec python3 "$here/stream_server.py" 3 sent.bin; }
# shellcheck disable=SC2153 # set by coproc SERVER
server_pid=$SERVER_PID
read -r -t 10 ready <&"${SERVER[0]}" || fail "the server did not start"
[ "$ready" = ready ] || fail "the server said '$ready'"

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null SDL_DISKAUDIODELAY=$SDL_DISK_DELAY \
    valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=definite --suppressions="$here/memcheck.supp" --log-file=memcheck.txt \
    "$program" 2>err.bin &
pid=$!
trap 'kill "$pid" "$server_pid" "$XVFB_PID" 2>/dev/null || true' EXIT

# Valgrind runs the program many times slower: allow for it.
window=$(wait_window "$pid" 60) || fail "no window (see err.bin, memcheck.txt)"
wait "$server_pid" || fail "the server failed"
sent=$(stat -c %s sent.bin)
wait_received err.bin "$sent" 240 0.5

# SDL takes a release and a press of the same key at the same time for a
# key repeat and drops it, and synthetic events all carry time 0: no key
# twice in a row. The line is then "acd" and its line feed, 4 bytes.
# (xdotool warns about the focus without a window manager; harmless.)
xdotool key --window "$window" a b BackSpace c d Return 2>/dev/null
sent_line() { [ "$(grep -a -A2 '^key 100$' err.bin | tail -n 2)" = $'tavroline_queueData()...\nQueued 2280 samples' ]; }
for _ in $(seq 240); do
    sent_line && break
    sleep 0.25
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -ne 99 ] || fail "memcheck found errors: $(grep -E 'Invalid|uninitialised|definitely lost in' memcheck.txt | head -n 3)"
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q 'ERROR SUMMARY: 0 errors' memcheck.txt || fail "memcheck summary: $(grep 'ERROR SUMMARY' memcheck.txt)"
sent_line || fail "the typed line was not sent: $(grep -a '^key' err.bin | tr '\n' ' ')"
ends_with err.bin "$GUI_END" || fail "the console does not end normally"
python3 "$here/check_received.py" err.bin sent.bin >/dev/null
