# Which SDL 1.2 a program runs on, and what follows from it for capturing and
# reading its sound. Debian ships two: classic SDL 1.2.15 (Debian 12) and
# sdl12-compat, SDL 1.2 on top of SDL 2 (Debian 13's libsdl1.2debian; on
# Debian 12 the package libsdl1.2-compat beside the classic one). Where SDL 2
# is itself sdl2-compat (Debian testing, Fedora, Arch), sdl12-compat runs on
# SDL 3. They are told apart by the library the program would load and what
# that loads in turn, never by the release.
# Shared by scripts/run and the tests (through tests/support/lib.sh).
# shellcheck shell=bash
# shellcheck disable=SC2034 # the SDL_* settings are read by the sourcing scripts

# Prints the path of the libSDL-1.2.so.0 that program $1 loads with the
# caller's LD_LIBRARY_PATH; fails when it links none that can be found.
sdl_library() {
    local lib
    lib=$(LC_ALL=C ldd "$1" 2>/dev/null | awk '$1 == "libSDL-1.2.so.0" && $3 ~ /^\// { print $3 }')
    [ -n "$lib" ] || return 1
    echo "$lib"
}

# Prints the kind of the SDL 1.2 library file $1: compat when it is
# sdl12-compat (it exports its own SDL12COMPAT_ calls and loads SDL 2 at run
# time), classic otherwise.
sdl_kind_of_library() {
    if LC_ALL=C grep -qa 'SDL12COMPAT_GetWindow' "$1"; then echo compat; else echo classic; fi
}

# Prints the major version (2 or 3) of the SDL that the sdl12-compat library
# file $1 runs on: the SDL 3 that a process maps once it has loaded $1 (its
# constructor loads libSDL2-2.0.so.0, and that, when it is sdl2-compat, loads
# libSDL3.so.0), with the caller's LD_LIBRARY_PATH.
sdl_beneath() {
    local maps
    maps=$(LD_PRELOAD=$1 cat /proc/self/maps)
    if grep -q '/libSDL3\.so' <<<"$maps"; then
        echo 3
    elif grep -q '/libSDL2-2\.0\.so' <<<"$maps"; then
        echo 2
    else
        echo "$1 loads no libSDL2-2.0.so.0 as it is loaded" >&2
        return 1
    fi
}

