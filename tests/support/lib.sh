# Helpers for the scripts that drive the built program from outside.
# shellcheck shell=bash
# shellcheck disable=SC2034 # RUN_STATUS and RUN_MS are read by the sourcing scripts
set -euo pipefail
# Debian's python3 and tools first, as for the scripts (scripts/lib.sh) and
# under CTest (tests/support/e2e_test.cmake): also for a test run by hand.
case $PATH in
/usr/sbin:/usr/bin:/sbin:/bin | /usr/sbin:/usr/bin:/sbin:/bin:*) ;;
*) export PATH=/usr/sbin:/usr/bin:/sbin:/bin${PATH:+:$PATH} ;;
esac

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/sdl.sh"

# Every program a test starts, and the servers and tools around it, gets a
# home, XDG folders and a TMPDIR of the test's own (TEST_OWN_DIR, under /tmp, where a
# socket's path has room): libpulse writes its cookie to ~/.config/pulse,
# Mesa (under SDL 3's x11 driver) its shader cache to ~/.cache, and the
# user's runtime folder leads a client to the user's own sound server and
# compositor. The user's git settings (a safe.directory) and Python's own
# installations stay in reach: they are read, never written. OUTER_HOME and
# OUTER_XDG_RUNTIME_DIR keep the caller's (see use_session_runtime).
# A reaper (reaper.py) in a session of its own waits for the script to end,
# however it ends, also by the SIGKILL of CTest's timeout, which no trap
# sees; then it ends whatever the script started that still runs (all of it
# carries TAVROLINE_TEST_MARK) and removes the folders. A script a test runs
# shares its test's.
if [ -z "${TAVROLINE_TEST_MARK:-}" ]; then
    OUTER_HOME=${HOME:-} OUTER_XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-}
    export OUTER_HOME OUTER_XDG_RUNTIME_DIR
    for _config in "$OUTER_HOME/.gitconfig" "${XDG_CONFIG_HOME:-$OUTER_HOME/.config}/git/config"; do
        [ -n "${GIT_CONFIG_GLOBAL:-}" ] || [ ! -f "$_config" ] || export GIT_CONFIG_GLOBAL=$_config
    done
    [ -n "${PYENV_ROOT:-}" ] || [ ! -d "$OUTER_HOME/.pyenv" ] || export PYENV_ROOT=$OUTER_HOME/.pyenv
    export PYTHONUSERBASE=${PYTHONUSERBASE:-$OUTER_HOME/.local}
    TEST_OWN_DIR=$(mktemp -d /tmp/tavroline-test.XXXXXX)
    mkdir "$TEST_OWN_DIR/home" "$TEST_OWN_DIR/config" "$TEST_OWN_DIR/cache" "$TEST_OWN_DIR/data" "$TEST_OWN_DIR/state"
    mkdir -m 700 "$TEST_OWN_DIR/run"
    export HOME=$TEST_OWN_DIR/home XDG_RUNTIME_DIR=$TEST_OWN_DIR/run XDG_CONFIG_HOME=$TEST_OWN_DIR/config
    export XDG_CACHE_HOME=$TEST_OWN_DIR/cache XDG_DATA_HOME=$TEST_OWN_DIR/data XDG_STATE_HOME=$TEST_OWN_DIR/state
    # Temporary files too (mktemp's, GCC's cc*.s, a tool's FIFO, the links
    # of scripts/lib.sh's plain_path, a sound server's folder): a test that
    # is killed leaves none in /tmp, as the reaper removes the folder.
    mkdir -m 700 "$TEST_OWN_DIR/tmp"
    export TMPDIR=$TEST_OWN_DIR/tmp SOUND_RUN_PARENT=${SOUND_RUN_PARENT:-$TEST_OWN_DIR/tmp}
    export TEST_OWN_DIR TAVROLINE_TEST_MARK=${TEST_OWN_DIR##*.}.$$
    setsid -f python3 "$(dirname "${BASH_SOURCE[0]}")/reaper.py" "$$" "$TAVROLINE_TEST_MARK" "$TEST_OWN_DIR" \
        "$PWD/left-running.log" </dev/null >/dev/null 2>&1
fi

# Gives the script the caller's own XDG_RUNTIME_DIR again, for a test that
# must reach the user's session (the systemd user manager).
use_session_runtime() {
    if [ -n "$OUTER_XDG_RUNTIME_DIR" ]; then
        export XDG_RUNTIME_DIR=$OUTER_XDG_RUNTIME_DIR
    else
        unset XDG_RUNTIME_DIR
    fi
}
# Every test gets the program as its first argument: what follows from the
# SDL 1.2 it loads is known from the start (an ARM program, which ldd cannot
# read, is looked at in its sysroot by tests/arm/arm.sh).
if [ -n "${1:-}" ] && [ -f "$1" ] && [ -x "$1" ] && sdl_library "$1" >/dev/null; then
    sdl_use "$1"
fi

# Runs the rest of the script "$0" "$@" (the caller passes its own
# arguments) at a real-time priority (SCHED_FIFO, inherited by all it
# starts), where the test may take one (root, or an RLIMIT_RTPRIO above 0),
# so that processes busy on every core beside it cannot delay it: a bound
# that is the program's promise (ending within so long of a signal, before
# a playing time) then measures the program, and the script's own clock
# readings around it are not put off either.
# Where none can be had it runs on as it is and the bound's margin
# (docs/testing.md) stands alone. The script keeps its process, so its
# reaper still waits for it.
at_real_time_priority() {
    [ -z "${TEST_AT_PRIORITY:-}" ] || return 0
    export TEST_AT_PRIORITY=1
    chrt -f 10 true 2>/dev/null || return 0
    exec chrt -f 10 "$BASH" "$0" "$@"
}

# What runs a command at a real-time priority where one may be had (see
# at_real_time_priority), else nothing; empty, it also tells a real sound
# server not to raise its own threads' as a desktop's does through rtkit.
# Starved by processes busy on every core, a private PulseAudio, the
# recorder of its monitor and the program feeding it let a transmission run
# dry: the sound tests run all three at it, so that a recording shows the
# signal's path and not the machine's load.
REAL_TIME=()
if chrt -f 10 true 2>/dev/null; then
    REAL_TIME=(chrt -f 10)
fi

# Runs the rest of the script "$0" "$@" in a network namespace of its own
# with only loopback up, where root may make one: the program's
# 127.0.0.1:9998, and the server a test starts there, then meet no other
# test's, and such tests run side by side instead of one at a time under
# CTest's lock, which loopback.cmake takes only where no namespace can be
# had. (Without root only one in a user namespace could be had, which
# changes whom the test runs as.) The script keeps its process.
own_loopback() {
    [ -z "${TEST_OWN_LOOPBACK:-}" ] || return 0
    export TEST_OWN_LOOPBACK=1
    if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
        # shellcheck disable=SC2016 # expanded by the inner shell
        exec unshare -n "$BASH" -c 'ip link set lo up && exec "$BASH" "$@"' "$BASH" "$0" "$@"
    fi
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Ends the test as skipped for the reason "$*": CTest's SKIP_RETURN_CODE is
# 77 for every test that can skip, and scripts/test's summary gives the
# reason from the "SKIP: " line.
skip() {
    echo "SKIP: $*"
    exit 77
}

# Runs what follows on sdl12-compat, installed beside the classic library,
# instead of the program $1's own SDL 1.2; skips where the
# program's own is sdl12-compat already or libsdl1.2-compat is not installed.
use_sdl12compat() {
    [ "$SDL_KIND" = classic ] || skip "the program's own SDL 1.2 is sdl12-compat already"
    local compat
    compat=$(sdl_compat_beside_dir 2>&1) || skip "$compat"
    export LD_LIBRARY_PATH=$compat${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
    # SDL 2 beneath leaves libdbus and X-library allocations at exit; our
    # own leaks are looked for on classic SDL.
    export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
    sdl_use "$1"
    [ "$SDL_KIND" = compat ] || fail "sdl12-compat in $compat is not what the program loads"
}

# How long, in s, a test waits for what it started to be ready (a server
# listening, a window drawn, a line written): a bound on a fault, never the
# program's promise. A quiet machine is ready within a second; one with
# other work on every core (a Python start-up took 8 s there) within some
# ten, so a wait this long fails only on what never comes.
READY_S=${TAVROLINE_TEST_READY_S:-60}

# wait_until SECONDS COMMAND...: runs COMMAND every 20 ms until it succeeds,
# for at most SECONDS of the wall clock (not a count of tries, which a busy
# machine stretches); status 1 when it never did.
wait_until() {
    local limit=$1 end
    shift
    end=$(($(date +%s%N) / 1000000 + limit * 1000))
    until "$@"; do
        [ $(($(date +%s%N) / 1000000)) -lt "$end" ] || return 1
        sleep 0.02
    done
}

# The process state letter of $1 (T: stopped, Z: ended and not yet waited
# for; nothing once it is gone).
state_of() { awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null || true; }
process_stopped() { [ "$(state_of "$1")" = T ]; }

# stop_process PID SIGNAL [SECONDS]: sends the process SIGNAL (STOP, or
# TSTP as Ctrl+Z does) and waits up to SECONDS (default READY_S) until it
# has stopped, however long a busy machine takes to run it there; status 1
# when it never did (a SIGTSTP discarded, the process gone).
stop_process() {
    kill "-$2" "$1" 2>/dev/null || return 1
    wait_until "${3:-$READY_S}" process_stopped "$1"
}

# wait_queued FILE PID LABEL: waits up to READY_S until the program PID,
# its console in FILE, has queued its transmission ("Queued N samples");
# fails naming LABEL, and whether the program had ended, when it has not.
wait_queued() {
    wait_until "$READY_S" queued_or_gone "$1" "$2" || true
    grep -aq '^Queued' "$1" && return 0
    local state="still running after $READY_S s"
    kill -0 "$2" 2>/dev/null || state="ended"
    fail "$3: nothing was queued (the program $state): $(tail -n 3 "$1" | tr '\n' '|')"
}
queued_or_gone() { grep -aq '^Queued' "$1" || ! kill -0 "$2" 2>/dev/null; }

# listening_on FILE: waits up to READY_S for a helper server whose output
# goes to FILE to print its "listening [WHERE]" line, and prints WHERE.
# Status 1, printing nothing, when the line has not come.
listening_on() {
    wait_until "$READY_S" grep -q '^listening' "$1" || return 1
    sed -n 's/^listening *//p' "$1"
}

CASE_PIDS=()
CASE_LOGS=()

# Starts "$@", one case of a test (a function that ends with fail where the
# case fails), beside the others that beside started: cases that each wait
# out a playing time of their own then wait at the same time, not one after
# the other. Each must use files of its own; its output goes to a log.
beside() {
    local log=case-${#CASE_PIDS[@]}.log
    ("$@") >"$log" 2>&1 &
    CASE_PIDS+=($!)
    CASE_LOGS+=("$log")
}

# Waits for every case that beside started, prints what each said in the
# order they were started, and fails when one of them failed.
cases_passed() {
    local i failed=0
    for i in "${!CASE_PIDS[@]}"; do
        wait "${CASE_PIDS[$i]}" || failed=$((failed + 1))
        cat "${CASE_LOGS[$i]}"
    done
    local started=${#CASE_PIDS[@]}
    CASE_PIDS=()
    CASE_LOGS=()
    [ "$failed" -eq 0 ] || fail "$failed of $started cases failed (see their FAIL lines above)"
}

# Prints the playing time of $1 samples and $2 s more (default none) in
# seconds, as sleep(1) reads them whatever the locale: awk writes a French
# or German user's decimal comma, which sleep refuses.
playing_time_s() {
    LC_ALL=C awk -v s="$1" -v more="${2:-0}" 'BEGIN { printf "%.3f", s / 29400 + more }'
}

# Samples of one transmission of $1 bytes: 49 + 10 n + 6 bit cells of 24.
transmission_samples() {
    echo $((240 * $1 + 1320))
}

# Runs the program with audio captured to $1 (the disk device's format, see
# sdl.sh) and no screen; the remaining arguments go to the program. Sets
# RUN_STATUS and RUN_MS (wall time); stderr lands in $1.err with SDL's own
# lines removed.
run_captured() {
    local raw=$1
    shift
    rm -f "$raw"
    local start end
    start=$(date +%s%N)
    RUN_STATUS=0
    SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" \
        SDL_DISKAUDIODELAY=$SDL_DISK_DELAY "$@" 2>"$raw.err.all" || RUN_STATUS=$?
    end=$(date +%s%N)
    RUN_MS=$(((end - start) / 1000000))
    sdl_without_notices "$raw.err.all" "$raw.err"
}

# Decodes a captured raw file with minimodem and writes the bytes to stdout.
decode_raw() {
    sdl_decode_capture "$1"
}

# Whether the capture $1, which the device may still be writing, decodes to
# at least the bytes of file $2 so far.
decodes_so_far() {
    cp "$1" "$1.sofar" 2>/dev/null || return 1
    decode_raw "$1.sofar" 2>/dev/null | cmp -s -n "$(wc -c <"$2")" "$2" -
}

# Waits up to READY_S until the capture $1 decodes to at least the bytes of
# file $2: the sound of a text has played, however long a busy machine took
# to receive and queue it. Status 1 when it never did.
wait_decodes_to() {
    wait_until "$READY_S" decodes_so_far "$1" "$2"
}

# Starts a private X server and exports DISPLAY and SDL_VIDEODRIVER=x11 for it;
# the server goes away when the script exits. $1 is the depth (default 24).
# shellcheck disable=SC2120 # the depth is optional
start_xvfb() {
    xvfb_start "${1:-24}" || fail "Xvfb did not start"
}

# Waits up to $2 seconds (default READY_S) for a window of process $1 to be
# mapped and prints its id.
wait_window() {
    local pid=$1 limit=${2:-$READY_S} end w
    end=$((SECONDS + limit))
    while [ "$SECONDS" -le "$end" ]; do
        w=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.05
    done
    return 1
}

# Prints the colour RRGGBB of pixel ($2, $3) of window $1.
pixel_of() {
    xwd -silent -id "$1" | convert xwd:- -format "%[hex:p{$2,$3}]\n" info:
}

# The value $1 as the program shows an outside value inside a console line:
# printable ASCII kept (a backslash and a double quote after a backslash),
# \n \r \t, every other byte as \xHH, at most its first 64 bytes and then an
# ellipsis.
shown_value() {
    python3 -c '
import os, sys
value = os.fsencode(sys.argv[1])
out = []
for b in value[:64]:
    c = chr(b)
    if c in "\\\"": out.append("\\" + c)
    elif c in "\n\r\t": out.append({"\n": "\\n", "\r": "\\r", "\t": "\\t"}[c])
    elif 0x20 <= b < 0x7f: out.append(c)
    else: out.append("\\x%02x" % b)
sys.stdout.write("".join(out) + ("\u2026" if len(value) > 64 else ""))' "$1"
}
