# The stages of scripts/test: each runs even when one before it failed, and
# the run ends with a line a stage.
# shellcheck shell=bash

# Prints "NAME (REASON)" for each test that the JUnit file $1 of a ctest run
# marks skipped: the reason is what the test said after "SKIP: " (the
# scripts) or on the line after GoogleTest's "...: Skipped", else its last
# line of output.
skipped_tests() {
    python3 - "$1" <<'EOF_PY'
import sys
import xml.etree.ElementTree as ET

for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    skipped = case.find("skipped")
    if skipped is None:
        continue
    lines = [l.strip() for l in (case.findtext("system-out") or "").splitlines() if l.strip()]
    reasons = [l[len("SKIP: "):] for l in lines if l.startswith("SKIP: ")]
    reasons += [lines[i + 1] for i, l in enumerate(lines[:-1]) if l.endswith(": Skipped")]
    reason = reasons[0] if reasons else lines[-1] if lines else skipped.get("message", "")
    print(f"{case.get('name')} ({reason})")
EOF_PY
}

# Prints the name of each test that the JUnit file $1 of a ctest run marks
# failed (a failing status, a timeout or a crash), a line each.
failed_tests() {
    python3 - "$1" <<'EOF_PY'
import sys
import xml.etree.ElementTree as ET

for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.find("failure") is not None or case.find("error") is not None:
        print(case.get("name"))
EOF_PY
}

# Prints, a line each, the stages that the summary of run_stages in the log
# $1 marks FAILED.
failed_stages() {
    sed -n '/^== summary$/,$p' "$1" | sed -n 's/^FAILED  *[0-9]*m[0-9]*s  *\(.*\) (status [0-9]*)$/\1/p'
}

# Prints "STAGE<TAB>TEST" for each test that the summary of run_stages in
# the log $1 lists as KIND ($2: failed, flaky or skipped) below a stage.
summary_tests() {
    sed -n '/^== summary$/,$p' "$1" | awk -v kind="$2" '
        /^[A-Za-z]/ { stage = $0; sub(/^[A-Za-z]+ +[0-9]+m[0-9]+s +/, "", stage); sub(/ \(status [0-9]+\)$/, "", stage) }
        $1 == kind && /^  / { test = $0; sub(/^ +[a-z]+ +/, "", test); sub(/[ :].*/, "", test); print stage "\t" test }'
}

# "N test" or "N tests", for the lines of names $1; and those names as "A, B".
tests_count() {
    local n
    n=$(wc -l <<<"$1")
    printf '%s test%s' "$n" "$([ "$n" -eq 1 ] || echo s)"
}
tests_listed() {
    paste -sd ',' <<<"$1" | sed 's/,/, /g'
}

# Runs the tests of build folder $1 (ctest options may follow), $jobs (or 4) at
# a time, in a network namespace of their own (with_private_loopback of
# scripts/lib.sh); the failed and the skipped ones go into the
# stage's notes. A test or two that fail among many are run once more, one
# at a time: a test that then passes leaves the stage passed, named in its
# note with its first failure's output above, so that a rare failure under
# load is seen without holding up the rest. More failures than that are not
# run again, nor any where STAGE_NO_RERUN is set (scripts/test --busy).
run_ctest() {
    local dir=$1 status=0 skipped failed again still passed
    shift
    rm -f "$dir/junit.xml" "$dir/junit-again.xml"
    (cd "$dir" && with_private_loopback ctest --no-tests=error --output-on-failure -j "${jobs:-4}" \
        --output-junit "$dir/junit.xml" "$@") || status=$?
    wait_for_reapers
    # Named in the summary, which is often all of a long run that is read.
    failed=$(failed_tests "$dir/junit.xml" 2>/dev/null || true)
    if [ -n "$failed" ] && [ -z "${STAGE_NO_RERUN:-}" ] && [ "$(wc -l <<<"$failed")" -le 2 ]; then
        echo "== $(tests_count "$failed") failed ($(tests_listed "$failed")): once more, one at a time"
        again=0
        (cd "$dir" && with_private_loopback ctest --output-on-failure --rerun-failed \
            --output-junit "$dir/junit-again.xml" "$@") || again=$?
        wait_for_reapers
        still=$(failed_tests "$dir/junit-again.xml" 2>/dev/null || true)
        [ "$again" -eq 0 ] || [ -n "$still" ] || still=$failed
        passed=$(grep -vxF -f <(printf '%s\n' "$still") <<<"$failed" || true)
        [ -z "$still" ] || test_notes failed "$still"
        [ -z "$passed" ] || test_notes flaky "$passed" " (failed at first, passed when run again alone)"
        [ "$again" -ne 0 ] || status=0
    elif [ -n "$failed" ]; then
        test_notes failed "$failed"
    fi
    skipped=$(skipped_tests "$dir/junit.xml" 2>/dev/null || true)
    if [ -n "$skipped" ]; then
        printf '%s\n' "$skipped" >"$dir/skipped.txt"
        sed 's/^/  skipped: /' "$dir/skipped.txt"
        # "NAME (REASON)" reads as "NAME: REASON" below the stage.
        test_notes skipped "$(sed 's/^\([^ ]*\) (\(.*\))$/\1: \2/' "$dir/skipped.txt")"
    fi
    return "$status"
}