# Sets what the tests and scripts read for the SDL kind $1 (classic or compat)
# and, for compat, the SDL $2 beneath it (2, the default, or 3):
#   SDL_KIND                        classic or compat
#   SDL_BENEATH                     empty, 2 or 3
#   SDL_NAME                        how a message names it
#   SDL_DISK_RATE, SDL_DISK_CHANNELS  the format of the disk device's file (S16LE)
#   SDL_DISK_EXACT                  1 when that file is the callback's samples
#                                   themselves (29400 Hz mono), 0 when resampled
#   SDL_DISK_SAMPLE_BYTES           bytes of that file per 29400 Hz sample
#   SDL_DISK_DELAY                  SDL_DISKAUDIODELAY for about real time
#                                   (SDL 3 ignores it and runs in real time;
#                                   sdl_disk_pace slows any of them down)
#   SDL_DISK_NOISE                  extended regex of the lines the disk device
#                                   writes to stderr on its own
#   SDL_ACTIVE_AT_START, SDL_ACTIVE_ON_UNMAP, SDL_ACTIVE_ON_MAP
#                                   the active-events SDL sends then (X, no
#                                   window manager): each only re-reads the
#                                   app state, so their number is SDL's affair
#   SDL_SPAN_SLACK                  how far sdl_signal_span's figures may be off
#   SDL_NO_DEVICE                   env settings under which SDL_Init works and
#                                   SDL_OpenAudio fails (no audio device) ...
#   SDL_NO_DEVICE_ERROR             ... with this error text (SDL 2 adds ": " and
#                                   the system's reason)
sdl_set_kind() {
    SDL_KIND=$1 SDL_BENEATH=""
    [ "$1" = compat ] && SDL_BENEATH=${2:-2}
    case $1$SDL_BENEATH in
    classic)
        # One active-event as the window appears (X, no window manager), one
        # as it is unmapped, one as it is mapped again.
        SDL_ACTIVE_AT_START=1 SDL_ACTIVE_ON_UNMAP=1 SDL_ACTIVE_ON_MAP=1
        SDL_NAME="classic SDL 1.2"
        SDL_DISK_RATE=29400 SDL_DISK_CHANNELS=1 SDL_DISK_EXACT=1 SDL_SPAN_SLACK=0
        # It sleeps the delay once per 512-sample block (17.4 ms of sound).
        SDL_DISK_DELAY=17
        SDL_DISK_NOISE='^(WARNING: You are using the SDL disk writer audio driver!| Writing to file \[.*\]\.)$'
        ;;
    compat2 | compat3)
        # SDL 2 underneath opens its disk device at 44100 Hz stereo and
        # resamples the callback's 29400 Hz mono into it; SDL 3 too.
        SDL_DISK_RATE=44100 SDL_DISK_CHANNELS=2 SDL_DISK_EXACT=0 SDL_SPAN_SLACK=3
        # It sleeps the delay once per 512 frames at 44100 Hz (11.6 ms of
        # sound): 17 would run at two thirds of real time.
        SDL_DISK_DELAY=11
        # SDL 2 reports focus and visibility apart: 2, 3 (0x4, 0x2, 0x1), 2;
        # SDL 3 sends none as the window appears, then as SDL 2 does.
        SDL_ACTIVE_ON_UNMAP=3 SDL_ACTIVE_ON_MAP=2
        local written='Writing to file \[.*\]\.'
        if [ "$SDL_BENEATH" = 2 ]; then
            SDL_NAME="sdl12-compat" SDL_ACTIVE_AT_START=2
        else
            SDL_NAME="sdl12-compat on SDL 3" SDL_ACTIVE_AT_START=0
            # SDL 3's line names the format it writes.
            written='Writing to file \[.*\], format=[A-Z0-9]+ channels=[0-9]+ freq=[0-9]+\.'
        fi
        SDL_DISK_NOISE="^CRITICAL: (You are using the SDL disk i/o audio driver!| $written)\$"
        ;;
    *)
        echo "unknown SDL kind '$1${SDL_BENEATH:+ on SDL $SDL_BENEATH}'" >&2
        return 1
        ;;
    esac
    # What the file grows by for each sample the callback produced.
    SDL_DISK_SAMPLE_BYTES=$((2 * SDL_DISK_CHANNELS * SDL_DISK_RATE / 29400))
    # Both know the disk device, and SDL_OpenAudio fails on both when its
    # file cannot be made, in a folder that is not there. (An unknown driver
    # name, classic SDL's "no device", fails SDL_Init on SDL 2.)
    local file=$PWD/no-such-folder/out.raw
    SDL_NO_DEVICE=(SDL_AUDIODRIVER=disk "SDL_DISKAUDIOFILE=$file")
    SDL_NO_DEVICE_ERROR="Couldn't open $file"
}

# Prints the folder of sdl12-compat's libSDL-1.2.so.0 as the package
# libsdl1.2-compat installs it beside classic SDL 1.2 (Debian 12); fails with
# the reason on stderr where there is none: a release whose SDL 1.2 is
# sdl12-compat itself has no such package.
sdl_compat_beside_dir() {
    local lib
    lib=$(LC_ALL=C dpkg -L libsdl1.2-compat 2>/dev/null | grep '/libSDL-1\.2\.so\.0$' | head -n1 || true)
    { [ -n "$lib" ] && [ -e "$lib" ]; } || { echo "libsdl1.2-compat is not installed (apt-get install libsdl1.2-compat, where the release has it)" >&2; return 1; }
    [ "$(sdl_kind_of_library "$lib")" = compat ] || { echo "$lib is not sdl12-compat" >&2; return 1; }
    dirname "$lib"
}

