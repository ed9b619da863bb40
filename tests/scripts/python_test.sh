#!/usr/bin/env bash
# The python3 the scripts and the tests run is Debian's, whatever comes first
# on the caller's PATH: a version manager's shim, which on a busy machine took
# seconds to start and had none of the python3-* modules. Here a python3 that
# fails and says so stands first on PATH; the scripts' own Python (the
# stages' reading of CTest's results), a test under CTest (a CTest project of
# the suite's own tavroline_e2e_test) and a test's helpers run by hand each
# run /usr/bin/python3, and the shim is never started.
# Usage: python_test.sh PROGRAM SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../support/lib.sh"
program=$1 source_dir=$2
shim=$PWD/shim
rm -rf "$shim"
mkdir -p "$shim"
cat >"$shim/python3" <<'EOF_SHIM'
#!/bin/sh
echo "the python3 first on PATH ran: $*" >>"$SHIM_LOG"
exit 1
EOF_SHIM
chmod +x "$shim/python3"
export SHIM_LOG=$PWD/shim.log
: >"$SHIM_LOG"
shimmed=$shim:$PATH

# The scripts.
cat >junit.xml <<'EOF_XML'
<testsuite><testcase name="one_failed"><failure message="Failed"/></testcase><testcase name="one_passed"/></testsuite>
EOF_XML
# shellcheck disable=SC2016 # expanded by the inner shell
got=$(PATH=$shimmed bash -c '. "$1/scripts/lib.sh" 2>/dev/null && . "$1/scripts/stages.sh" && failed_tests "$2" && command -v python3' \
    sh "$source_dir" "$PWD/junit.xml") || fail "the scripts with a python3 shim first on PATH: '$got' ($(cat "$SHIM_LOG"))"
[ "$got" = "$(printf '%s\n' one_failed /usr/bin/python3)" ] || fail "the scripts with a python3 shim first on PATH said '$got'"

# A test under CTest: the program given as tavroline_e2e_test gives it.
project=$(mktemp -d "$TEST_OWN_DIR/project.XXXXXX")
cp "$source_dir/tests/support/e2e_test.cmake" "$project/"
cat >"$project/which.sh" <<'EOF_TEST'
#!/bin/sh
command -v python3 >"$OUT"
python3 -c 'import sys; print(sys.executable)' >>"$OUT"
EOF_TEST
chmod +x "$project/which.sh"
cat >"$project/CMakeLists.txt" <<EOF_CMAKE
cmake_minimum_required(VERSION 3.13)
project(shimmed NONE)
enable_testing()
add_executable(tavroline IMPORTED)
set_target_properties(tavroline PROPERTIES IMPORTED_LOCATION "\${PROGRAM}")
include(e2e_test.cmake)
tavroline_e2e_test(which which.sh)
EOF_CMAKE
cmake -S "$project" -B "$project/build" -DPROGRAM="$program" >"$project/cmake.log" 2>&1 ||
    fail "cmake: $(tail -n 3 "$project/cmake.log")"
(cd "$project/build" && PATH=$shimmed OUT=$PWD/which.out ctest --output-on-failure >ctest.log 2>&1) ||
    fail "the CTest test with a python3 shim first on PATH: $(tail -n 5 "$project/build/ctest.log")"
got=$(cat "$project/build/which.out")
[ "$got" = "$(printf '%s\n' /usr/bin/python3 /usr/bin/python3)" ] || fail "a CTest test with a python3 shim first on PATH ran '$got'"

# A test's helpers run by hand: the reaper they start, and what the test runs.
# shellcheck disable=SC2016 # expanded by the inner shell
got=$(cd "$project" && PATH=$shimmed env -u TAVROLINE_TEST_MARK bash -c '. "$1/tests/support/lib.sh" && python3 -c "import sys; print(sys.executable)"' \
    sh "$source_dir") || fail "a test run by hand with a python3 shim first on PATH: '$got' ($(cat "$SHIM_LOG"))"
[ "$got" = /usr/bin/python3 ] || fail "a test run by hand with a python3 shim first on PATH ran '$got'"

[ ! -s "$SHIM_LOG" ] || fail "the python3 first on PATH was started: $(head -n 3 "$SHIM_LOG")"
echo "PASS: the scripts, a CTest test and a test's helpers run Debian's python3 with a shim first on PATH"
