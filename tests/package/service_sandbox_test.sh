#!/usr/bin/env bash
# The packaged user unit's sandbox does not break the relay: its command,
# started as the user manager starts it and inside the unit's sandbox as the
# manager applies it (unit_exec.py --sandbox: a read-only system, a private
# /tmp, no capabilities, no new privileges, the unit's seccomp filter with
# its system call groups, address families, W^X memory and locked
# personality), connects to its server by name, over the network, and plays
# a chunk through a real sound server (PulseAudio, recorded from its null
# sink's monitor and decoded). The filter and the privileges are checked in
# the running process. With ipv6 as its third word the server is [::1], named
# by its address: the sandbox's address families and its filter's socket
# rule must let the relay's AF_INET6 socket through as well as AF_INET.
# With tavroline@.service as UNIT the template's instance radio1 runs so,
# from its own radio1.environment.
# Usage: service_sandbox_test.sh PROGRAM DEB_DIR [name|ipv6] [UNIT] (PROGRAM is not used: the package's).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
. "$here/../gui/gui.sh"
. "$here/../sound/sound.sh"
. "$here/deb.sh"
[ "$(id -u)" -eq 0 ] || skip "applying the sandbox needs root (run the tests as root, as CI does)"
/usr/bin/python3 -c 'import seccomp' 2>/dev/null || skip "python3-seccomp is not installed (apt-get install python3-seccomp)"
unshare -m true 2>/dev/null || skip "no mount namespace can be made here (a container that forbids unshare -m)"
unpack_unit "$2" "${4:-}"
instance=() env_file=environment
[ "${4:-}" != tavroline@.service ] || instance=(--instance radio1) env_file=radio1.environment

start_sound_server
home=$PWD/home
rm -rf "$home"
mkdir -p "$home/.config/tavroline"
case ${3:-name} in
name)
    host=127.0.0.2
    start_server "$host"
    server=relay.sandbox.test:$SERVER_PORT
    ;;
ipv6)
    ip -6 addr show dev lo 2>/dev/null | grep -q 'inet6 ::1/' || skip "the loopback has no ::1"
    host=::1
    start_server "$host"
    server="[::1]:$SERVER_PORT"
    ;;
*) fail "unknown server kind '$3'" ;;
esac
printf '127.0.0.2 relay.sandbox.test\n' >hosts
{
    printf 'TAVROLINE_SERVER=%s\n' "$server"
    printf 'SDL_AUDIODRIVER=pulse\nPULSE_SERVER=%s\n' "$PULSE_SERVER"
} >"$home/.config/tavroline/$env_file"

start_recording rec.raw
rm -f err.all
# The test's name for the server through a private /etc/hosts; the relay
# reads it through the read-only system like any other file.
env -i HOME="$home" USER=tavroline LOGNAME=tavroline SHELL=/bin/sh PATH=/usr/bin:/bin \
    XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "$here/../support/with_etc.sh" hosts hosts \
    /usr/bin/python3 "$here/unit_exec.py" --sandbox "${instance[@]}" "$unit" "$root" 2>err.all &
PROGRAM_PID=$!
wait_log "Connected to $server" 1 20
status=/proc/$PROGRAM_PID/status
grep -q '^Seccomp:[[:space:]]*2$' "$status" || fail "no seccomp filter: $(grep Seccomp "$status")"
grep -q '^NoNewPrivs:[[:space:]]*1$' "$status" || fail "new privileges allowed"
grep -q '^CapBnd:[[:space:]]*0*$' "$status" || fail "capabilities left: $(grep Cap "$status" | tr '\n' ' ')"
for place in /usr "$home" /etc; do
    ! touch "/proc/$PROGRAM_PID/root$place/.tavroline-sandbox" 2>/dev/null || fail "$place is writable to the relay"
done
echo "ok: the relay runs with a seccomp filter, no new privileges, no capabilities, a read-only system"
python3 -c "import sys; sys.stdout.write('played through the sandbox\n')" >chunk
cue chunk
wait_log "Queued $(samples_of chunk) samples"
sleep "$(awk -v s="$(samples_of chunk)" 'BEGIN { printf "%.3f", s / 29400 + 0.3 }')"
stop_recording
stop_program
check_recording rec.raw "the sandboxed relay" chunk
grep -a '^unit_exec.py: not applied' err.all | sed 's/^/  (/; s/$/)/' || true
echo "PASS: the relay plays from $server through the sandbox of $(basename "$unit")${instance[1]:+ as ${instance[1]}}"
