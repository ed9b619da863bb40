# Helpers of the tests on a real sound server: a private PulseAudio or
# PipeWire with a null sink, started and ended by the test, the program on one
# of the audio paths a Debian user meets, and the sink's monitor recorded and
# cut into transmissions. Source tests/support/lib.sh first.
# shellcheck shell=bash

SOUND_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The server's processes, in the order they started.
SOUND_SERVER_PIDS=()
RECORDER_PID=""

sound_cleanup() {
    [ -z "$RECORDER_PID" ] || kill -TERM "$RECORDER_PID" 2>/dev/null || true
    if declare -F gui_cleanup >/dev/null; then gui_cleanup; fi
    stop_sound_server
}

# Ends the sound server's processes, last started first (PipeWire's clients
# before PipeWire, the bus last), and removes its runtime folder.
stop_sound_server() {
    local i
    for ((i = ${#SOUND_SERVER_PIDS[@]} - 1; i >= 0; i--)); do
        kill -TERM "${SOUND_SERVER_PIDS[$i]}" 2>/dev/null || true
        wait "${SOUND_SERVER_PIDS[$i]}" 2>/dev/null || true
    done
    SOUND_SERVER_PIDS=()
    [ -z "${SOUND_RUN_TMP:-}" ] || rm -rf "$SOUND_RUN_TMP"
    SOUND_RUN_TMP=""
}

. "$SOUND_HERE/pipewire.sh"

# Sets PATH_SDL, PATH_LIB (the folder to put first on LD_LIBRARY_PATH, empty
# for the program's own library) and PATH_DRIVER for the audio path "SDL BACKEND" ("$1 $2"
# or "$1"): the SDL 1.2 implementation, classic or compat (sdl12-compat), and
# the SDL_AUDIODRIVER that names the backend in it, "-" for none (SDL picks).
# Classic SDL calls PulseAudio "pulse", SDL 2 beneath sdl12-compat
# "pulseaudio" (PipeWire's own protocol is "pipewire" there); "alsa" reaches
# the same server through ALSA's pulse plugin. Skips when sdl12-compat or the
# plugin is not installed.
use_path() {
    local sdl driver
    read -r sdl driver <<<"$*"
    PATH_DRIVER=$driver PATH_SDL=$sdl
    PATH_LIB=""
    case $sdl in
    classic)
        # Debian 13 has no classic SDL 1.2: the program's own is sdl12-compat.
        [ "${SDL_KIND:-classic}" = classic ] || skip "no classic SDL 1.2 here: the program loads $SDL_LIBRARY ($SDL_NAME)"
        ;;
    compat)
        # sdl12-compat beside the classic library (Debian 12), or the
        # program's own SDL 1.2 where that is sdl12-compat (Debian 13 and
        # later, which may have no package beside it).
        if ! PATH_LIB=$(sdl_compat_beside_dir 2>&1); then
            [ "${SDL_KIND:-classic}" = compat ] || skip "$PATH_LIB"
            PATH_LIB=""
        fi
        ;;
    *) fail "unknown SDL implementation '$sdl'" ;;
    esac
    if [ "$driver" = alsa ]; then
        compgen -G '/usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so' >/dev/null ||
            skip "ALSA's pulse plugin is not installed (apt-get install libasound2-plugins)"
    fi
}

# The environment, as env arguments, that puts the program on the current path.
path_env() {
    # env takes -u only before its first setting.
    if [ "$PATH_DRIVER" = - ]; then
        printf '%s\n' -u SDL_AUDIODRIVER
    else
        printf '%s\n' "SDL_AUDIODRIVER=$PATH_DRIVER"
    fi
    printf '%s\n' "LD_LIBRARY_PATH=$PATH_LIB"
    # SDL 2 beneath sdl12-compat leaves allocations of libdbus and of the
    # libraries it unloads again; our own leaks are looked for on classic SDL.
    [ "$PATH_SDL" = classic ] || printf '%s\n' "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

# Starts the sound server $1 of this test's own, pulseaudio (the default) or
# pipewire, with a null sink "null" whose monitor is recorded, and points
# every client at it; it ends with the script. Sets SOUND_SERVER to its name
# and SOUND_RECORD_MS to the latency its monitor is recorded with: 5 ms on
# PulseAudio; 50 ms on PipeWire (see start_pipewire).
# shellcheck disable=SC2120 # the server is optional
start_sound_server() {
    case ${1:-pulseaudio} in
    pulseaudio) SOUND_SERVER=PulseAudio SOUND_RECORD_MS=5 && start_pulseaudio ;;
    pipewire) SOUND_SERVER=PipeWire SOUND_RECORD_MS=50 && start_pipewire ;;
    *) fail "unknown sound server '$1'" ;;
    esac
}

