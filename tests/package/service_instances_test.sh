#!/usr/bin/env bash
# Two relays from one machine: two instances of the packaged template unit,
# started by a real user manager (see manager.sh), each reading its own
# environment file with its own server and its own sink of one private
# PulseAudio. Each sink's monitor decodes its own server's bytes and none of
# the other's; one instance that crashes is started again and the other runs
# on untouched; once one is stopped the other still relays, and the stopped
# one's sink stays silent.
# Usage: service_instances_test.sh PROGRAM DEB_DIR (PROGRAM is not used: the package's).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
. "$here/../sound/sound.sh"
. "$here/deb.sh"
. "$here/manager.sh"
unpack_unit "$2" tavroline@.service
command -v systemctl >/dev/null || skip "systemctl is not installed"
use_user_manager "$0" "$@"

user() { "${as_user[@]}" "$@"; }
manager_env() { # the value of $1 in the user manager's environment
    user systemctl --user show-environment | sed -n "s/^$1=//p"
}
user_home=$(manager_env HOME) runtime=$(manager_env XDG_RUNTIME_DIR)
{ [ -n "$user_home" ] && [ -d "$runtime" ]; } || fail "the user manager has no HOME or XDG_RUNTIME_DIR"
# Under the user's own manager the instances are named apart from any of
# the user's, whose files they would read.
suffix=""
[ -n "${PROBE_OWN_MANAGER:-}" ] || suffix=-$$
# The second as a user would write "radio 2" in a unit name: the unit's
# %i takes a dash as it is (%I would look for radio/2.environment).
names=("radio1$suffix" "radio-2$suffix")

# The relays reach the server through its socket outside /tmp, which their
# sandbox replaces: in the runtime folder, as a session's server; under the
# manager started for nobody in /mnt/work, since the services' mount
# namespaces (with ProtectProc=, ProtectKernelTunables= or
# ProtectControlGroups=) do not see what is made in the test's own
# /run/user after the manager started. The recorders, run by the test,
# find it through PULSE_SERVER.
parent=$runtime
[ -z "${PROBE_OWN_MANAGER:-}" ] || parent=$work
SOUND_RUN_PARENT=$parent start_sound_server pulseaudio
chmod 0711 "$SOUND_RUN_TMP"
add_null_sink radio1
add_null_sink radio2

# The unit as packaged, its command the package's program in a folder the
# user can read (under the user's own manager nothing is installed).
install -d -m 0755 "$work/bin"
install -m 0755 "$root/usr/bin/tavroline" "$work/bin/tavroline"
units=$runtime/systemd/user
user mkdir -p "$units" "$user_home/.config/tavroline"
sed "s|^ExecStart=tavroline$|ExecStart=$work/bin/tavroline|" "$unit" >instance.unit
[ "$(diff "$unit" instance.unit | grep -c '^[<>]')" -eq 2 ] || fail "the unit's ExecStart= is not 'tavroline'"
user tee "$units/tavroline@.service" <instance.unit >/dev/null

servers=() fds=() pids=()
cleanup() {
    local i
    for i in "${!names[@]}"; do
        user systemctl --user stop "tavroline@${names[$i]}" >/dev/null 2>&1 || true
        user rm -f "$user_home/.config/tavroline/${names[$i]}.environment"
    done
    user rm -f "$units/tavroline@.service"
    user systemctl --user daemon-reload >/dev/null 2>&1 || true
    for i in "${pids[@]}"; do kill "$i" 2>/dev/null || true; done
    sound_cleanup
}
trap cleanup EXIT

# A cue server per instance (tests/gui/cue_server.py) on an address of its
# own, fed through a FIFO: bash keeps one coprocess at a time.
for i in 0 1; do
    rm -f "server$i.in" "server$i.out"
    mkfifo "server$i.in"
    python3 "$here/../gui/cue_server.py" "127.0.0.$((i + 2))" 0 <"server$i.in" >"server$i.out" 2>&1 &
    pids+=($!)
    exec {fd}>"server$i.in"
    fds+=("$fd")
    port=$(listening_on "server$i.out") || fail "server $i did not start: $(cat "server$i.out")"
    servers+=("127.0.0.$((i + 2)):$port")
    printf 'TAVROLINE_SERVER=%s\nSDL_AUDIODRIVER=pulse\nPULSE_SERVER=%s\nPULSE_SINK=radio%d\n' \
        "${servers[$i]}" "$PULSE_SERVER" $((i + 1)) >"instance$i.environment"
    user tee "$user_home/.config/tavroline/${names[$i]}.environment" <"instance$i.environment" >/dev/null
