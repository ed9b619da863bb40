#!/usr/bin/env bash
# Each sandbox line of the packaged user unit, seen at work under a real
# user manager: a probe run by systemd-run --user with the line (and what it
# needs beside it) shows the line's effect, and the same probe without the
# line does not. A user manager cannot give a service what its user lacks,
# so some lines change nothing a user could see; the table names them with
# "-" and the run reports what it found rather than failing. The probe is
# run as well under the unit's whole sandbox and under the whole sandbox less
# that one line: where both look alike, the other lines already cover it,
# which is reported, not failed (a line kept there still states what the
# relay needs should another line go).
# A user manager sets up mount and host name namespaces, and narrows the
# capability bounding set, only inside a user namespace of the service's
# own, so those rows have PrivateUsers=yes beside them, in the runs with the
# line and without it alike.
# Usage: service_manager_test.sh PROGRAM DEB_DIR (PROGRAM is not used: the package's).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/lib.sh"
. "$here/../sound/sound.sh"
. "$here/deb.sh"
# systemd-run --user finds the user's manager through the session's runtime
# folder, not the test's own.
use_session_runtime
unpack_unit "$2"

# Probes, each printing one word; they read the test's values from PROBE_*.
# shellcheck disable=SC2016 # the probe's own variable
probe='python3 "$PROBE_PY"'  # a copy in the work folder, which the user can read
seccomp='sed -n "s/^Seccomp:[[:space:]]*//p" /proc/self/status'
mountopt() { # the first two letters of the options of mount point $1
    printf 'awk %s /proc/self/mountinfo' "'\$5 == \"$1\" { o = substr(\$6, 1, 2) } END { print o }'"
}
mounted() { # how many of the paths $@ are mount points
    local cond="" p
    for p in "$@"; do cond="$cond${cond:+ || }\$5 == \"$p\""; done
    printf 'awk %s /proc/self/mountinfo' "'$cond { n++ } END { print n + 0 }'"
}
tried() { # "refused" if the command $@ fails, else "done"
    printf '%s >/dev/null 2>&1 && echo done || echo refused' "$*"
}
writable() { # "refused" if the file $1 cannot be made, else "done" (and it is gone again)
    printf 'touch %s 2>/dev/null && rm -f %s && echo done || echo refused' "$1" "$1"
}
own_or_shared() { # "own" if /proc/self/ns/$1 differs from the manager's in $PROBE_NS_$1
    # shellcheck disable=SC2016 # expanded by the probe
    printf '[ "$(readlink /proc/self/ns/%s)" = "$PROBE_NS_%s" ] && echo shared || echo own' "$1" "$1"
}

# shellcheck disable=SC2016 # the probes' own variables, expanded where they run
# key # what it needs beside it # probe # what the probe prints with the line ("-": nothing a user can see)
rows=(
    "NoNewPrivileges##sed -n 's/^NoNewPrivs:[[:space:]]*//p' /proc/self/status#^1$"
    "CapabilityBoundingSet#PrivateUsers=yes#sed -n 's/^CapBnd:[[:space:]]*//p' /proc/self/status#^0+$"
    "AmbientCapabilities##sed -n 's/^CapAmb:[[:space:]]*//p' /proc/self/status#-"
    "PrivateUsers##$(own_or_shared user)#^own$"
    "ProtectSystem#PrivateUsers=yes#$(writable '"$PROBE_DIR/probe"')#^refused$"
    "ProtectHome#PrivateUsers=yes#$(writable '"$HOME/.tavroline-probe"')#^refused$"
    "PrivateTmp#PrivateUsers=yes#test -e \"\$PROBE_MARKER\" && echo shared || echo own#^own$"
    "PrivateMounts#PrivateUsers=yes#$(own_or_shared mnt)#^own$"
    "ProtectKernelTunables#PrivateUsers=yes#$(mountopt /proc/sys)#^ro$"
    "ProtectKernelModules#PrivateUsers=yes#$seccomp#^2$"
    "ProtectKernelLogs#PrivateUsers=yes#$(mounted /proc/kmsg /dev/kmsg)#^[1-9]"
    "ProtectControlGroups#PrivateUsers=yes#$(mountopt /sys/fs/cgroup)#^ro$"
    "ProtectClock#PrivateUsers=yes#$seccomp#^2$"
    "ProtectHostname#PrivateUsers=yes#$(own_or_shared uts)#^own$"
    "ProtectProc#PrivateUsers=yes#awk '\$5 == \"/proc\" { print (\$NF ~ /hidepid/) ? \"hidden\" : \"shown\" }' /proc/self/mountinfo#-"
    "RestrictAddressFamilies##$probe packet#^unsupported$"
    "RestrictNamespaces##$(tried unshare -U true)#^refused$"
    "RestrictRealtime##$(tried chrt -f 1 true)#-"
    "RestrictSUIDSGID##f=\$(mktemp) && { $(tried chmod u+s '"$f"'); rm -f \"\$f\"; }#^refused$"
    "LockPersonality##$(tried setarch linux32 true)#^refused$"
    "MemoryDenyWriteExecute##$probe wx#^refused$"
    "SystemCallArchitectures##$seccomp#^2$"
    "SystemCallFilter#SystemCallErrorNumber=EPERM#$probe nice#^refused$"
    "SystemCallErrorNumber#SystemCallFilter=~@resources#$probe nice#^refused$"
    "KeyringMode##[ \"\$($probe keyring)\" = \"\$PROBE_KEYRING\" ] && echo shared || echo own#^own$"
    "UMask##umask#^0077$"
)

