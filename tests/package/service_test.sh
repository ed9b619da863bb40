#!/usr/bin/env bash
# The packaged systemd user unit: systemd-analyze verify accepts it as
# installed, and its command, started as the user manager starts it (its
# Environment=, then the user's environment file, in the home folder, with
# no display), relays a chunk from the server that the environment file
# names without a screen, and ends with status 0 and the usual shutdown on
# SIGTERM, which is what systemctl --user stop sends. With tavroline@.service
# as UNIT the template's instance radio1 does the same from its own file,
# radio1.environment, and the template is the single unit line for line but
# for its comment, its description and its environment file: one sandbox,
# one exposure, which cannot drift apart.
# Usage: service_test.sh PROGRAM DEB_DIR [UNIT] (PROGRAM is not used: the package's).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
. "$here/../gui/gui.sh"
. "$here/deb.sh"

unpack_unit "$2" "${3:-}"
instance=() env_file=environment env_line=EnvironmentFile=-%h/.config/tavroline/environment
if [ "${3:-}" = tavroline@.service ]; then
    # An instance without its file would relay from the default server:
    # it fails to start instead.
    instance=(--instance radio1) env_file=radio1.environment env_line=EnvironmentFile=%h/.config/tavroline/%i.environment
    single=$root/usr/lib/systemd/user/tavroline.service
    own='^#|^Description=|^EnvironmentFile='
    diff <(grep -vE "$own" "$single") <(grep -vE "$own" "$unit") >units.diff ||
        fail "the template and the single unit differ beyond their comments, descriptions and files: $(tr '\n' '|' <units.diff)"
    echo "ok: the template is the single unit but for its comment, description and environment file"
fi
# WantedBy=default.target: enabled, it starts at every login.
for line in Restart=on-failure "$env_line" WantedBy=default.target; do
    grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done

# verify looks for the command where systemd would (its fixed search path)
# and for the manual page of Documentation=. Where a mount namespace can be
# had, the package's /usr/bin stands in for the empty /usr/local/bin and the
# file is verified as packaged; elsewhere a copy names the unpacked program.
# A short runtime folder of its own: the user units it verifies beside ours
# (gpg-agent's sockets) must fit a socket's 107 bytes wherever this runs.
runtime=$(mktemp -d "$TEST_OWN_DIR/run.XXXXXX")
chmod 700 "$runtime"
# A failure must not leave the relay or its server running.
trap '[ -z "${PROGRAM_PID:-}" ] || kill -TERM "$PROGRAM_PID" 2>/dev/null || true
      [ -z "${SERVER_PID:-}" ] || kill "$SERVER_PID" 2>/dev/null || true
      rm -rf "$runtime"' EXIT
verify_status=0
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    # shellcheck disable=SC2016 # expanded by the inner shell
    XDG_RUNTIME_DIR=$runtime MANPATH=$root/usr/share/man unshare -m sh -c \
        'mount --bind "$1/usr/bin" /usr/local/bin && exec systemd-analyze --user verify "$2"' sh "$root" "$unit" \
        >verify.out 2>&1 || verify_status=$?
else
    mkdir -p copy
    # The unpacked program reached through a plain-named link: systemd
    # refuses a command whose path holds a quote or a backslash, and any
    # folder a user clones into may.
    ln -s "$root/usr/bin" "$runtime/bin"
    ln -s "$root/usr/share/man" "$runtime/man"
    sed "s|^ExecStart=\([^/].*\)$|ExecStart=$runtime/bin/\1|" "$unit" >"copy/$(basename "$unit")"
    XDG_RUNTIME_DIR=$runtime MANPATH=$runtime/man systemd-analyze --user verify "copy/$(basename "$unit")" \
        >verify.out 2>&1 || verify_status=$?
fi
{ [ "$verify_status" -eq 0 ] && [ ! -s verify.out ]; } ||
    fail "systemd-analyze verify (status $verify_status): $(cat verify.out)"
