#!/usr/bin/env bash
# streams_test.sh PROGRAM [sdl12-compat]: standard streams and terminals that
# cannot be turned against the program, on its own SDL 1.2 or (with
# "sdl12-compat") on sdl12-compat installed beside it.
#  - Closed standard streams (2>&-, as some supervisors start programs) are
#    opened on /dev/null: the graphical mode's socket used to become
#    descriptor 2 and the console went into the server's connection.
#  - A console reader that goes away (| head -n 1) no longer ends the
#    program with SIGPIPE: the text is sent whole all the same.
#  - Outside bytes (the argument, what the server sends) reach a terminal
#    with their control bytes escaped, and a file byte for byte.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/cli.sh"
. "$here/../gui/gui.sh"
program=$1
[ "${2:-}" != sdl12-compat ] || use_sdl12compat "$program"
PID="" PEER_PID=""
trap '[ -z "$PID" ] || kill -KILL "$PID" 2>/dev/null || true; [ -z "$PEER_PID" ] || kill "$PEER_PID" 2>/dev/null || true' EXIT

text="streams closed or gone"
printf '%s' "$text" >text
audio=(SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY="$SDL_DISK_DELAY")

# The command-line mode: "LABEL|REDIRECTIONS" as the shell would set them up.
cli_cases=("stderr closed|2>&-" "all three closed|<&- >&- 2>&-" "stderr into head -n 1|2>&1 | head -n 1"
    "stderr into a reader gone at once|2>&1 | true")
