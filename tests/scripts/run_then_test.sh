#!/usr/bin/env bash
# The README's two commands in a fresh copy of the source, main job first,
# as a user on their own machine runs them:
# scripts/run TEXT builds and sends TEXT (captured and decoded where there is
# no sound device, as here), and the test command that follows still builds
# and finds every test, because the two never share a build folder.
# Usage: run_then_test.sh PROGRAM SOURCE_DIR (PROGRAM is not used).
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
source_dir=$2

# In a folder whose name build tools misread, as a user may clone into.
copy=$PWD/$USER_FOLDER
rm -rf "${PWD:?}/${USER_FOLDER%%/*}"
mkdir -p "$copy"
# What a clone holds: the tracked files (and new ones not yet ignored).
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy")

# As a user's login shell has it: Debian's umask for users, no locale.
umask 002
unset LANG LANGUAGE LC_ALL

# No sound device: no sound server, no driver chosen.
env -u SDL_AUDIODRIVER -u PULSE_SERVER -u DISPLAY XDG_RUNTIME_DIR="$PWD/no-runtime" \
    "$copy/scripts/run" "hi" >run.out 2>run.err || { cat run.err; fail "scripts/run hi failed (its error output above)"; }
grep -qxF "Signal captured to $copy/build-run/capture/tavroline.wav" run.out ||
    fail "scripts/run did not say where it captured: $(tail -n 3 run.out)"
grep -qxF "minimodem decodes it as: hi" run.out || fail "scripts/run did not show the decoded text: $(tail -n 3 run.out)"
[ ! -e "$copy/build" ] || fail "scripts/run left a build/ for the tests to inherit"

# Its whole error output where it fails: CMake's first lines say what it
# did not find, its last ones only where it looked.
"$copy/scripts/test" --list >list.out 2>list.err || { cat list.err; fail "scripts/test --list failed (its error output above)"; }
count=$(sed -n 's/^Total Tests: //p' list.out)
grep -q ' cli_transmit$' list.out || fail "the test build lists no cli_transmit: $(tail -n 3 list.out)"
want=$(LC_ALL=C ctest --test-dir "$(dirname "$1")" -N 2>/dev/null | sed -n 's/^Total Tests: //p')
[ "$count" -eq "$want" ] || fail "after scripts/run the test build lists $count tests, this build $want"
echo "PASS: scripts/run hi decoded 'hi'; scripts/test then finds all $count tests"
