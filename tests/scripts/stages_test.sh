#!/usr/bin/env bash
# scripts/test's stage runner: a failing stage does not stop the ones after
# it, the run ends with a short line a stage (its time, skipped ones too)
# and a line below it for each failed, flaky and skipped test, and fails
# when one failed; the names of the tests CTest failed and the reasons of
# those it skipped are read from its JUnit file; a test or two that fail
# are run once more, unless the first run must pass (--busy); a stage that
# leaves a process running fails naming it; --plan runs no stage past its
# checks.
# Usage: stages_test.sh PROGRAM SOURCE_DIR (PROGRAM is not used).
# shellcheck disable=SC2317 # the stages are called through run_stages
set -euo pipefail
. "$(dirname "$0")/../support/lib.sh"
. "$2/scripts/stages.sh"

# staged OUT STAGE...: runs run_stages as scripts/test calls it, a plain
# command (in an || list bash would ignore errexit inside the stages too),
# its output in the file OUT; sets status to what it returned and shown to
# its summary, times written TIME and pids N.
staged() {
    local out=$1
    shift
    set +e
    run_stages "$@" >"$out" 2>&1
    status=$?
    set -e
    shown=$(sed -n '/^== summary$/,$p' "$out" | sed 1d | sed 's/[0-9]*m[0-9][0-9]s/TIME/g; s/pid [0-9]*/pid N/')
}

# Stages as scripts/test has them: a failing command ends its own stage.
stage_fails() {
    echo "before"
    false
    echo "after the failure" >>ran
}
stage_passes() {
    echo "$1" >>ran
    stage_note "a note"
}
stage_fails_noted() {
    test_notes failed "A.b
c_d"
    stage_note "a note"
    false
}
stage_skips() {
    skip_stage "not on this machine"
    echo "after the skip" >>ran
}
stage_exits_77() {
    exit 77
}
rm -f ran
staged stages.out "one|stage_passes first" "two|stage_fails" "three|stage_skips" "four|stage_exits_77" \
    "five|stage_passes last" "six|stage_fails_noted"
[ "$status" -eq 1 ] || fail "a failed stage: run_stages returned $status, expected 1"
[ "$(cat ran)" = "$(printf 'first\nlast')" ] || fail "the stages that ran to the end: $(paste -sd ' ' ran)"
# "LINE EXPECTED IN THE SUMMARY", in order.
want=(
    "passed    TIME  one"
    "  a note"
    "FAILED    TIME  two (status 1)"
    "skipped   TIME  three: not on this machine"
    "FAILED    TIME  four (status 77)"
    "passed    TIME  five"
    "  a note"
    "FAILED    TIME  six (status 1)"
    "  failed   A.b"
    "  failed   c_d"
    "  a note"
)
[ "$shown" = "$(printf '%s\n' "${want[@]}")" ] || fail "the summary: $shown"
echo "ok: every stage ran, the summary has a line each, status 1"
# As the fresh-system stages read a run's summary from its log.
got=$(failed_stages stages.out | paste -sd ';')
[ "$got" = "two;four;six" ] || fail "the failed stages read from the summary: $got"
got=$(summary_tests stages.out failed | tr '\t' '=' | paste -sd ';')
[ "$got" = "six=A.b;six=c_d" ] || fail "the failed tests read from the summary: $got"
echo "ok: the failed stages and their failed tests: $got"

staged stages.out "one|stage_passes only"
[ "$status" -eq 0 ] || fail "no failed stage: run_stages returned $status"
echo "ok: no failed stage, status 0"