# Starts a PulseAudio of this test's own (folders under ./pulse, a null sink
# "null" that never rewinds) and points every client at it through
# PULSE_SERVER.
start_pulseaudio() {
    local tool
    for tool in pulseaudio pacat pactl; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (apt-get install pulseaudio pulseaudio-utils)"
    done
    local dir=$PWD/pulse run
    rm -rf "$dir"
    mkdir -p "$dir/home" "$dir/state"
    # Always a short folder of its own under /tmp (or SOUND_RUN_PARENT, for
    # clients with a /tmp of their own): a socket's path has room for 107
    # bytes, and the module's arguments are split at spaces.
    SOUND_RUN_TMP=$(mktemp -d "${SOUND_RUN_PARENT:-/tmp}/tavroline-pulse.XXXXXX")
    run=$SOUND_RUN_TMP
    chmod 700 "$run"
    export HOME=$dir/home XDG_RUNTIME_DIR=$run PULSE_RUNTIME_PATH=$run PULSE_STATE_PATH=$dir/state
    export PULSE_SERVER=unix:$run/native
    trap sound_cleanup EXIT
    # Without norewinds the sink rewinds over what a new stream writes and
    # the monitor misses a transmission's first samples. Samples come over
    # the socket, not shared memory: PulseAudio 16.1 now and then aborts on
    # its own accounting of a client's shared blocks ("Assertion
    # 'pa_atomic_load(&b->pool->stat.n_imported) > 0' failed ... in
    # memblock_replace_import()"), seen once on a busy machine, and what
    # reaches the sink is the same either way.
    # Its sink's thread real-time and its main thread, which reads what the
    # clients send, at a high nice level, as a desktop's are through rtkit,
    # where the test may have that (REAL_TIME): PulseAudio raises them itself,
    # and drops a priority it inherited.
    local realtime=false
    [ ${#REAL_TIME[@]} -eq 0 ] || realtime=true
    pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n --realtime=$realtime --high-priority=$realtime \
        --disallow-exit=true \
        --use-pid-file=false --log-target=stderr --disable-shm=yes \
        --load='module-null-sink sink_name=null norewinds=1' \
        --load="module-native-protocol-unix socket=$run/native auth-anonymous=1" >"$dir/log" 2>&1 &
    SOUND_SERVER_PIDS+=($!)
    for _ in $(seq $((READY_S * 20))); do
        if pactl info >/dev/null 2>&1; then
            server_at_real_time "${SOUND_SERVER_PIDS[0]}"
            return 0
        fi
        kill -0 "${SOUND_SERVER_PIDS[0]}" 2>/dev/null || break
        sleep 0.05
    done
    fail "PulseAudio did not start: $(tail -n 3 "$dir/log" | tr '\n' '|')"
}

# Every thread of the sound server process $1 at the real-time priority of
# the program and the recorder, where the test may have one (REAL_TIME):
# its main thread too, which takes what the clients send. Beside busy
# processes on two cores, the program at that priority and the server's
# main thread at a mere nice level starved the server, and classic SDL's
# ALSA path through it took one block and no more.
server_at_real_time() {
    [ ${#REAL_TIME[@]} -eq 0 ] || chrt -a -f -p 10 "$1" >/dev/null ||
        fail "the sound server's threads could not be given a real-time priority"
}

# Adds a null sink $1 beside "null" to the running PulseAudio, as a second
# sound card is; its monitor is "$1.monitor".
add_null_sink() {
    pactl load-module module-null-sink "sink_name=$1" norewinds=1 >/dev/null ||
        fail "PulseAudio did not add the null sink $1"
}

# Starts recording the null sink's monitor (or the source $2) into the file
# $1 (29400 Hz S16LE mono, arrival times in $1.times) and waits until
# samples arrive. The recorder asks for the server's SOUND_RECORD_MS of
# latency, or the user's RECORD_LATENCY_MS.
start_recording() {
    rm -f "$1" "$1.times" "$1.log"
    "${REAL_TIME[@]}" python3 "$SOUND_HERE/record.py" "${2:-null.monitor}" "$1" "${RECORD_LATENCY_MS:-$SOUND_RECORD_MS}" >"$1.log" 2>&1 &
    RECORDER_PID=$!
    for _ in $(seq $((READY_S * 50))); do
        grep -q '^recording$' "$1.log" 2>/dev/null && return 0
        kill -0 "$RECORDER_PID" 2>/dev/null || break
        sleep 0.02
    done
    fail "the recording did not start: $(head -c 300 "$1.log")"
}

# shellcheck disable=SC2120 # the wait is optional
# Ends the recording, after $1 seconds (default 0.5) for the server to pass
# on what it still holds.
stop_recording() {
    sleep "${1:-0.5}"
    kill -TERM "$RECORDER_PID"
    wait "$RECORDER_PID" || true
    RECORDER_PID=""
}

# Checks the recording $1 against the texts in the files that follow, one
# transmission each, in order: as many transmissions as files, each decoding
# to exactly its file's bytes, no quiet run inside one (a dropout) and its
# whole length from the lead-in to the end of the tail. $2 names the case.
check_recording() {
    local raw=$1 label=$2
    shift 2
    python3 "$SOUND_HERE/analyse.py" "$raw" >"$raw.spans" || fail "$label: the recording could not be read"
    local count
    count=$(wc -l <"$raw.spans")
    [ "$count" -eq $# ] || fail "$label: $count transmissions recorded, expected $#: $(tr '\n' '|' <"$raw.spans")"
    local i=0 file length quiet expected n
    while read -r _ length quiet; do
        file=$1
        shift
        n=$(wc -c <"$file")
        expected=$(transmission_samples "$n")
        # The server resamples to its own rate and back; an edge moves by a
        # few samples. A lost block or a cut tail takes hundreds.
        if [ "$length" -lt $((expected - 12)) ] || [ "$length" -gt $((expected + 12)) ]; then
            fail "$label, transmission $i ($n bytes): $length samples of signal, expected $expected (a cut tail or lost sound)"
        fi
        [ "$quiet" -le 6 ] ||
            fail "$label, transmission $i ($n bytes): a dropout of $quiet samples ($((quiet * 1000 / 29400)) ms) inside it"
        fsk_decode_wav "$raw.$i.wav" >"$raw.$i.decoded" 2>"$raw.$i.minimodem" ||
            fail "$label, transmission $i: minimodem failed: $(head -c 300 "$raw.$i.minimodem")"
        cmp -s "$file" "$raw.$i.decoded" ||
            fail "$label, transmission $i ($n bytes): decoded $(wc -c <"$raw.$i.decoded") bytes that differ from $file"
        i=$((i + 1))
    done <"$raw.spans"
}

# Fails naming $2 unless the stderr file $1 says the device opened in the
# format asked for: 29400 Hz, S16LSB (32784), mono. The block length is the
# backend's choice; the callback fills blocks of any length.
check_obtained() {
    grep -qE '^AudioSpecs \(obtained\): 29400 Hz, 32784 BitMode, 1 Channels, [0-9]+ Samples$' "$1" ||
        fail "$2: the device did not open as S16LSB mono at 29400 Hz: $(grep -a 'obtained\|failed' "$1" | head -n1)"
}

# Sets PATH_TAKEN to how the program's streams reached the server: on
# PipeWire "pipewire" (its own protocol) or "pulseaudio" (through
# pipewire-pulse), as the driver of the path must; with no driver named, the
# one SDL chose, the same for every stream. Empty on PulseAudio, where there
# is one way in. $1 names the case; $2, when given, is the program's process,
# whose streams alone count.
# shellcheck disable=SC2034 # PATH_TAKEN is read by the scripts
check_path_taken() {
    PATH_TAKEN=""
    [ "$SOUND_SERVER" = PipeWire ] || return 0
    local apis want
    apis=$(stream_apis "${2:-}" | sort -u | tr '\n' ' ')
    apis=${apis% }
    case $PATH_DRIVER in
    -) want=$apis ;;
    pipewire) want=pipewire ;;
    *) want=pulseaudio ;;
    esac
    [ -n "$apis" ] || fail "$1: PipeWire saw no playback stream of the program"
    [ "$apis" = "$want" ] || fail "$1: the program's streams reached PipeWire as '$apis', expected '$want'"
    PATH_TAKEN=$apis
}
