# Helpers of the scripts that run the program built for ARM under qemu-user
# beside the native build's. Source tests/support/lib.sh and tests/cli/cli.sh
# first. Every script gets: PROGRAM (the ARM build's) REFERENCE (the native
# build's) QEMU (qemu-aarch64, qemu-arm) SYSROOT, then its own arguments.
# shellcheck shell=bash
# shellcheck disable=SC2034 # REFERENCE, QEMU and SYSROOT are read by the scripts

ARM_PROGRAM=$1
REFERENCE=$2
QEMU=$3
SYSROOT=$4
[ -x "$REFERENCE" ] || fail "no native program at '$REFERENCE' to compare with"
command -v "$QEMU" >/dev/null || fail "no $QEMU: qemu-user is not installed"
[ -e "$SYSROOT/usr/lib" ] || fail "no sysroot at '$SYSROOT'"

# Both programs run on the same SDL 1.2: the sysroot comes from this
# machine's release, so its library is of the kind the native one loads.
sdl_use "$REFERENCE"
ARM_SDL=$(find "$SYSROOT/usr/lib" -name libSDL-1.2.so.0 | head -n1)
[ -n "$ARM_SDL" ] || fail "no libSDL-1.2.so.0 in the sysroot '$SYSROOT'"
[ "$(sdl_kind_of_library "$ARM_SDL")" = "$SDL_KIND" ] ||
    fail "the sysroot's SDL 1.2 ($ARM_SDL) is $(sdl_kind_of_library "$ARM_SDL"), the native program's $SDL_KIND"

# The most bytes one transmission holds; a longer text is cut there.
MAX_TRANSMISSION=517

# The samples of the transmission in capture $1, which check_signal found to
# lie at SIGNAL_OFFSET, SIGNAL_BYTES long.
signal_of() {
    dd if="$1" iflag=skip_bytes,count_bytes skip="$SIGNAL_OFFSET" count="$SIGNAL_BYTES" bs=65536 status=none
}

# Fails naming $1 unless native.signal and arm.signal are the same samples.
# Where SDL resamples (sdl12-compat), SDL 2 does it with code of its own on
# each architecture: there check_signal has already held both to the same
# start and length, to within SDL_SPAN_SLACK, and the decode says the rest.
same_signal() {
    [ "$SDL_DISK_EXACT" -eq 1 ] || return 0
    cmp -s native.signal arm.signal ||
        fail "$1: the ARM signal differs from the native one: $(cmp native.signal arm.signal 2>&1 | head -n1)"
}

# Sends the text $2 in the command-line mode with the native program and with
# the ARM one, run as "QEMU -L SYSROOT $3" (default the ARM build), both at
# once, and fails naming $1 unless both end with status 0, their consoles are
# the same, each capture holds exactly one transmission, the two
# transmissions are the same samples, and minimodem decodes the ARM one back
# to the text (as far as one transmission holds).
same_as_native() {
    local label=$1 text=$2 arm=${3:-$ARM_PROGRAM} n sent native_status
    n=$(byte_count "$text")
    sent=$((n < MAX_TRANSMISSION ? n : MAX_TRANSMISSION))
    run_captured native.raw "$REFERENCE" "$text" &
    local native=$!
    run_captured arm.raw "$QEMU" -L "$SYSROOT" "$arm" "$text"
    [ "$RUN_STATUS" -eq 0 ] || fail "$label: the ARM program's exit status is $RUN_STATUS: $(tail -n 3 arm.raw.err)"
    native_status=0
    wait "$native" || native_status=$?
    [ "$native_status" -eq 0 ] || fail "$label: the native program failed: $(tail -n 3 native.raw.err)"

    same_console native.raw.err arm.raw.err "$label (< native, > ARM)"
    check_signal native.raw "$sent" "$label, native"
    signal_of native.raw >native.signal
    check_signal arm.raw "$sent" "$label, ARM"
    signal_of arm.raw >arm.signal
    same_signal "$label"
    printf '%s' "$text" | head -c "$sent" >arm.text
    check_decodes_to arm.raw arm.text "$label, ARM"
    echo "ok: $label: $n bytes, the same $(transmission_samples "$sent") samples and console as the native program's"
}