# A stage that leaves a process behind fails, naming it, and the process
# is ended; one whose daemon left its session is caught all the same.
stage_leaves_one() {
    sleep 1234 &
    echo $! >left.pids
    setsid sleep 1235 </dev/null >/dev/null 2>&1 &
    echo $! >>left.pids
}
staged left.out "leaves|stage_leaves_one" "after|stage_passes after"
[ "$status" -eq 1 ] || fail "a stage that left processes: run_stages returned $status"
want=(
    "FAILED    TIME  leaves (status 1)"
    "  left running: sleep 1234 (pid N)"
    "  left running: sleep 1235 (pid N)"
    "passed    TIME  after"
    "  a note"
)
[ "$shown" = "$(printf '%s\n' "${want[@]}")" ] || fail "the summary of a stage that left processes: $shown"
# Ended: gone once whoever inherited it has reaped it.
while read -r pid; do
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    ! kill -0 "$pid" 2>/dev/null || fail "the process $pid the stage left is still running"
done <left.pids
echo "ok: a stage that leaves processes fails naming them, and they are ended"

# --plan: a stage ends at stage_ready, as one that would run; a skipped one
# says why.
stage_ready_then() {
    stage_ready
    echo "ran" >>ran
}
rm -f ran
STAGE_PLAN=yes staged plan.out "runs|stage_ready_then" "three|stage_skips"
[ "$status" -eq 0 ] || fail "--plan: run_stages returned $status"
[ ! -e ran ] || fail "--plan ran a stage past its checks"
[ "$shown" = "$(printf '%s\n' "to run    runs" "skipped   TIME  three: not on this machine")" ] || fail "--plan's summary: $shown"
echo "ok: --plan runs no stage past its checks and says which would be skipped"

# Groups ("--") run side by side: a stage of the first waits for one of
# the second, which waits for the first's start, so that run one after the
# other neither would end. Each stage's lines come whole, in the order the
# stages end; the summary keeps the order given; a failed stage fails the
# run and stops nothing in any group.
stage_meets() {
    echo "$1 starts"
    touch "$1.started"
    for _ in $(seq 600); do
        [ -e "$2.started" ] && break
        sleep 0.1
    done
    [ -e "$2.started" ] || { echo "$1 never met $2"; return 1; }
    echo "$1 met $2"
    stage_note "$1's note"
}
stage_after() {
    echo "$1 ran"
    [ -z "${2:-}" ] || false
}
rm -f -- *.started
staged groups.out "a|stage_meets a b" "a2|stage_after a2 fails" -- "b|stage_meets b a" "b2|stage_after b2"
[ "$status" -eq 1 ] || fail "groups side by side, one stage failing: run_stages returned $status, expected 1"
want=(
    "passed    TIME  a"
    "  a's note"
    "FAILED    TIME  a2 (status 1)"
    "passed    TIME  b"
    "  b's note"
    "passed    TIME  b2"
)
[ "$shown" = "$(printf '%s\n' "${want[@]}")" ] || fail "the summary of groups side by side: $shown"
# Each stage's own lines, its header first, with no line of another between.
for s in a a2 b b2; do
    lines=$(grep -n "^== $s$\|^$s " groups.out | cut -d: -f1 | paste -sd ' ')
    read -r first _ <<<"$lines"
    n=$(wc -w <<<"$lines")
    [ "$(seq -s ' ' "$first" $((first + n - 1)))" = "$lines" ] ||
        fail "stage $s's lines are not whole (lines $lines): $(paste -sd '|' groups.out)"
    grep -qx "== $s: started beside other stages, its lines below once it ends" groups.out ||
        fail "no line for stage $s's start: $(paste -sd '|' groups.out)"
done
echo "ok: groups run side by side, each stage's lines whole, the summary in the order given"

