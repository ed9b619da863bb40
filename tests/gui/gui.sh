# Helpers of the graphical mode's scripts: the program in a real window on a
# private X server, a server on 127.0.0.1:9998 that sends on cue, the audio
# captured by SDL's disk driver. Source tests/support/lib.sh first.
# shellcheck shell=bash
# shellcheck disable=SC2034 # IDLE, BUSY and WHITE are read by the scripts

GUI_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The status font the tests stand in for the program's own.
GUI_FONT=$TEST_FONT
IDLE=3399CC
BUSY=CC9933
WHITE=FFFFFF

# In sanitized builds: the libraries' own leaks are not ours (see lsan.supp).
LSAN_OPTIONS="suppressions=$(sanitizer_path "$GUI_HERE/lsan.supp"):print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS

# The opening of a window test run as SCRIPT PROGRAM [sdl12-compat]: in a
# network namespace of its own where one can be had (own_loopback, which
# runs the script again there), with `program` the one named, on
# sdl12-compat when asked.
gui_test_start() {
    own_loopback "$@"
    program=$1
    [ "${2:-}" != sdl12-compat ] || use_sdl12compat "$program"
}

PROGRAM_PID=""
SERVER_PID=""
WINDOW=""

gui_cleanup() {
    # SIGTERM, not SIGKILL: the program then still writes out its audio file.
    [ -z "$PROGRAM_PID" ] || kill -TERM "$PROGRAM_PID" 2>/dev/null || true
    # (bash unsets SERVER_PID once the coprocess has ended.)
    [ -z "${SERVER_PID:-}" ] || kill "$SERVER_PID" 2>/dev/null || true
    [ -z "${XVFB_PIDS[*]:-}" ] || kill "${XVFB_PIDS[@]}" 2>/dev/null || true
    # Gone before the script is: the next test that takes port 9998 found
    # the server still listening on it.
    local pid
    for pid in "$PROGRAM_PID" "${SERVER_PID:-}" "${XVFB_PIDS[@]}"; do
        [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
    done
}

# A private X server of depth $1 (default 24) for this script alone.
# shellcheck disable=SC2120 # the depth is optional
gui_xvfb() {
    start_xvfb "${1:-24}"
    trap gui_cleanup EXIT
}

# The status font under the name the program looks for.
use_font() {
    put_font "$GUI_FONT"
}

# The font file $1 as 04b_09.ttf here, whatever a run that failed midway left
# under that name: cp onto a FIFO would wait for a reader that never comes.
put_font() {
    rm -f 04b_09.ttf
    cp "$1" 04b_09.ttf
}

# Starts cue_server.py (on 127.0.0.1:9998, or on HOST $1 and a free port
# when $1 is given) and waits until it listens; sets SERVER_PORT.
# shellcheck disable=SC2120 # the host is optional
start_server() {
    coproc SERVER { exec python3 "$GUI_HERE/cue_server.py" ${1:+"$1" 0}; }
    local line=""
    read -r -t "$READY_S" line <&"${SERVER[0]}" || true
    [[ $line =~ ^listening( ([0-9]+))?$ ]] || fail "the server did not start (said '$line')"
    SERVER_PORT=${BASH_REMATCH[2]:-9998}
}

# Waits for the program's first idle frame and the active-events of its
# window's mapping (mapped without a window manager: as the window appears).
wait_shown() {
    wait_background "$IDLE"
    wait_log 'SDL_ACTIVEEVENT' "$SDL_ACTIVE_AT_START"
}

# The start of a test of the window: a private X server, the status font, the
# cue server on 127.0.0.1:9998 (none when $1 is --no-server), then the
# program run by "$@" up to its first idle frame (see wait_shown).
gui_start() {
    local serve=yes
    if [ "${1:-}" = --no-server ]; then
        serve=""
        shift
    fi
    gui_xvfb
    use_font
    [ -z "$serve" ] || start_server
    start_program "$@"
    wait_shown
}

# Runs program $1 with the setting $2 at the value $3 (and no window) and
# checks that it refuses the value before anything opens: status 1, the one
# line $4 on stderr, nothing on stdout, no audio device opened.
check_bad_setting() {
    local program=$1 name=$2 value=$3 line=$4 label="$2='$3'" status=0
    rm -f bad.raw
    env "$name=$value" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=bad.raw \
        timeout 20 "$program" >bad.out 2>bad.err || status=$?
    [ "$status" -eq 1 ] || fail "$label: exit status $status, expected 1"
    printf '%s\n' "$line" >bad.expected
    same_file bad.expected bad.err "$label: not the one line naming it"
    [ ! -s bad.out ] || fail "$label: output on stdout"
    [ ! -e bad.raw ] || fail "$label: the audio device was opened"
}

# Has the server send the bytes of file $1 in one send, or with $2 "pieces"
# in pieces of 1 to 300 bytes, one right after the other.
cue() {
    local line=""
    [ -n "${SERVER_PID:-}" ] || fail "no server to cue"
    echo "${2:+$2 }$PWD/$1" >&"${SERVER[1]}"
    read -r -t "$READY_S" line <&"${SERVER[0]}" || true
    [ "$line" = accepted ] && { read -r -t "$READY_S" line <&"${SERVER[0]}" || true; }
    [ "$line" = "sent $(wc -c <"$1")" ] || fail "the server did not send $1 (said '$line')"
}

# Starts the command "$@" (the program and what runs it) in the working
# directory, audio captured to out.raw (SDL_DISKAUDIODELAY, default about
# real time on the program's SDL) and stderr to err.all, and waits for its
# window: sets PROGRAM_PID, WINDOW.
start_program() {
    run_program "$@"
    WINDOW=$(wait_window "$PROGRAM_PID") || fail "no window appeared: $(tail -n 3 err.all)"
}

# Starts the command "$@" as start_program does, without waiting for a
# window: sets PROGRAM_PID.
run_program() {
    rm -f out.raw err.all
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PWD/out.raw" SDL_DISKAUDIODELAY=${SDL_DISKAUDIODELAY:-$SDL_DISK_DELAY} \
        "$@" 2>err.all &
    PROGRAM_PID=$!
}

# The console lines of $1 active-events (see SDL_ACTIVE_AT_START in sdl.sh).
active_events() {
    local i
    for ((i = 0; i < $1; i++)); do printf 'SDL_ACTIVEEVENT\n'; done
}

# Number of times the text $1 stands in the program's stderr.
count_log() {
    { LC_ALL=C grep -aoF -- "$1" err.all || true; } | wc -l
}

# Waits up to $3 seconds (default READY_S) until the text $1 stands $2 times
# (default 1) in the program's stderr.
wait_log() {
    local text=$1 times=${2:-1} limit=${3:-$READY_S} end
    end=$((SECONDS + limit))
    while [ "$SECONDS" -le "$end" ]; do
        [ "$(count_log "$text")" -ge "$times" ] && return 0
        kill -0 "$PROGRAM_PID" 2>/dev/null || break
        sleep 0.02
    done
    [ "$(count_log "$text")" -ge "$times" ] && return 0
    fail "'$text' not logged $times times; the log ends: $(tail -n 3 err.all | tr '\n' '|')"
}

# Screenshot of the window into the PNG file $1.
shot() {
    xwd -silent -id "$WINDOW" | convert xwd:- "png:$1"
}

# The colours in the area $2 (WxH+X+Y) of the PNG $1, one "RRGGBB COUNT" a line.
colours_in() {
    convert "$1" -crop "$2" +repage -format %c histogram:info: |
        sed -E 's/^ *([0-9]+):.*#([0-9A-Fa-f]{6}).*/\2 \1/'
}

# The background colour of the window: of two pixels one above the other at
# least one is not the trace, which has one point per column.
background() {
    local a b
    read -r a b < <(xwd -silent -id "$WINDOW" | convert xwd:- -format "%[hex:p{300,200}] %[hex:p{300,201}]\n" info:)
    if [ "$a" = "$WHITE" ]; then echo "$b"; else echo "$a"; fi
}

# Waits up to $2 seconds (default READY_S) for the background colour $1.
wait_background() {
    local c="" limit=${2:-$READY_S} end
    end=$((SECONDS + limit))
    while [ "$SECONDS" -le "$end" ]; do
        c=$(background)
        [ "$c" = "$1" ] && return 0
        sleep 0.05
    done
    # The program's last lines say what held it (a device that took no more).
    fail "the background is $c, not $1, after $limit s: $(tail -n 3 err.all 2>/dev/null | tr '\n' '|')"
}

# Maps another window (xlogo) over the program's, checks that it hides it,
# and takes it away again: the window system then asks the program for its
# picture. Sets nothing; the caller looks at what the window shows next.
cover_window() {
    local geometry x y logo shown=""
    geometry=$(xdotool getwindowgeometry --shell "$WINDOW")
    x=$(sed -n 's/^X=//p' <<<"$geometry")
    y=$(sed -n 's/^Y=//p' <<<"$geometry")
    xlogo -geometry "340x500+$((x - 10))+$((y - 10))" 2>/dev/null &
    logo=$!
    local end=$((SECONDS + READY_S))
    while [ "$SECONDS" -le "$end" ]; do
        shown=$(xwd -silent -id "$WINDOW" | convert xwd:- -format '%[hex:p{300,300}]' info:)
        [ "$shown" != "$IDLE" ] && [ "$shown" != "$BUSY" ] && break
        sleep 0.05
    done
    kill "$logo"
    wait "$logo" 2>/dev/null || true
    { [ "$shown" != "$IDLE" ] && [ "$shown" != "$BUSY" ]; } || fail "the xlogo window did not cover the program's"
}

# Bytes the relay has queued as transmissions so far (from the "Queued N
# samples" lines).
queued_bytes() {
    { LC_ALL=C grep -ao 'Queued [0-9]* samples' err.all || true; } | awk '{ n += ($2 - 1320) / 240 } END { print n + 0 }'
}

# Waits until $1 bytes have been queued as transmissions and the last has played.
wait_all_played() {
    local end=$((SECONDS + 2 * READY_S))
    while [ "$SECONDS" -le "$end" ]; do
        [ "$(queued_bytes)" -ge "$1" ] && break
        kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program ended: $(tail -n 3 err.all | tr '\n' '|')"
        sleep 0.02
    done
    [ "$(queued_bytes)" -ge "$1" ] || fail "only $(queued_bytes) of $1 bytes queued"
    wait_played "$(LC_ALL=C grep -ao 'Queued [0-9]* samples' err.all | tail -n 1 | awk '{ print $2 }')"
}

# Ends the program with SIGTERM (a quit request) and checks that it ends
# normally: status 0 and the console's last lines. Leaves the console without
# SDL's own lines in err.
stop_program() {
    kill -TERM "$PROGRAM_PID"
    ended_normally
}

# The same with a second SIGTERM 20 ms after the first (as GNU timeout sends
# one to the program and one to its group), which is the same one request.
stop_program_twice() {
    kill -TERM "$PROGRAM_PID"
    sleep 0.02
    kill -TERM "$PROGRAM_PID"
    ended_normally
}

# Waits for the program a stop was sent to and checks that it ended normally.
ended_normally() {
    local status=0
    wait "$PROGRAM_PID" || status=$?
    PROGRAM_PID=""
    sdl_without_notices err.all err
    [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM; the log ends: $(tail -n 3 err | tr '\n' '|')"
    gui_console_end >end.expected
    [ "$(tail -c "$(wc -c <end.expected)" err)" = "$(cat end.expected)" ] ||
        fail "the console does not end with the quit and shutdown: $(tail -n 4 err | tr '\n' '|')"
}

# The console of a graphical start-up up to the loop; $1 replaces the line of
# the font (default none: the font loads).
# shellcheck disable=SC2120 # the font line is optional
gui_console_start() {
    printf 'Tavroline Test by Kestrel Wavecraft, www.kestrel-wavecraft.example\n'
    printf 'Tavroline...\nReserved 125520 samples of audio buffer.\n'
    printf 'SDL_Init...\nPDL_Init...\nServer...\nServerStart()...\n'
    printf 'Un-blocking socket...Connecting to 127.0.0.1:9998...ERROR connecting'
    printf 'Loading TTF support...\nLoading font...\n%sInitializing SDL GUI...\n' "${1:-}"
    printf 'Starting audio...\nAudioSpec...\n'
    printf 'AudioSpecs (desired): 29400 Hz, 32784 BitMode, 1 Channels, 512 Samples\nOpenAudio...\n'
    printf 'AudioSpecs (obtained): 29400 Hz, 32784 BitMode, 1 Channels, 512 Samples\nPlay...\n'
    printf 'Run()...\nRun(): Entering Loop...\n'
}

# The console of file $1 as the expected ones are written: the receiver says
# "Connected to" in the first pass that finds the link up, and the window's
# first active-events may come in that pass or an earlier one, so a
# "Connected to" line goes before the active-events right ahead of it.
connected_first() {
    LC_ALL=C awk '/^SDL_ACTIVEEVENT$/ { held = held $0 "\n"; next }
        /^Connected to / { printf "%s\n%s", $0, held; held = ""; next }
        { printf "%s%s\n", held, $0; held = "" }
        END { printf "%s", held }' "$1"
}

# The console from the quit request on.
gui_console_end() {
    printf 'SDL_QUIT received, exiting loop...\nRun(): Stopped...\nStopping...\n'
    printf 'tavroline_stop()...OK\nGUI quit...TTF...PDL...SDL...OK\nGood bye.\n'
}

# The console lines of a chunk, the bytes of file $1, received and queued.
chunk_console() {
    local n text
    n=$(wc -c <"$1")
    # The x keeps the chunk's own final line ends from $(...).
    text=$(cat "$1"; printf x)
    printf 'ServerUpdate(): Received %d bytes: [%s]\n' "$n" "${text%x}"
    printf 'tavroline_queueData()...\nQueued %d samples\n' "$(transmission_samples "$n")"
}

# Fails naming $3 unless the files $1 (expected) and $2 (actual) are the same.
same_file() {
    cmp -s "$1" "$2" && return 0
    diff -a "$1" "$2" | sed 's/^/    /' >&2 || true
    fail "$3 (< expected, > actual)"
}

# Decodes the captured audio with minimodem into the file $1.
decode_capture() {
    decode_raw out.raw >"$1" 2>minimodem.err || fail "minimodem failed: $(head -c 300 minimodem.err)"
}

# Samples of one transmission of the bytes of file $1.
samples_of() {
    transmission_samples "$(wc -c <"$1")"
}

# Waits until a transmission of $1 samples queued just now has played whole:
# its playing time, then the idle background. (A frame from before the
# queueing is idle too; one drawn after the playing time has passed is not.)
wait_played() {
    sleep "$(playing_time_s "$1")"
    wait_background "$IDLE"
}

# Runs "$@" (keys pressed in the window) and waits until the transmission of
# $1 bytes that they send is queued and has played whole.
sends() {
    local samples before
    samples=$(transmission_samples "$1")
    shift
    before=$(count_log "Queued $samples samples")
    "$@"
    wait_log "Queued $samples samples" $((before + 1))
    wait_played "$samples"
}

# Has the server send file $1, waits until it is queued and has played whole.
send_and_play() {
    local samples before
    samples=$(samples_of "$1")
    before=$(count_log "Queued $samples samples")
    cue "$1"
    wait_log "Queued $samples samples" $((before + 1))
    wait_played "$samples"
}

SWAY_PID=""
SWAY_DIR=""
KEYBOARD_PID=""

# Ends what gui_sway started and removes its folder, then what gui_cleanup
# ends.
sway_cleanup() {
    [ -z "$KEYBOARD_PID" ] || kill "$KEYBOARD_PID" 2>/dev/null || true
    gui_cleanup
    [ -z "$SWAY_PID" ] || { kill "$SWAY_PID" 2>/dev/null || true; wait "$SWAY_PID" 2>/dev/null || true; }
    [ -z "$SWAY_DIR" ] || rm -rf "$SWAY_DIR"
}

# A headless Wayland compositor for this script alone: sway drawing in memory
# (no GPU, no input devices, no Xwayland) on a 640 x 480 output, in a fresh
# runtime folder of its own, so that runs side by side never meet. sway
# refuses to run as root, so a root caller runs it as the user nobody (and
# reaches its socket as root can). Exports WAYLAND_DISPLAY (the socket's path)
# and XDG_RUNTIME_DIR for the clients, SWAYSOCK for swaymsg. Exits 77 (a
# skip) where sway, swaymsg, grim or wtype is not installed.
gui_sway() {
    local tool socket="" as_user=()
    for tool in sway swaymsg grim wtype; do
        command -v "$tool" >/dev/null ||
            skip "$tool is not installed (Debian's sway, grim and wtype packages)"
    done
    SWAY_DIR=$(mktemp -d /tmp/tavroline-sway.XXXXXX)
    trap sway_cleanup EXIT
    chmod 755 "$SWAY_DIR"
    mkdir -m 700 "$SWAY_DIR/run"
    printf 'xwayland disable\noutput HEADLESS-1 resolution 640x480\n' >"$SWAY_DIR/config"
    if [ "$(id -u)" -eq 0 ]; then
        chown "$(id -u nobody):$(id -g nobody)" "$SWAY_DIR/run"
        as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
    fi
    # The mark lets the test's reaper (tests/support/lib.sh) find it too.
    "${as_user[@]}" env -i PATH="$PATH" HOME="$SWAY_DIR" XDG_RUNTIME_DIR="$SWAY_DIR/run" \
        ${TAVROLINE_TEST_MARK:+TAVROLINE_TEST_MARK=$TAVROLINE_TEST_MARK} \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$SWAY_DIR/config" >sway.log 2>&1 &
    SWAY_PID=$!
    local end=$((SECONDS + READY_S))
    while [ "$SECONDS" -le "$end" ]; do
        socket=$(find "$SWAY_DIR/run" -maxdepth 1 -type s -name 'wayland-*' | head -n1)
        [ -n "$socket" ] && [ -n "$(find "$SWAY_DIR/run" -maxdepth 1 -type s -name 'sway-ipc.*')" ] && break
        kill -0 "$SWAY_PID" 2>/dev/null || break
        sleep 0.05
    done
    [ -n "$socket" ] || fail "sway did not start: $(tail -n 3 sway.log | tr '\n' '|')"
    SWAYSOCK=$(find "$SWAY_DIR/run" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n1)
    export WAYLAND_DISPLAY=$socket XDG_RUNTIME_DIR=$SWAY_DIR/run SWAYSOCK
    wait_until "$READY_S" swaymsg -t get_version >/dev/null 2>&1 && return 0
    fail "sway does not answer on $SWAYSOCK"
}

# Gives sway's seat a keyboard for the rest of the script. wtype types through
# a virtual keyboard of its own that lives only as long as it runs, and with
# no other keyboard the seat has one only then: a client learns of it from
# the seat's capabilities, asks for its wl_keyboard and is given the focus,
# and by then wtype has sent its keys (lost: there was no wl_keyboard of the
# client to send them to) and taken its keyboard away again. A wtype that
# sleeps holds one keyboard; each later wtype's keys then reach the focused
# window. Waits until the program's window has had the focus.
hold_keyboard() {
    local before
    before=$(count_log SDL_ACTIVEEVENT)
    wtype -s 3600000 x &
    KEYBOARD_PID=$!
    wait_log SDL_ACTIVEEVENT $((before + 1))
}

# Does sway show a window of app id $1?
sway_shows() {
    grep -q "\"app_id\": \"$1\"" <<<"$(swaymsg -t get_tree)"
}