# cli_case CASE RAW: the case, captured to RAW, beside the others.
cli_case() {
    local label=${1%%|*} redirections=${1#*|} raw=$2 status=0
    rm -f "$raw"
    # shellcheck disable=SC2016 # expanded by the inner shell
    env "${audio[@]}" SDL_DISKAUDIOFILE="$PWD/$raw" timeout 30 bash -c \
        '"$1" "$2" '"$redirections"' >/dev/null; exit "${PIPESTATUS[0]}"' sh "$program" "$text" || status=$?
    [ "$status" -eq 0 ] || fail "command line, $label: exit status $status, expected 0"
    check_decodes_to "$raw" text "command line, $label"
    echo "ok: command line, $label: status 0, the text sent whole"
}
for i in "${!cli_cases[@]}"; do
    beside cli_case "${cli_cases[$i]}" "cli$i.raw"
done
cases_passed

# Waits until the process $1 runs the program itself (no longer the shell
# that execs it) and has its standard error again, up to READY_S.
wait_exec() {
    for _ in $(seq $((READY_S * 20))); do
        [ "$(cat "/proc/$1/comm" 2>/dev/null)" != tavroline ] || [ ! -e "/proc/$1/fd/2" ] || return 0
        sleep 0.05
    done
    fail "process $1 never became the program with a standard error"
}

# Whether signal $2 is in the mask $1 (SigIgn, SigCgt) of /proc/PID/status.
in_mask() {
    [ $((0x$1 >> ($2 - 1) & 1)) -eq 1 ]
}

# Reopened streams serve as the program uses them: each of the three is
# /dev/null open for reading and writing while the text plays (one reopened
# read-only would fail a write), and an answer to --version that a closed
# standard output cannot take is reported as one that a full one could not.
# And a SIGPIPE that the caller ignores stays ignored, as what the program
# starts (a sound server that libpulse spawns) inherits it; one the caller
# left at its default is caught, which no program started inherits.
long_text=$(repeat_text "streams reopened, signals kept " 300)
printf '%s' "$long_text" >long
status=0
"$program" --version >&- 2>version.err || status=$?
if [ "$status" -ne 1 ] || [ "$(cat version.err)" != "tavroline: could not write the answer to --version on the standard output" ]; then
    fail "--version with the standard output closed: status $status, $(cat version.err)"
fi
echo "ok: --version with the standard output closed: status 1 and the line that says so"
# "LABEL|OPTION|IGNORED": OPTION of env(1) sets SIGPIPE for what it starts
# (a shell cannot undo a SIGPIPE ignored when it started), IGNORED whether
# SIGPIPE must be ignored in the program then.
signal_cases=("SIGPIPE ignored by the caller|--ignore-signal=PIPE|1" "SIGPIPE at its default|--default-signal=PIPE|0")
# signal_case CASE RAW: the case, captured to RAW, beside the other.
signal_case() {
    local label option ignored raw=$2 ign cgt fd flags status
    IFS='|' read -r label option ignored <<<"$1"
    rm -f "$raw"
    # shellcheck disable=SC2016 # expanded by the inner shell
    env "$option" "${audio[@]}" SDL_DISKAUDIOFILE="$PWD/$raw" bash -c 'exec "$1" "$2" <&- >&- 2>&-' \
        sh "$program" "$long_text" &
    PID=$!
    wait_exec "$PID"
    ign=$(sed -n 's/^SigIgn:\s*//p' "/proc/$PID/status")
    cgt=$(sed -n 's/^SigCgt:\s*//p' "/proc/$PID/status")
    for fd in 0 1 2; do
        [ "$(readlink "/proc/$PID/fd/$fd")" = /dev/null ] || fail "$label: descriptor $fd is $(readlink "/proc/$PID/fd/$fd")"
        flags=$(sed -n 's/^flags:\s*//p' "/proc/$PID/fdinfo/$fd")
        [ $((8#$flags & 3)) -eq 2 ] || fail "$label: descriptor $fd, closed at start, is open with flags $flags, not for reading and writing"
    done
    status=0
    wait "$PID" || status=$?
    PID=""
    [ "$status" -eq 0 ] || fail "$label: exit status $status"
    if [ "$ignored" -eq 1 ]; then
        in_mask "$ign" 13 || fail "$label: SIGPIPE is no longer ignored (SigIgn $ign, SigCgt $cgt)"
    else
        if in_mask "$ign" 13 || ! in_mask "$cgt" 13; then
            fail "$label: SIGPIPE is not caught (SigIgn $ign, SigCgt $cgt)"
        fi
    fi
    check_decodes_to "$raw" long "$label"
    echo "ok: $label: the three closed streams reopened on /dev/null for reading and writing, SIGPIPE $([ "$ignored" -eq 1 ] && echo ignored || echo caught), the text sent whole"
}
for i in "${!signal_cases[@]}"; do
    beside signal_case "${signal_cases[$i]}" "pipe$i.raw"
done
cases_passed

# Starts relay_peer.py sending file $1; sets PEER_PORT, with its output in peer.out.
start_peer() {
    python3 "$here/relay_peer.py" 127.0.0.4 "$1" >peer.out &
    PEER_PID=$!
    PEER_PORT=$(listening_on peer.out) || true
    [ -n "$PEER_PORT" ] || fail "the peer did not start: $(cat peer.out)"
}

# Waits until the peer has said line $1 (a regex), up to READY_S.
wait_peer() {
    for _ in $(seq $((READY_S * 20))); do
        grep -qE "$1" peer.out && return 0
        sleep 0.05
    done
    fail "the peer never said $1: $(tr '\n' '|' <peer.out)"
}

# The graphical mode: relays what a server sends with stderr closed or into a
# reader that has gone; the server must get nothing from it.
gui_cases=("stderr closed|2>&-" "all three closed|<&- >&- 2>&-" "stderr into head -n 1|2>&1 | head -n 1")
for c in "${gui_cases[@]}"; do
    label=${c%%|*} redirections=${c#*|}
    rm -f gui.raw
    start_peer text
    # shellcheck disable=SC2016 # expanded by the inner shell
    env "${audio[@]}" SDL_DISKAUDIOFILE="$PWD/gui.raw" TAVROLINE_SERVER="127.0.0.4:$PEER_PORT" bash -c \
        '"$1" '"$redirections"' >/dev/null; exit "${PIPESTATUS[0]}"' sh "$program" &
    PID=$!
    wait_peer '^sent '
    wait_decodes_to gui.raw text || fail "graphical, $label: the text did not play within $READY_S s"
    kill -0 "$PID" 2>/dev/null || { wait "$PID" || true; fail "graphical, $label: ended by itself: $(cat peer.out)"; }
    # The signal goes to the program, not to the shell that runs it.
    pkill -TERM -x tavroline -P "$PID" || fail "graphical, $label: no tavroline process under $PID"
    status=0
    wait "$PID" || status=$?
    PID=""
    wait_peer '^received '
    wait "$PEER_PID" || true
    PEER_PID=""
    [ "$status" -eq 0 ] || fail "graphical, $label: exit status $status after SIGTERM, expected 0"
    [ "$(sed -n 's/^received //p' peer.out)" = 0 ] || fail "graphical, $label: the server got bytes: $(cat peer.out)"
    check_decodes_to gui.raw text "graphical, $label"
    echo "ok: graphical, $label: nothing went to the server, status 0 after SIGTERM, the text relayed whole"
done

# Outside bytes on a terminal (script(1) gives the program one; its output is
# what the terminal would have shown) and into a file. script runs its
# command with $SHELL, which may be any shell or unset: the command is plain
# sh and takes the program and its argument from the environment.
hostile=$'\e]0;pwned\a\e[2J'
shown='\x1b]0;pwned\x07\x1b[2J'
printf '%s' "$hostile" >hostile
rm -f tty.raw
# shellcheck disable=SC2016 # expanded by the shell script(1) starts
env "${audio[@]}" SDL_DISKAUDIOFILE="$PWD/tty.raw" PROBE_PROGRAM="$program" PROBE_ARG="$hostile" \
    timeout 30 script -qec 'exec "$PROBE_PROGRAM" "$PROBE_ARG"' /dev/null \
    </dev/null >tty.out || fail "argument on a terminal: the run failed: $(tail -c 300 tty.out)"
tr -d '\r' <tty.out >tty.lines
grep -aqxF "Command line arguments: [$shown]" tty.lines ||
    fail "argument on a terminal: not escaped: $(grep -a 'Command line' tty.lines | od -An -c | head -n 3)"
! grep -aq $'\e' tty.lines || fail "argument on a terminal: an ESC byte reached the terminal"
check_decodes_to tty.raw hostile "argument on a terminal"
run_captured file.raw timeout 30 "$program" "$hostile"
grep -aqxF "Command line arguments: [$hostile]" file.raw.err || fail "argument into a file: not byte for byte"
echo "ok: an argument's control bytes escaped on a terminal, byte for byte into a file"

rm -f srv.raw
start_peer hostile
# shellcheck disable=SC2016 # expanded by the shell script(1) starts
env "${audio[@]}" SDL_DISKAUDIOFILE="$PWD/srv.raw" TAVROLINE_SERVER="127.0.0.4:$PEER_PORT" PROBE_PROGRAM="$program" \
    script -qec 'exec "$PROBE_PROGRAM"' /dev/null </dev/null >srv.out &
PID=$!
wait_peer '^sent '
wait_decodes_to srv.raw hostile || fail "from the server on a terminal: the text did not play within $READY_S s"
pkill -TERM -x tavroline -P "$PID" || fail "from the server on a terminal: no tavroline process under $PID"
wait "$PID" || true
PID=""
wait "$PEER_PID" || true
PEER_PID=""
tr -d '\r' <srv.out >srv.lines
grep -aqxF "ServerUpdate(): Received ${#hostile} bytes: [$shown]" srv.lines ||
    fail "from the server on a terminal: not escaped: $(grep -a 'ServerUpdate' srv.lines | od -An -c | head -n 3)"
! grep -aq $'\e' srv.lines || fail "from the server on a terminal: an ESC byte reached the terminal"
check_decodes_to srv.raw hostile "from the server on a terminal"
echo "ok: what the server sends escaped on a terminal"
echo "PASS: closed streams, a reader gone and outside control bytes leave the program and the terminal whole ($SDL_NAME)"