# Every sandbox line of the unit has its row, and every row its line.
sandbox=$(sed -n '/^\[Service\]/,/^\[/p' "$unit" | sed -n 's/^\([A-Za-z]*\)=.*/\1/p' |
    grep -vxE 'Environment|EnvironmentFile|ExecStart|Restart|RestartSec' | sort -u)
table=$(printf '%s\n' "${rows[@]}" | cut -d'#' -f1 | sort -u)
[ "$sandbox" = "$table" ] ||
    fail "the table and the unit's sandbox differ: $(diff <(echo "$sandbox") <(echo "$table") | grep '^[<>]' | tr '\n' ' ')"
[ -n "${PROBE_OWN_MANAGER:-}" ] || # said once, before the run in namespaces of its own
    echo "ok: the table has a row for each of the unit's $(wc -l <<<"$sandbox") sandbox settings"

command -v systemd-run >/dev/null || skip "systemd-run is not installed"
# The probes run as the user under the user's own manager, from the work
# folder; or, started below, as nobody under nobody's manager.
as_user=()
work=$PWD

# As root on a machine whose init is not systemd (a container, a build
# host), the test logs nobody in as a login would: a runtime folder, a home
# under /home, a control group of its own delegated to it, and the user
# manager. All of it but the control group lives in mount and PID namespaces
# of the test's own, so nothing of it is seen outside or outlives the test;
# the control group is removed once the namespaces are gone.
cgroups() { # the folders of this process's control groups that systemd uses
    local line
    while IFS= read -r line; do
        case $line in
        *:name=systemd:*) echo "/sys/fs/cgroup/systemd${line#*:name=systemd:}" ;;
        0::*) [ -f /sys/fs/cgroup/unified/cgroup.procs ] && echo "/sys/fs/cgroup/unified${line#0::}" ||
            echo "/sys/fs/cgroup${line#0::}" ;;
        esac
    done </proc/self/cgroup | sed 's|/$||; s|//*|/|g' | while IFS= read -r dir; do
        [ ! -f "$dir/cgroup.procs" ] || echo "$dir"
    done
}
start_own_manager() {
    local uid gid dir _
    uid=$(id -u nobody) gid=$(id -g nobody)
    mount -t tmpfs -o mode=0755 tavroline-probe /run/systemd
    mkdir /run/systemd/system /run/systemd/unit-root
    mount -t tmpfs -o mode=0755 tavroline-probe /run/user
    mount -t tmpfs -o mode=0755 tavroline-probe /home
    # Outside /tmp and /home: there the ProtectSystem probe shows its effect.
    mount -t tmpfs -o mode=0755 tavroline-probe /mnt
    install -d -m 0700 -o "$uid" -g "$gid" "/run/user/$uid" /home/probe
    install -d -m 0755 -o "$uid" -g "$gid" /mnt/work
    while IFS= read -r dir; do
        mkdir "$dir/$PROBE_OWN_MANAGER" && chown -R "$uid:$gid" "$dir/$PROBE_OWN_MANAGER" &&
            echo "$BASHPID" >"$dir/$PROBE_OWN_MANAGER/cgroup.procs" || return 1
    done < <(cgroups)
    as_user=(env XDG_RUNTIME_DIR="/run/user/$uid" HOME=/home/probe USER=nobody LOGNAME=nobody
        setpriv --reuid="$uid" --regid="$gid" --clear-groups)
    work=/mnt/work
    # basic.target: the bare manager, without the session's sound servers;
    # the umask a login gives, whatever the test's own.
    (umask 0022 && exec "${as_user[@]}" /lib/systemd/systemd --user --unit=basic.target </dev/null >/dev/null 2>&1) &
    for _ in $(seq 100); do
        [ -S "/run/user/$uid/systemd/private" ] && return 0
        sleep 0.1
    done
    return 1
}
can_start_own_manager() {
    [ "$(id -u)" = 0 ] && [ ! -d /run/systemd/system ] && [ -x /lib/systemd/systemd ] && [ -d /mnt ] &&
        command -v unshare setpriv >/dev/null && [ -n "$(cgroups)" ] && id nobody >/dev/null 2>&1 &&
        unshare --mount --pid --fork true 2>/dev/null
}
if [ -n "${PROBE_OWN_MANAGER:-}" ]; then
    start_own_manager || skip "the user manager started for nobody did not answer"
    said=$("${as_user[@]}" systemd-run --user --wait --pipe --quiet --collect true </dev/null 2>&1) ||
        fail "the user manager started for nobody runs nothing: $said"
    echo "ok: no user manager answered; started one for nobody"
