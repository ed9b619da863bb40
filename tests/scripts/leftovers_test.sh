#!/usr/bin/env bash
# Nothing a test starts through the helpers outlives it, however the test
# ends: killed by CTest's timeout (a real CTest, which stops and SIGKILLs
# the script's process tree: no trap runs, and a process that left its
# parent is not in the tree), SIGKILLed alone (its group untouched), ended
# by SIGTERM, or at its own end without its helpers' cleanup (a test whose
# EXIT trap replaced theirs, a second X server started over the first).
# Before the reaper of tests/support/lib.sh, an Xvfb and a PulseAudio of a killed
# test ran on with parent 1. Each case runs leftovers_servers.sh; within
# 15 s of its end every process it started is gone, as is every process
# carrying its mark, its X servers' lock files and its own home folder; its
# programs had a home, XDG folders and a TMPDIR of its own, and the user's home given
# to it is still empty.
# Usage: leftovers_test.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
program=$1
servers=$here/leftovers_servers.sh

# The processes whose environment holds the mark $1, one "PID COMMAND" a line.
marked() {
    local p
    for p in /proc/[0-9]*; do
        tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "TAVROLINE_TEST_MARK=$1" || continue
        echo "${p#/proc/} $(tr '\0' ' ' 2>/dev/null <"$p/cmdline" | head -c 100)"
    done
}

# What is still there of the run described in file $1.
left_of() {
    local mark own pids displays p n
    mark=$(sed -n 's/^mark //p' "$1") own=$(sed -n 's/^own //p' "$1")
    pids=$(sed -n 's/^pids //p' "$1") displays=$(sed -n 's/^displays //p' "$1")
    for p in $pids; do
        [ -e "/proc/$p" ] && [ "$(awk '{ print $3 }' "/proc/$p/stat" 2>/dev/null)" != Z ] &&
            echo "process $p ($(tr '\0' ' ' <"/proc/$p/cmdline" | head -c 60))"
    done
    marked "$mark" | sed 's/^/marked process /'
    for n in $displays; do
        [ ! -e "/tmp/.X${n#:}-lock" ] || echo "the lock file of display $n"
    done
    [ ! -e "$own" ] || echo "the folder $own"
}

# Waits for file $1 to say "ready" while process $2 runs; the inner run's
# skip (status 77) skips the test.
wait_ready() {
    for _ in $(seq 600); do
        grep -qx ready "$1" 2>/dev/null && return 0
        if ! kill -0 "$2" 2>/dev/null; then
            local status=0
            wait "$2" || status=$?
            [ "$status" -ne 77 ] || { echo "SKIP: $(sed -n 's/^SKIP: //p' "$1.log" 2>/dev/null | head -n1)"; exit 77; }
            fail "the servers did not start (status $status): $(tail -n 3 "$1.log" 2>/dev/null | tr '\n' '|')"
        fi
        sleep 0.05
    done
    fail "the servers did not start in 30 s"
}

# A CTest project of one test, the servers with the sound server $3, that
# times out after $2 s.
ctest_project() {
    local dir=$1
    cat >"$dir/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.13)
project(leftovers NONE)
enable_testing()
add_test(NAME servers COMMAND "$servers" "$program" "$3" "$dir/run.txt" wait)
set_tests_properties(servers PROPERTIES TIMEOUT $2)
EOF
    cmake -S "$dir" -B "$dir/build" >"$dir/cmake.log" 2>&1 || fail "cmake: $(tail -n 3 "$dir/cmake.log")"
}

# "SOUND SERVER|HOW THE TEST ENDS"
cases=(
    "pulseaudio|ctest-timeout" "pulseaudio|sigkill" "pulseaudio|sigterm" "pulseaudio|exit"
    "pipewire|ctest-timeout" "pipewire|sigkill"
)
for c in "${cases[@]}"; do
    IFS='|' read -r kind how <<<"$c"
    label="$kind, $how"
    # In the test's own folder, of a plain name: CMake splits the path of
    # the folder a user cloned into at its ';', and would write beside it.
    run=$(mktemp -d "$TEST_OWN_DIR/$kind-$how.XXXXXX")
    file=$run/run.txt
    # The user's home as the test finds it, and no XDG folders set.
    mkdir "$run/user-home"
    user=(env -u TAVROLINE_TEST_MARK -u TMPDIR -u SOUND_RUN_PARENT -u XDG_RUNTIME_DIR -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME
        -u XDG_STATE_HOME HOME="$run/user-home")
    # A test of its own: its own mark, folders and reaper.
    case $how in
    ctest-timeout)
        ctest_project "$run" 25 "$kind"
        (cd "$run/build" && "${user[@]}" ctest --output-on-failure >"$file.log" 2>&1) &
        pid=$!
        wait_ready "$file" "$pid"
        status=0
        wait "$pid" || status=$?
        grep -q 'Timeout' "$file.log" || fail "$label: CTest did not time the test out: $(tail -n 3 "$file.log" | tr '\n' '|')"
        ;;
    *)
        mode="wait"
        [ "$how" != exit ] || mode="exit"
        (cd "$run" && exec "${user[@]}" "$servers" "$program" "$kind" "$file" "$mode" >"$file.log" 2>&1) &
        pid=$!
        wait_ready "$file" "$pid"
        case $how in
        sigkill) kill -KILL "$pid" ;;
        sigterm) kill -TERM "$pid" ;;
        esac
        wait "$pid" 2>/dev/null || true
        ;;
    esac
    ended=$(date +%s%N)
    own=$(sed -n 's/^own //p' "$file")
    read -r -a folders <<<"$(sed -n 's/^folders //p' "$file")"
    for folder in "${folders[@]}"; do
        [[ $folder == "$own"/* ]] || fail "$label: the test's programs were given $folder, not a folder of the test's own"
    done
    left=""
    for _ in $(seq 150); do
        left=$(left_of "$file")
        [ -n "$left" ] || break
        sleep 0.1
    done
    [ -z "$left" ] || fail "$label: 15 s after the test ended, still there: $(tr '\n' ';' <<<"$left")"
    written=$(find "$run/user-home" -mindepth 1 | tr '\n' ' ')
    [ -z "$written" ] || fail "$label: written into the user's home: $written"
    echo "ok: $label: nothing left after $((($(date +%s%N) - ended) / 1000000)) ms ($(wc -w <<<"$(sed -n 's/^pids //p' "$file")") processes)"
done
echo "PASS: nothing the helpers start outlives its test, however the test ends"
