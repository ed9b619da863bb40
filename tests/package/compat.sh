# Helpers for running the program on sdl12-compat, the other SDL 1.2 that
# Debian ships. Source after tests/e2e/lib.sh.
# shellcheck shell=bash

# What a test exits with when sdl12-compat cannot be had here (CTest's
# SKIP_RETURN_CODE).
SKIP=77

# sdl12-compat's disk driver announces itself with lines of its own.
COMPAT_DISK_NOISE='^CRITICAL: (You are using the SDL disk i/o audio driver!| Writing to file \[.*\]\.)$'

# Its disk driver sleeps the delay once per block of 512 frames at 44100 Hz
# (11.6 ms of sound), so the classic driver's 17 ms would run it at two
# thirds of real time (the command-line mode then waits the longer for it).
# 11 ms keeps it just ahead, as fast as the real thing.
COMPAT_DISK_DELAY=11

# Prints the folder holding sdl12-compat's libSDL-1.2.so.0, or fails when the
# package libsdl1.2-compat is not installed.
compat_lib_dir() {
    local lib
    lib=$(dpkg -L libsdl1.2-compat 2>/dev/null | grep '/libSDL-1\.2\.so\.0$' | head -n1)
    [ -n "$lib" ] && [ -e "$lib" ] || return 1
    dirname "$lib"
}

# Fails unless program $1 resolves libSDL-1.2.so.0 to folder $2 when that is
# first on LD_LIBRARY_PATH: otherwise the test would quietly run classic SDL.
check_loads_compat() {
    local resolved
    resolved=$(LD_LIBRARY_PATH="$2" ldd "$1" | awk '$1 == "libSDL-1.2.so.0" { print $3 }')
    [ "$(dirname "$resolved")" = "$2" ] || fail "libSDL-1.2.so.0 resolves to '$resolved', not to $2"
}

# Like run_captured, on sdl12-compat from folder $2: audio captured to $1
# (raw S16LE stereo 44100 Hz), the rest are the program and its arguments.
# Sets RUN_STATUS; stderr lands in $1.err without either SDL's disk lines.
compat_run_captured() {
    local raw=$1 dir=$2
    shift 2
    rm -f "$raw"
    RUN_STATUS=0
    LD_LIBRARY_PATH="$dir" SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=disk \
        SDL_DISKAUDIOFILE="$raw" SDL_DISKAUDIODELAY=$COMPAT_DISK_DELAY "$@" 2>"$raw.err.all" ||
        RUN_STATUS=$?
    grep -Ev "$COMPAT_DISK_NOISE" "$raw.err.all" >"$raw.err" || true
}

# Decodes a raw file that sdl12-compat's disk driver wrote (44100 Hz stereo,
# resampled) and writes the bytes to stdout. minimodem decodes at the
# file's own rate: resampling down to 29400 first clips and adds stray bytes.
decode_compat_raw() {
    local raw=$1
    sox -t raw -r 44100 -e signed -b 16 -c 2 -L "$raw" "$raw.wav" remix 1
    minimodem --rx -q -M 7350 -S 4900 -f "$raw.wav" 1225
}
