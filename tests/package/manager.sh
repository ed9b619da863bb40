# A real systemd user manager for the tests of the user units: the user's
# own, or, as root where none answers, one started for nobody as a login
# would. Source after tests/support/lib.sh.
# shellcheck shell=bash
# shellcheck disable=SC2034 # as_user and work are the callers'

# systemd-run --user finds the user's manager through the session's runtime
# folder, not the test's own.
use_session_runtime

# What runs a command as the manager's user, with its environment (empty:
# as this script's user), and a folder that user can read and write: the
# test's own, or one made for nobody.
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
    as_user=(env -u TMPDIR XDG_RUNTIME_DIR="/run/user/$uid" HOME=/home/probe USER=nobody LOGNAME=nobody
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

# use_user_manager SCRIPT ARGS...: returns under a user manager that
# systemctl --user and systemd-run --user (run through "${as_user[@]}")
# reach, with as_user and work set. Where none answers and one can be
# started, it runs SCRIPT ARGS... again in mount and PID namespaces of its
# own, starts the manager there, and exits with that run's status; else it
# skips.
use_user_manager() {
    command -v systemd-run >/dev/null || skip "systemd-run is not installed (apt-get install systemd)"
    if [ -n "${PROBE_OWN_MANAGER:-}" ]; then
        start_own_manager || skip "the user manager started for nobody did not answer"
        said=$("${as_user[@]}" systemd-run --user --wait --pipe --quiet --collect true </dev/null 2>&1) ||
            fail "the user manager started for nobody runs nothing: $said"
        echo "ok: no user manager answered; started one for nobody"
    elif ! said=$(systemd-run --user --wait --pipe --quiet --collect true </dev/null 2>&1); then
        # systemd's own words stand in the log; the reason says what is missing.
        echo "systemd-run --user: $said"
        can_start_own_manager ||
            skip "no systemd user manager for $(id -un) to run under (a desktop login starts one; as root where systemd is not running, the test starts one of its own)"
        name=tavroline-probe-$$ status=0
        env PROBE_OWN_MANAGER="$name" unshare --mount --propagation private --pid --fork --kill-child --mount-proc \
            bash "$@" || status=$?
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
}
