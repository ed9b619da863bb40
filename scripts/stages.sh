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
# $1 marks FAILED, each with the tests its note says failed: "NAME (T1, T2)".
failed_stages() {
    sed -n '/^== summary$/,$p' "$1" |
        sed -n -e 's/^FAILED *\(.*\) (status [0-9]*, [0-9]*m[0-9]*s); [0-9]* tests\? failed (\([^)]*\)).*/\1 (\2)/p' \
            -e 't' -e 's/^FAILED *\(.*\) (status [0-9]*, [0-9]*m[0-9]*s).*/\1/p'
}

# Prints, a line each, the stages of that summary with tests that failed at
# first and passed when run again: "NAME (T1, T2)".
flaky_stages() {
    sed -n '/^== summary$/,$p' "$1" |
        sed -n 's/^[A-Za-z]* *\(.*\) (\(status [0-9]*, \)\?[0-9]*m[0-9]*s);.* [0-9]* tests\? failed at first and passed when run again alone (\([^)]*\)).*/\1 (\3)/p'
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
# run again.
run_ctest() {
    local dir=$1 status=0 skipped failed again still passed
    shift
    rm -f "$dir/junit.xml" "$dir/junit-again.xml"
    (cd "$dir" && with_private_loopback ctest --no-tests=error --output-on-failure -j "${jobs:-4}" \
        --output-junit "$dir/junit.xml" "$@") || status=$?
    # Named in the summary, which is often all of a long run that is read.
    failed=$(failed_tests "$dir/junit.xml" 2>/dev/null || true)
    if [ -n "$failed" ] && [ "$(wc -l <<<"$failed")" -le 2 ]; then
        echo "== $(tests_count "$failed") failed ($(tests_listed "$failed")): once more, one at a time"
        again=0
        (cd "$dir" && with_private_loopback ctest --output-on-failure --rerun-failed \
            --output-junit "$dir/junit-again.xml" "$@") || again=$?
        still=$(failed_tests "$dir/junit-again.xml" 2>/dev/null || true)
        [ "$again" -eq 0 ] || [ -n "$still" ] || still=$failed
        passed=$(grep -vxF -f <(printf '%s\n' "$still") <<<"$failed" || true)
        [ -z "$still" ] || stage_note "$(tests_count "$still") failed ($(tests_listed "$still"))"
        [ -z "$passed" ] ||
            stage_note "$(tests_count "$passed") failed at first and passed when run again alone ($(tests_listed "$passed"))"
        [ "$again" -ne 0 ] || status=0
    elif [ -n "$failed" ]; then
        stage_note "$(tests_count "$failed") failed ($(tests_listed "$failed"))"
    fi
    skipped=$(skipped_tests "$dir/junit.xml" 2>/dev/null || true)
    if [ -n "$skipped" ]; then
        printf '%s\n' "$skipped" | sed 's/^/  skipped: /'
        stage_note "$(tests_count "$skipped") skipped: $(paste -sd ';' <<<"$skipped" | sed 's/;/; /g')"
    fi
    return "$status"
}

# Adds "$*" to what the running stage's summary line says.
stage_note() {
    echo "$*" >>"$STAGE_NOTE"
}

# Called in a stage: ends it as skipped, for the reason "$*".
skip_stage() {
    echo "$*" >>"$STAGE_SKIP"
    exit 77
}

# Runs the stages "NAME|COMMAND ARGS..." in order, each in a subshell with
# errexit on, so that its first failing command ends that stage and not the
# run. Then prints "== summary" and a line a stage: passed, FAILED (with its
# status) or skipped (with its reason), its time, and its notes. Returns 1
# when any stage failed, else 0. Call it as a plain command, not in an if,
# && or || list: there bash ignores errexit inside the stages too.
run_stages() {
    local stage name command status start time note line failed=0 summary=() errexit=""
    [[ $- != *e* ]] || errexit=yes
    for stage in "$@"; do
        name=${stage%%|*}
        read -r -a command <<<"${stage#*|}"
        echo "== $name"
        STAGE_NOTE=$(mktemp) STAGE_SKIP=$(mktemp)
        start=$SECONDS
        set +e
        (set -e; "${command[@]}")
        status=$?
        [ -z "$errexit" ] || set -e
        time=$(printf '%dm%02ds' $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)))
        note=$(awk 'NR > 1 { printf "; " } { printf "%s", $0 }' "$STAGE_NOTE")
        if [ "$status" -eq 77 ] && [ -s "$STAGE_SKIP" ]; then
            line="skipped   $name: $(paste -sd ' ' "$STAGE_SKIP")"
        elif [ "$status" -eq 0 ]; then
            line="passed    $name ($time)${note:+; $note}"
        else
            line="FAILED    $name (status $status, $time)${note:+; $note}"
            failed=1
        fi
        rm -f "$STAGE_NOTE" "$STAGE_SKIP"
        summary+=("$line")
    done
    echo "== summary"
    printf '%s\n' "${summary[@]}"
    return "$failed"
}
