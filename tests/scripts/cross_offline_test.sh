#!/usr/bin/env bash
# scripts/cross offline: where the ARM package lists cannot be fetched, the
# sysroot says so with apt's own lines, not as a package apt cannot find.
# Offline is a network namespace with only loopback up.
# Usage: cross_offline_test.sh PROGRAM SOURCE_DIR (PROGRAM is not used).
set -euo pipefail
. "$(dirname "$0")/../support/lib.sh"
source_dir=$2
. "$source_dir/scripts/lib.sh"
. "$source_dir/scripts/cross.sh"

[ -n "$(private_loopback_option)" ] ||
    skip "no network namespace can be made here, to be offline in (run as root, or where user namespaces are allowed)"
# A sysroot of its own: the build's is left alone.
here=$PWD
sysroot_dir() { echo "$here/sysroot/$1"; }

status=0
# shellcheck disable=SC2016 # expanded by the inner shell
in_private_loopback bash -c '. "$1/scripts/lib.sh"; . "$1/scripts/cross.sh"; sysroot_dir() { echo "$2/sysroot/$1"; }; make_sysroot arm64' \
    sh "$source_dir" "$here" >offline.out 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "make_sysroot offline passed: $(tail -n 3 offline.out)"
grep -qx "Sysroot for arm64: the package lists could not be fetched:" offline.out ||
    fail "offline, the cause is not said: $(head -n 3 offline.out)"
grep -q "^E: Failed to fetch" offline.out || fail "offline, apt's own lines are not shown: $(head -n 3 offline.out)"
! grep -q "Unable to locate" offline.out || fail "offline, apt was still asked for packages: $(grep "Unable" offline.out)"
echo "PASS: offline, the sysroot says the lists could not be fetched: $(grep -m1 '^E:' offline.out)"
