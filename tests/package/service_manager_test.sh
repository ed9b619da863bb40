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
# UNIT is the unit whose lines are probed: tavroline.service unless named
# (tavroline@.service, the template, has the same sandbox).
# Usage: service_manager_test.sh PROGRAM DEB_DIR [UNIT] (PROGRAM is not used: the package's).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/lib.sh"
. "$here/../sound/sound.sh"
. "$here/deb.sh"
. "$here/manager.sh"
unpack_unit "$2" "${3:-}"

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

use_user_manager "$0" "$@"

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
echo "PASS: each sandbox line of $(basename "$unit") has its effect under a user manager"