echo "ok: systemd-analyze --user verify accepts the unit"

# The sandbox, as systemd rates it (0 to 10, lower is better): at most 2.5.
XDG_RUNTIME_DIR=$runtime LC_ALL=C systemd-analyze security --offline=yes --user --threshold=25 "$unit" >security.out 2>&1 ||
    fail "systemd-analyze security: $(grep -a -e '^✗' -e 'Overall' security.out | tr '\n' '|')"
echo "ok: $(grep -a -o 'Overall exposure level.*' security.out)"

home=$PWD/home
rm -rf "$home"
mkdir -p "$home/.config/tavroline"
# The server comes up after the relay, on a port that is free now.
host=127.0.0.2
port=$(python3 -c "import socket; s = socket.socket(); s.bind(('$host', 0)); print(s.getsockname()[1])")
# What a user writes there, and the capture of the signal for this test.
cat >"$home/.config/tavroline/$env_file" <<END
# The relay's server
TAVROLINE_SERVER=$host:$port
SDL_AUDIODRIVER=disk
SDL_DISKAUDIOFILE="$PWD/out.raw"
SDL_DISKAUDIODELAY=$SDL_DISK_DELAY
# Every byte played in turn
TAVROLINE_QUEUE=1
END

# A console of an earlier run (the folder is kept) would answer the waits
# below before this relay has even started.
rm -f out.raw err.all
env -i HOME="$home" USER=tavroline LOGNAME=tavroline SHELL=/bin/sh PATH=/usr/bin:/bin \
    XDG_RUNTIME_DIR="$runtime" python3 "$here/unit_exec.py" "${instance[@]}" "$unit" "$root" 2>err.all &
PROGRAM_PID=$!
wait_log 'Run(): Entering Loop...'
environ=$(tr '\0' '\n' </proc/"$PROGRAM_PID"/environ)
grep -qx SDL_VIDEODRIVER=dummy <<<"$environ" || fail "not on SDL's dummy video driver: $environ"
! grep -q '^DISPLAY=' <<<"$environ" || fail "a display was set: $environ"
grep -qx TAVROLINE_QUEUE=1 <<<"$environ" || fail "the environment file's TAVROLINE_QUEUE=1 did not reach the relay: $environ"
# The unit's TAVROLINE_RECONNECT: the relay waits for its server.
reconnect=$(sed -n 's/^TAVROLINE_RECONNECT=//p' <<<"$environ")
[ -n "$reconnect" ] || fail "no TAVROLINE_RECONNECT: $environ"
wait_log "No connection to $host:$port; retrying every $reconnect s"
coproc SERVER { exec python3 "$here/../gui/cue_server.py" "$host" "$port"; }
said=""
read -r -t 10 said <&"${SERVER[0]}" || true
[ "$said" = "listening $port" ] || fail "the server did not start on $host:$port (said '$said')"
wait_log "Connected to $host:$port" 1 $((reconnect + 10))
echo "ok: started before its server, connected to $host:$port within $reconnect s of it"

printf 'hello there\n' >chunk
samples=$(samples_of chunk)
cue chunk
wait_log "Queued $samples samples"
# The disk driver writes on, silence or not: the chunk has played once
# the capture has grown by its samples (and a block) since it was queued.
grown=$(($(stat -c %s out.raw) + (samples + 512) * SDL_DISK_SAMPLE_BYTES))
for _ in $(seq 400); do
    [ "$(stat -c %s out.raw)" -ge "$grown" ] && break
    sleep 0.05
done
[ "$(stat -c %s out.raw)" -ge "$grown" ] || fail "the capture did not grow by the chunk"
stop_program
decode_capture decoded
same_file chunk decoded "what minimodem decoded is not the chunk"
[ -z "$(find "$home" -mindepth 1 -maxdepth 1 ! -name .config)" ] || fail "the run left files in the home folder"
echo "PASS: the user unit $(basename "$unit") verifies; its command relays headless and stops cleanly on SIGTERM"
