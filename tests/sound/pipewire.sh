# A PipeWire of the test's own, as a desktop runs it: pipewire, WirePlumber
# and pipewire-pulse on a private session bus, with private runtime, home and
# config folders and a null sink "null" made the default. Sourced by sound.sh.
# shellcheck shell=bash

# Writes the private configuration under $1: a null sink as PipeWire makes one
# (PipeWire's own config has no null-sink module), WirePlumber without its
# hardware monitors, so that a run on a desktop never opens the machine's own
# sound card or Bluetooth, and a session bus that starts no services.
pipewire_config() {
    local config=$1/config
    mkdir -p "$config/pipewire/pipewire.conf.d" "$config/wireplumber/main.lua.d" \
        "$config/wireplumber/bluetooth.lua.d" "$config/wireplumber/wireplumber.conf.d"
    # node.name quoted: a bare null in PipeWire's config is JSON's null, and
    # the sink comes up unnamed.
    cat >"$config/pipewire/pipewire.conf.d/50-null-sink.conf" <<'EOF'
context.objects = [
    {   factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "null"
            node.description = "Null sink"
            media.class      = Audio/Sink
            audio.position   = [ MONO ]
            object.linger    = true
            priority.session = 2000
            monitor.channel-volumes = true
        }
    }
]
EOF
    # WirePlumber 0.4 reads Lua fragments, 0.5 SPA-JSON ones (and warns
    # about Lua ones). 0.4 runs the fragments of all its folders in the
    # order of their names, and its own 90-enable-all.lua starts the
    # monitors: a switch must come before it. A Bluetooth monitor left on
    # starts WirePlumber's logind plugin, and without systemd's /run/systemd
    # (a container, a chroot) that plugin ends WirePlumber at once.
    if wireplumber --version | grep -q 'libwireplumber 0\.4\.'; then
        cat >"$config/wireplumber/main.lua.d/60-no-hardware.lua" <<'EOF'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
        echo 'bluez_monitor.enabled = false' >"$config/wireplumber/bluetooth.lua.d/60-no-bluetooth.lua"
    fi
    cat >"$config/wireplumber/wireplumber.conf.d/90-no-hardware.conf" <<'EOF'
wireplumber.profiles = {
    main = {
        monitor.alsa = disabled
        monitor.alsa-midi = disabled
        monitor.bluez = disabled
        monitor.bluez-midi = disabled
        monitor.v4l2 = disabled
        monitor.libcamera = disabled
    }
}
EOF
    cat >"$1/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$PIPEWIRE_RUN/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}

# Starts "$@" in the background with its output in the file $1 and adds it to
# the processes the test ends.
pipewire_spawn() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    SOUND_SERVER_PIDS+=($!)
    PIPEWIRE_LOG_OF[$!]="$1 ($log)"
    PIPEWIRE_PID_OF[$1]=$!
}

# The command and log of each process of the PipeWire, by process id.
declare -gA PIPEWIRE_LOG_OF=()
# The process id of each, by command.
declare -gA PIPEWIRE_PID_OF=()