# Waits (15 s at most) for the reapers of the tests (tests/support/reaper.py)
# that carry the running stage's mark: each ends what its test left and
# removes its folders after the test has ended, which on a busy machine may
# outlast the stage's last test by seconds. Not something left running.
wait_for_reapers() {
    [ -n "${TAVROLINE_STAGE:-}" ] || return 0
    local marked
    for _ in $(seq 150); do
        # Read whole first: a grep -q that ends the pipe before the list has
        # been written would count, under pipefail, as no reaper left.
        marked=$(marked_processes "$TAVROLINE_STAGE")
        grep -q 'support/reaper\.py' <<<"$marked" || return 0
        sleep 0.1
    done
}

# A line below the running stage's summary line for each test of the lines
# $2, marked $1 (failed, flaky, skipped), with $3 after each.
test_notes() {
    local t
    while IFS= read -r t; do
        stage_note "$(printf '%-8s %s%s' "$1" "$t" "${3:-}")"
    done <<<"$2"
}

# Adds the line "$*" below the running stage's summary line.
stage_note() {
    echo "$*" >>"$STAGE_NOTE"
}

# Prints "PID COMMAND LINE", a line each, for the processes still running
# that carry the mark $1 in their environment (those a stage started and
# what they started, daemons included; not those started with an emptied
# environment, such as a fresh system's, which scripts/in-debian checks).
marked_processes() {
    local p pid
    for p in /proc/[0-9]*; do
        pid=${p#/proc/}
        if [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ]; then continue; fi
        grep -qzxF "TAVROLINE_STAGE=$1" "$p/environ" 2>/dev/null || continue
        printf '%s %s\n' "$pid" "$(tr '\0' ' ' <"$p/cmdline" 2>/dev/null | cut -c1-80)"
    done
}

# Ends the processes marked $1 (TERM, then KILL after 2 s), and prints what
# they were, "COMMAND (pid N)" a line each.
end_marked() {
    local left pids
    left=$(marked_processes "$1")
    [ -n "$left" ] || return 0
    pids=$(awk '{ print $1 }' <<<"$left")
    # shellcheck disable=SC2086 # one argument a pid
    kill $pids 2>/dev/null || true
    for _ in $(seq 20); do
        [ -n "$(marked_processes "$1")" ] || break
        sleep 0.1
    done
    pids=$(marked_processes "$1" | awk '{ print $1 }')
    # shellcheck disable=SC2086 # the same
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    awk '{ pid = $1; $1 = ""; sub(/^ /, ""); sub(/ $/, ""); print $0 " (pid " pid ")" }' <<<"$left"
}

# Called in a stage once it has found it can run: with STAGE_PLAN set
# (scripts/test --plan) it ends there, as one that would run.
stage_ready() {
    [ -z "${STAGE_PLAN:-}" ] || exit 0
}

# Called in a stage: ends it as skipped, for the reason "$*".
skip_stage() {
    echo "$*" >>"$STAGE_SKIP"
    exit 77
}

# Runs the stage "NAME|COMMAND ARGS..." $1 in a subshell with errexit on, so
# that its first failing command ends that stage and not the run, and writes
# its summary lines to the file $2: passed, FAILED (with its status) or
# skipped (with its reason), its time and its name; below it, a line each
# for its notes. A stage that leaves a process running fails, naming it,
# and the process is ended. Returns 1 when the stage failed.
run_stage() {
    local name command status start time line left mark
    name=${1%%|*}
    read -r -a command <<<"${1#*|}"
    echo "== $name"
    STAGE_NOTE=$(mktemp) STAGE_SKIP=$(mktemp)
    mark=$$.$BASHPID.$RANDOM.$SECONDS
    start=$SECONDS
    set +e
    (set -e; export TAVROLINE_STAGE=$mark; "${command[@]}")
    status=$?
    left=$(end_marked "$mark")
    if [ -n "$left" ]; then
        echo "== $name: still running at its end, now ended: $(paste -sd ';' <<<"$left" | sed 's/;/; /g')"
        while IFS= read -r line; do
            stage_note "left running: $line"
        done <<<"$left"
        [ "$status" -ne 0 ] && [ "$status" -ne 77 ] || status=1
    fi
    time=$(printf '%dm%02ds' $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)))
    if [ "$status" -eq 77 ] && [ -s "$STAGE_SKIP" ]; then
        line="skipped   $time  $name: $(paste -sd ' ' "$STAGE_SKIP")"
    elif [ "$status" -eq 0 ] && [ -n "${STAGE_PLAN:-}" ]; then
        line="to run    $name"
    elif [ "$status" -eq 0 ]; then
        line="passed    $time  $name"
    else
        line="FAILED    $time  $name (status $status)"
    fi
    { echo "$line"; sed 's/^/  /' "$STAGE_NOTE"; } >"$2"
    rm -f "$STAGE_NOTE" "$STAGE_SKIP"
    case $line in FAILED*) return 1 ;; esac
}