done
user systemctl --user daemon-reload
user systemctl --user start "tavroline@${names[0]}" "tavroline@${names[1]}" ||
    fail "the instances did not start: $(user systemctl --user status "tavroline@*" 2>&1 | tail -n 20 | tr '\n' '|')"

# Waits for the line $2 in server $1's output.
server_says() {
    local _
    for _ in $(seq 200); do
        grep -qx "$2" "server$1.out" && return 0
        sleep 0.05
    done
    fail "server $1 did not say '$2': $(tr '\n' '|' <"server$1.out"); $(user systemctl --user status \
        "tavroline@${names[$1]}" 2>&1 | tail -n 8 | tr '\n' '|')"
}
# Server $1 sends the file $2 to its relay.
cue_to() {
    echo "$PWD/$2" >&"${fds[$1]}"
    server_says "$1" "sent $(wc -c <"$2")"
}
server_says 0 accepted
server_says 1 accepted
echo "ok: tavroline@${names[0]} and tavroline@${names[1]} connected to ${servers[0]} and ${servers[1]}"

# Records both sinks while the servers $@ (0, 1 or both) each send their
# file round$ROUND.$i; returns once the longest has played.
play_round() {
    local i longest=0
    start_recording "r$ROUND-radio1.raw" radio1.monitor
    other=$RECORDER_PID
    start_recording "r$ROUND-radio2.raw" radio2.monitor
    for i in "$@"; do
        cue_to "$i" "round$ROUND.$i"
        [ "$(wc -c <"round$ROUND.$i")" -le "$longest" ] || longest=$(wc -c <"round$ROUND.$i")
    done
    sleep "$(awk -v s="$(transmission_samples "$longest")" 'BEGIN { printf "%.2f", s / 29400 + 0.8 }')"
    stop_recording
    RECORDER_PID=$other
    stop_recording 0
}
ROUND=1
printf 'to the first radio: %s\n' "${servers[0]}" >round1.0
printf 'to the second radio, a longer line: %s\n' "${servers[1]}" >round1.1
play_round 0 1
check_recording r1-radio1.raw "round 1, radio1" round1.0
check_recording r1-radio2.raw "round 1, radio2" round1.1
echo "ok: each sink decodes its own server's bytes, and only those"

# One relay crashes: the manager starts it again after RestartSec= (5 s),
# and the other runs on, the same process throughout.
main_pid() { user systemctl --user show -p MainPID --value "tavroline@${names[$1]}"; }
crashed=$(main_pid 0) other=$(main_pid 1)
user systemctl --user kill --signal=SIGKILL "tavroline@${names[0]}"
for _ in $(seq 200); do
    now=$(main_pid 0)
    [ "$now" != 0 ] && [ "$now" != "$crashed" ] && break
    sleep 0.05
done
{ [ "$now" != 0 ] && [ "$now" != "$crashed" ]; } ||
    fail "tavroline@${names[0]} was not started again after a crash: $(user systemctl --user is-active "tavroline@${names[0]}")"
[ "$(main_pid 1)" = "$other" ] || fail "a crash of tavroline@${names[0]} restarted tavroline@${names[1]} too"
echo "ok: tavroline@${names[0]} crashed and was started again; tavroline@${names[1]} ran on"

user systemctl --user stop "tavroline@${names[0]}"
[ "$(main_pid 1)" = "$other" ] || fail "stopping tavroline@${names[0]} restarted tavroline@${names[1]}"
state=$(user systemctl --user is-active "tavroline@${names[1]}" || true)
[ "$state" = active ] || fail "stopping tavroline@${names[0]} left tavroline@${names[1]} $state"
ROUND=2
printf 'still relaying\n' >round2.1
play_round 1
check_recording r2-radio1.raw "round 2, radio1 (its relay stopped)"
check_recording r2-radio2.raw "round 2, radio2" round2.1
echo "ok: tavroline@${names[0]} stopped, tavroline@${names[1]} still relays"
echo "PASS: two instances of tavroline@.service, each its own server on its own sink"