# A real CTest run with tests that skip as the project's do.
# In a folder of a plain name: CMake splits the path of the folder a user
# cloned into at its ';', and would write its files outside the build.
ct=$(mktemp -d "$TEST_OWN_DIR/stages.XXXXXX")
trap 'rm -rf "$ct"' EXIT
cat >"$ct/CMakeLists.txt" <<'EOF_CMAKE'
cmake_minimum_required(VERSION 3.16)
project(skips NONE)
enable_testing()
add_test(NAME script_skip COMMAND sh -c "echo starting; echo 'SKIP: no display here'; exit 77")
add_test(NAME passes COMMAND true)
add_test(NAME gtest_skip COMMAND sh -c "echo '[ RUN      ] T.t'; echo 'x.cpp:3: Skipped'; echo 'needs root'; echo '[  SKIPPED ] T.t (0 ms)'; exit 77")
add_test(NAME silent_skip COMMAND sh -c "echo last words; exit 77")
add_test(NAME fails COMMAND false)
add_test(NAME times_out COMMAND sleep 30)
add_test(NAME crashes COMMAND sh -c "kill -SEGV $$")
set_tests_properties(script_skip gtest_skip silent_skip PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(times_out PROPERTIES TIMEOUT 1)
EOF_CMAKE
cmake -S "$ct" -B "$ct/build" >/dev/null
(cd "$ct/build" && ctest --output-junit "$PWD/junit.xml" >/dev/null 2>&1) && fail "ctest passed with failing tests"
got=$(skipped_tests "$ct/build/junit.xml")
want_skips="script_skip (no display here)
gtest_skip (needs root)
silent_skip (last words)"
[ "$got" = "$want_skips" ] || fail "the skipped tests read from CTest's JUnit file: $got"
echo "ok: the skipped tests and their reasons: $(paste -sd ';' <<<"$got")"
got=$(failed_tests "$ct/build/junit.xml" | paste -sd ' ')
[ "$got" = "fails times_out crashes" ] || fail "the failed tests read from CTest's JUnit file: $got"
echo "ok: the failed tests, a timeout and a crash among them: $got"

# run_ctest's second chance: a test that fails once and then passes leaves
# its stage passed and named; one that fails again fails it; three failures
# are not run again.
with_private_loopback() { "$@"; }
mkdir -p "$ct/again"
cat >"$ct/again/CMakeLists.txt" <<EOF_CMAKE
cmake_minimum_required(VERSION 3.16)
project(again NONE)
enable_testing()
add_test(NAME flaky COMMAND sh -c "[ -e '$ct/once' ] && exit 0; touch '$ct/once'; echo first try fails; exit 1")
add_test(NAME broken COMMAND false)
add_test(NAME fine COMMAND true)
# Fails, and run again ends the ctest that runs it: no record of the second
# run is written, which is no pass.
add_test(NAME unrecorded COMMAND sh -c "[ -e '$ct/killed' ] && kill -TERM \$PPID; touch '$ct/killed'; exit 1")
EOF_CMAKE
cmake -S "$ct/again" -B "$ct/again/build" >/dev/null
stage_flaky() {
    rm -f "$ct/once"
    run_ctest "$ct/again/build" -E 'broken|unrecorded'
}
stage_flaky_and_broken() {
    rm -f "$ct/once"
    run_ctest "$ct/again/build" -E unrecorded
}
stage_skip_tests() {
    run_ctest "$ct/build" -R skip
}
stage_unrecorded() {
    rm -f "$ct/killed"
    run_ctest "$ct/again/build" -R unrecorded
}
stage_three_fail() {
    run_ctest "$ct/build" -E 'skip|passes'
}
staged again.out "flaky|stage_flaky" "flaky and broken|stage_flaky_and_broken" "three|stage_three_fail" \
    "unrecorded|stage_unrecorded" "skips|stage_skip_tests"
[ "$status" -eq 1 ] || fail "run_ctest's stages: run_stages returned $status, expected 1"
want=(
    "passed    TIME  flaky"
    "  flaky    flaky (failed at first, passed when run again alone)"
    "FAILED    TIME  flaky and broken (status 8)"
    "  failed   broken"
    "  flaky    flaky (failed at first, passed when run again alone)"
    "FAILED    TIME  three (status 8)"
    "  failed   fails"
    "  failed   times_out"
    "  failed   crashes"
    "FAILED    TIME  unrecorded (status 8)"
    "  failed   unrecorded"
    "passed    TIME  skips"
    "  skipped  script_skip: no display here"
    "  skipped  gtest_skip: needs root"
    "  skipped  silent_skip: last words"
)
[ "$shown" = "$(printf '%s\n' "${want[@]}")" ] || fail "run_ctest's notes: $shown"
grep -q "first try fails" again.out || fail "the first failure's output is not shown"
reruns=$(grep "once more, one at a time" again.out || true)
[ "$reruns" = "$(printf '%s\n' "== 1 test failed (flaky): once more, one at a time" \
    "== 2 tests failed (flaky, broken): once more, one at a time" "== 1 test failed (unrecorded): once more, one at a time")" ] ||
    fail "not run again exactly where one or two failed, each named: $reruns"
echo "ok: a test that fails once is run again and named; one that fails again, or whose second run leaves no record, fails its stage; three are not run again"
got=$(summary_tests again.out flaky | tr '\t' '=' | paste -sd ';')
[ "$got" = "flaky=flaky;flaky and broken=flaky" ] || fail "the flaky tests read from the summary: $got"
got=$(failed_stages again.out | paste -sd ';')
[ "$got" = "flaky and broken;three;unrecorded" ] || fail "the failed stages of run_ctest's: $got"
got=$(summary_tests again.out failed | tr '\t' '=' | paste -sd ';')
[ "$got" = "flaky and broken=broken;three=fails;three=times_out;three=crashes;unrecorded=unrecorded" ] ||
    fail "the failed tests of run_ctest's read from the summary: $got"
got=$(summary_tests again.out skipped | tr '\t' '=' | paste -sd ';')
[ "$got" = "skips=script_skip;skips=gtest_skip;skips=silent_skip" ] || fail "the skipped tests read from the summary: $got"
echo "ok: read from the summary: the stages that failed and their tests, and those with a test that passed when run again"

# A test's reaper, which ends its work after the test has, is waited for at
# the stage's end, not taken for a process the stage left running.
mkdir -p "$ct/reaped/support"
printf 'import time\ntime.sleep(2)\n' >"$ct/reaped/support/reaper.py"
cat >"$ct/reaped/CMakeLists.txt" <<EOF_CMAKE
cmake_minimum_required(VERSION 3.16)
project(reaped NONE)
enable_testing()
add_test(NAME reaped COMMAND sh -c "setsid -f python3 '$ct/reaped/support/reaper.py' </dev/null >/dev/null 2>&1")
EOF_CMAKE
cmake -S "$ct/reaped" -B "$ct/reaped/build" >/dev/null
stage_reaped() {
    run_ctest "$ct/reaped/build"
}
staged reaped.out "reaped|stage_reaped"
[ "$status" -eq 0 ] || fail "a stage whose test's reaper outlasts it (status $status): $(tail -n 3 reaped.out | paste -sd '|')"
[ "$shown" = "passed    TIME  reaped" ] || fail "a stage whose test's reaper outlasts it: $shown"
echo "ok: a test's reaper that outlasts its test is waited for, not taken for something left running"

# scripts/test --busy: the first run must pass, so a flaky test fails the
# stage and nothing is run again.
STAGE_NO_RERUN=yes staged busy.out "flaky, busy|stage_flaky"
[ "$status" -eq 1 ] || fail "a flaky test under STAGE_NO_RERUN: run_stages returned $status, expected 1"
[ "$shown" = "$(printf '%s\n' "FAILED    TIME  flaky, busy (status 8)" "  failed   flaky")" ] ||
    fail "a flaky test under STAGE_NO_RERUN: $shown"
! grep -q "once more" busy.out || fail "a test was run again under STAGE_NO_RERUN"
echo "ok: with STAGE_NO_RERUN (scripts/test --busy) a test that fails once fails its stage, run once"
echo "PASS: the stage runner, the failed tests and the skip reasons"