# Runs the stages "NAME|COMMAND ARGS..." (run_stage), each running even
# when one before it failed, then prints "== summary" and their summary
# lines in the order given. A lone "--" among them starts a group: the
# groups run side by side, each its stages in order, and each stage's
# output is printed whole when it ends, so that the lines of two stages are
# never mixed (a stage's start is a line of its own). Stages side by side
# must not meet: each has its own folders, and its tests their own network
# namespaces. Returns 1 when any stage failed, else 0. Call it as a plain
# command, not in an if, && or || list: there bash ignores errexit inside
# the stages too.
run_stages() {
    local stage entry errexit="" dir n=0 i groups=1 failed=0 group=() names=() pids=() pid
    [[ $- != *e* ]] || errexit=yes
    dir=$(mktemp -d)
    for stage in "$@"; do
        [ "$stage" != -- ] || groups=$((groups + 1))
    done
    set +e
    for stage in "$@" --; do
        if [ "$stage" != -- ]; then
            n=$((n + 1))
            names[n]=${stage%%|*}
            if [ "$groups" -eq 1 ]; then
                run_stage "$stage" "$dir/$n.summary"
            else
                group+=("$n|$stage")
            fi
            continue
        fi
        [ "$groups" -gt 1 ] || break
        (
            for entry in "${group[@]}"; do
                i=${entry%%|*}
                flock "$dir" echo "== ${names[i]}: started beside other stages, its lines below once it ends"
                run_stage "${entry#*|}" "$dir/$i.summary" >"$dir/$i.log" 2>&1
                # Whole, once it has ended: the lock keeps two stages' lines apart.
                flock "$dir" cat "$dir/$i.log"
            done
        ) &
        pids+=("$!")
        group=()
    done
    for pid in "${pids[@]}"; do
        wait "$pid"
    done
    [ -z "$errexit" ] || set -e
    echo "== summary"
    for ((i = 1; i <= n; i++)); do
        # A group cut short (its shell killed) leaves its later stages without one.
        [ -s "$dir/$i.summary" ] || echo "FAILED    ${names[i]} (it did not end)" >"$dir/$i.summary"
        cat "$dir/$i.summary"
        ! grep -q '^FAILED' "$dir/$i.summary" || failed=1
    done
    rm -rf "$dir"
    return "$failed"
}