# Sets the SDL_* settings above for the SDL 1.2 that program $1 loads (with
# the caller's LD_LIBRARY_PATH); fails naming the program when it links none.
sdl_use() {
    local lib
    lib=$(sdl_library "$1") || { echo "no libSDL-1.2.so.0 found for $1" >&2; return 1; }
    SDL_LIBRARY=$lib
    local kind beneath=""
    kind=$(sdl_kind_of_library "$lib")
    if [ "$kind" = compat ]; then
        beneath=$(sdl_beneath "$lib") || return 1
    fi
    sdl_set_kind "$kind" "$beneath"
}

# Prints the setting NAME=VALUE under which the disk device takes its blocks
# $1 times as slowly as real time (1.5: at two thirds of it; 40000: some ten
# minutes a block, stuck). SDL 1.2 and SDL 2 sleep SDL_DISKAUDIODELAY ms a
# block; SDL 3 sleeps a block's own time scaled by SDL_AUDIO_DISK_TIMESCALE.
sdl_disk_pace() {
    if [ "$SDL_BENEATH" = 3 ]; then
        echo "SDL_AUDIO_DISK_TIMESCALE=$1"
    else
        awk -v d="$SDL_DISK_DELAY" -v f="$1" 'BEGIN { printf "SDL_DISKAUDIODELAY=%d\n", int(d * f) }'
    fi
}

# Copies stderr file $1 to $2 without the disk device's own lines; as bytes,
# so that a line with bytes of 128 and more is still a line to keep.
sdl_without_notices() {
    LC_ALL=C grep -aEv "$SDL_DISK_NOISE" "$1" >"$2" || true
}

# Makes the WAV file $2 of the disk device's capture $1, in its own format
# (one channel of it: the others are copies).
sdl_capture_wav() {
    local remix=()
    [ "$SDL_DISK_CHANNELS" -eq 1 ] || remix=(remix 1)
    sox -t raw -r "$SDL_DISK_RATE" -e signed -b 16 -c "$SDL_DISK_CHANNELS" -L "$1" "$2" "${remix[@]}"
}

# Decodes the WAV file $1 with minimodem, the independent receiver of the
# signal's format, and writes the bytes to stdout; $2, when given, is the rate
# in Hz to read it at.
fsk_decode_wav() {
    minimodem --rx -q -M 7350 -S 4900 ${2:+-R "$2"} -f "$1" 1225
}

# Decodes the disk device's capture $1 with minimodem (through $1.wav) and
# writes the bytes to stdout. minimodem reads it at the file's own rate:
# resampling sdl12-compat's 44100 Hz down to 29400 first clips and adds
# stray bytes.
sdl_decode_capture() {
    sdl_capture_wav "$1" "$1.wav"
    fsk_decode_wav "$1.wav" "$SDL_DISK_RATE"
}

# Prints the capture $1's first channel, one value a line.
sdl_capture_samples() {
    od -An -v -t d2 -w$((2 * SDL_DISK_CHANNELS)) "$1" | awk '{ print $1 }'
}

# Prints "TOTAL FIRST LENGTH" for the capture $1, in samples at 29400 Hz:
# its length, where its signal starts and how long that runs (FIRST -1 when
# it is all silence). Exact on the classic device: a transmission's first
# sample is 0 (a tone starts at phase 0) and its last a peak, so the signal
# runs from the sample before the first non-zero one to the last non-zero
# one. Where the device resamples, the signal is where a tone is loud (its
# resampling rings far below that outside it), each figure scaled from the
# device's rate and right to within SDL_SPAN_SLACK samples, an eighth of a
# bit cell.
sdl_signal_span() {
    if [ "$SDL_DISK_EXACT" -eq 1 ]; then
        sdl_capture_samples "$1" |
            awk '$1 != 0 { if (!first) first = NR; last = NR }
                 END { if (first) print NR, first - 2, last - first + 2; else print NR, -1, 0 }'
    else
        sdl_capture_samples "$1" |
            awk -v r="$SDL_DISK_RATE" '$1 > 8192 || $1 < -8192 { if (!first) first = NR; last = NR }
                 END { s = 29400 / r
                       if (first) printf "%d %d %d\n", NR * s, (first - 1) * s, (last - first + 1) * s + 0.5
                       else printf "%d -1 0\n", NR * s }'
    fi
}
