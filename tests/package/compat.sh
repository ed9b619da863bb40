# Helpers for running the program on sdl12-compat beside the classic SDL 1.2
# it was built against (Debian 12 ships both). Source after tests/support/lib.sh.
# shellcheck shell=bash

# Prints the folder holding sdl12-compat's libSDL-1.2.so.0 for a program that
# loads the classic one; fails (with the reason on stderr) when there is none
# to put beside it: libsdl1.2-compat not installed, or the program already
# loads sdl12-compat (Debian 13), where every other test runs on it.
compat_lib_dir() {
    if [ "$SDL_KIND" = compat ]; then
        echo "the program's own SDL 1.2 ($SDL_LIBRARY) is sdl12-compat: the other tests run on it" >&2
        return 1
    fi
    sdl_compat_beside_dir
}

# Fails unless program $1 resolves libSDL-1.2.so.0 to folder $2 when that is
# first on LD_LIBRARY_PATH: otherwise the test would quietly run classic SDL.
check_loads_compat() {
    local resolved
    resolved=$(LD_LIBRARY_PATH="$2" sdl_library "$1" || true)
    [ "$(dirname "$resolved")" = "$2" ] || fail "libSDL-1.2.so.0 resolves to '$resolved', not to $2"
}

# Like run_captured, on sdl12-compat from folder $2: audio captured to $1
# in its disk device's format, the rest are the program and its arguments.
# Sets RUN_STATUS; stderr lands in $1.err without its disk device's lines.
# The SDL_* settings are classic SDL's again afterwards.
compat_run_captured() {
    local raw=$1 dir=$2
    shift 2
    sdl_set_kind compat
    LD_LIBRARY_PATH="$dir" run_captured "$raw" "$@"
    sdl_set_kind classic
}

# Decodes a raw file that sdl12-compat's disk device wrote and writes the
# bytes to stdout.
decode_compat_raw() {
    sdl_set_kind compat
    sdl_decode_capture "$1"
    sdl_set_kind classic
}