# Starts the PipeWire of this test (folders under ./pipewire, the runtime
# folder under the test's TMPDIR, short enough for a socket's 107 bytes) and points
# every client at it; it ends with the script. Waits until the null sink is
# the default and its monitor can be recorded. Every playback stream made
# from then on is noted in ./pipewire/streams.json (see stream_apis).
# PipeWire runs the whole graph at the smallest quantum any client asks for,
# so a recorder at PulseAudio's 5 ms would set it for the program too (less
# than SDL's block, where SDL's pipewire driver runs dry with a few tests at
# once); recorded at 50 ms, the program's own request sets it, as on a
# desktop that plays nothing else.
start_pipewire() {
    local tool
    for tool in pipewire wireplumber pipewire-pulse pw-play pw-dump pw-metadata dbus-daemon pactl pacat; do
        command -v "$tool" >/dev/null ||
            skip "$tool is not installed (apt-get install pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon pulseaudio-utils)"
    done
    local dir=$PWD/pipewire
    PIPEWIRE_DIR=$dir
    rm -rf "$dir"
    mkdir -p "$dir/home"
    SOUND_RUN_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tavroline-pw.XXXXXX")
    PIPEWIRE_RUN=$SOUND_RUN_TMP
    chmod 700 "$PIPEWIRE_RUN"
    pipewire_config "$dir"
    # A desktop's own settings must not reach this PipeWire or its clients:
    # they find it as a desktop's do, in XDG_RUNTIME_DIR (pipewire-0, and
    # pulse/native for libpulse).
    unset PIPEWIRE_REMOTE PIPEWIRE_CONFIG_DIR PIPEWIRE_LATENCY PULSE_SERVER PULSE_RUNTIME_PATH PULSE_LATENCY_MSEC
    export HOME=$dir/home XDG_RUNTIME_DIR=$PIPEWIRE_RUN XDG_CONFIG_HOME=$dir/config
    export XDG_STATE_HOME=$dir/home/state XDG_DATA_HOME=$dir/home/data
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$PIPEWIRE_RUN/bus
    trap sound_cleanup EXIT
    # WirePlumber 0.4 ends at once without a session bus.
    pipewire_spawn "$dir/bus.log" dbus-daemon --nofork --nopidfile --config-file="$dir/bus.conf"
    wait_for "the session bus" "$dir/bus.log" test -S "$PIPEWIRE_RUN/bus"
    pipewire_spawn "$dir/pipewire.log" pipewire
    wait_for PipeWire "$dir/pipewire.log" test -S "$PIPEWIRE_RUN/pipewire-0"
    pipewire_spawn "$dir/wireplumber.log" wireplumber
    # pipewire-pulse 0.3.65 gives up when the folder of its socket appears
    # between its look and its mkdir, as libpulse's clients make it too.
    mkdir -m 700 "$PIPEWIRE_RUN/pulse"
    pipewire_spawn "$dir/pipewire-pulse.log" pipewire-pulse
    wait_for pipewire-pulse "$dir/pipewire-pulse.log" test -S "$PIPEWIRE_RUN/pulse/native"
    # WirePlumber names the default once it has seen the sink.
    wait_for "the null sink as the default" "$dir/wireplumber.log" pipewire_default_is_null
    # shellcheck disable=SC2016 # expanded by the inner shell
    pipewire_spawn "$dir/streams.log" sh -c 'exec pw-dump --monitor --no-colors >"$1"' sh "$dir/streams.json"
    pipewire_check_running "PipeWire's start"
    # The graph's and the PulseAudio protocol's, which the program's samples
    # pass through.
    server_at_real_time "${PIPEWIRE_PID_OF[pipewire]}"
    server_at_real_time "${PIPEWIRE_PID_OF[pipewire-pulse]}"
}

# True once WirePlumber has made the null sink the server's default:
# pipewire-pulse alone would name its only sink too, with no session manager
# to link a stream to it.
pipewire_default_is_null() {
    [ "$(pactl get-default-sink 2>/dev/null)" = null ] &&
        pw-metadata -n default 0 default.audio.sink 2>/dev/null | grep -q '"name":"null"'
}

# Fails naming the first process of the server that has ended, with the end
# of its log.
pipewire_check_running() {
    local pid ended
    for pid in "${SOUND_SERVER_PIDS[@]}"; do
        kill -0 "$pid" 2>/dev/null && continue
        ended=${PIPEWIRE_LOG_OF[$pid]:-}
        ended=${ended#* (}
        fail "$1: ${PIPEWIRE_LOG_OF[$pid]%% (*} has ended: $(tail -n 3 "${ended%)}" | tr '\n' '|')"
    done
}

# Waits up to READY_S until "$@" succeeds; fails naming $1 with the end of the
# log $2 if it does not, or with the end of its own log if a process of the
# server has ended.
wait_for() {
    local what=$1 log=$2
    shift 2
    for _ in $(seq $((READY_S * 20))); do
        "$@" && return 0
        pipewire_check_running "$what"
        sleep 0.05
    done
    fail "$what did not come up in $READY_S s: $(tail -n 3 "$log" | tr '\n' '|')"
}

# Prints how each playback stream of the program (of process $1 alone, when
# given) reached PipeWire so far, one line per stream in order: "pipewire"
# (its own protocol, SDL's pipewire driver) or "pulseaudio" (through
# pipewire-pulse).
stream_apis() {
    python3 "$SOUND_HERE/streams.py" "$PIPEWIRE_DIR/streams.json" tavroline ${1:+"$1"}
}