elif ! said=$(systemd-run --user --wait --pipe --quiet --collect true </dev/null 2>&1); then
    can_start_own_manager || skip "no systemd user manager to run under (systemd-run --user: $said)"
    name=tavroline-probe-$$ status=0
    env PROBE_OWN_MANAGER="$name" unshare --mount --propagation private --pid --fork --kill-child --mount-proc \
        bash "$0" "$@" || status=$?
    # The manager's control groups empty as its processes are reaped.
    for _ in $(seq 50); do
        left=""
        while IFS= read -r dir; do
            [ ! -d "$dir/$name" ] || find "$dir/$name" -depth -type d -exec rmdir {} + 2>/dev/null || left=$dir/$name
        done < <(cgroups)
        [ -z "$left" ] && break
        sleep 0.1
    done
    [ -z "$left" ] || echo "note: the control group $left is still in use" >&2
    exit "$status"
fi

lines_of() { # the unit's lines of the settings $@, as -p arguments
    local key
    for key in "$@"; do
        sed -n '/^\[Service\]/,/^\[/p' "$unit" | grep "^$key=" | sed 's/^/-p\n/'
    done
}
# Readable by the user whatever the umask: nobody may run them.
install -d -m 0755 "$work/probes"
install -m 0644 "$here/sandbox_probe.py" "$work/probes/"
marker=$(mktemp /tmp/tavroline-probe.XXXXXX)
trap 'rm -f "$marker"' EXIT
probe_env=(-E "PROBE_DIR=$work" -E "PROBE_MARKER=$marker" -E "PROBE_PY=$work/probes/sandbox_probe.py")
# A file holds the probe: systemd would read a $ in a command line as its own.
run_probe() { # run_probe NAME PROPERTIES...: what the probe NAME prints under them
    local name=$1
    shift
    "${as_user[@]}" systemd-run --user --wait --pipe --quiet --collect "${probe_env[@]}" "$@" /bin/sh "$work/probes/$name" \
        </dev/null 2>/dev/null | tr '\n' ' ' | sed 's/ $//' || true
}
printf '%s\n' 'readlink /proc/self/ns/user; readlink /proc/self/ns/mnt; readlink /proc/self/ns/uts' \
    "$probe keyring" >"$work/probes/base" && chmod 0644 "$work/probes/base"
read -r ns_user ns_mnt ns_uts keyring_id <<<"$(run_probe base)"
probe_env+=(-E "PROBE_NS_user=$ns_user" -E "PROBE_NS_mnt=$ns_mnt" -E "PROBE_NS_uts=$ns_uts" -E "PROBE_KEYRING=$keyring_id")

# shellcheck disable=SC2086 # one setting a word
mapfile -t all < <(lines_of $sandbox)
unseen="" covered=""
for row in "${rows[@]}"; do
    IFS='#' read -r key need script with <<<"$row"
    printf '%s\n' "$script" >"$work/probes/$key" && chmod 0644 "$work/probes/$key"
    needs=()
    [ -z "$need" ] || needs=(-p "$need")
    mapfile -t line < <(lines_of "$key")
    # shellcheck disable=SC2046 # one setting a word
    mapfile -t rest < <(lines_of $(grep -vx "$key" <<<"$sandbox"))
    alone=$(run_probe "$key" "${needs[@]}" "${line[@]}")
    without=$(run_probe "$key" "${needs[@]}")
    whole=$(run_probe "$key" "${all[@]}")
    less=$(run_probe "$key" "${rest[@]}")
    printf '%-24s alone: %-8s without: %-8s whole: %-8s less it: %s\n' "$key" "$alone" "$without" "$whole" "$less"
    if [ "$with" = - ]; then
        [ "$alone" = "$without" ] && unseen="$unseen $key" || echo "  (now $key has an effect a user can see)"
        continue
    fi
    [[ $alone =~ $with ]] || fail "$key does not show: the probe printed '$alone', not $with"
    [[ ! $without =~ $with ]] || fail "$key is not what makes it show: without it the probe printed '$without'"
    [[ $whole =~ $with ]] || fail "$key does not show under the whole sandbox: '$whole'"
    [[ $less =~ $with ]] && covered="$covered $key"
done
echo "ok: every sandbox line but these has an effect the probe sees:${unseen:- none}"
echo "  (covered by the other lines:${covered:- none})"
echo "PASS: each sandbox line of the unit has its effect under a user manager"
