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

# listening_on FILE: waits up to 10 s for a helper server whose output goes
# to FILE to print its "listening [WHERE]" line, and prints WHERE. Status 1,
# printing nothing, when the line has not come.
listening_on() {
    local _
    for _ in $(seq 200); do
        if grep -q '^listening' "$1"; then
            sed -n 's/^listening *//p' "$1"
            return 0
        fi
        sleep 0.05
    done
    return 1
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

# Starts a private X server and exports DISPLAY and SDL_VIDEODRIVER=x11 for it;
# the server goes away when the script exits. $1 is the depth (default 24).
# shellcheck disable=SC2120 # the depth is optional
start_xvfb() {
    xvfb_start "${1:-24}" || fail "Xvfb did not start"
}

# Waits up to $2 seconds (default 10) for a window of process $1 to be mapped
# and prints its id.
wait_window() {
    local pid=$1 limit=${2:-10} w
    for _ in $(seq $((limit * 20))); do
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
