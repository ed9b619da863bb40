#!/usr/bin/python3
"""Runs the command of a systemd user unit as the user manager starts it.

unit_exec.py [--instance NAME] UNIT ROOT: reads [Service] of the unit file UNIT and execs its
ExecStart command, the program taken from the tree ROOT (an unpacked package)
at the place systemd's fixed search path finds it, with the environment that
the user manager gives it: the manager's own (HOME, USER, LOGNAME, SHELL,
PATH, LANG and XDG_RUNTIME_DIR from ours), then Environment=, then the
EnvironmentFile= files, each overriding what came before; in the home folder,
with stdin on /dev/null, without the sandbox settings (which only a real
manager applies). The process keeps this script's id, so a signal sent to it
reaches the program. A template unit (NAME@.service) runs as its
instance NAME, given with --instance, which %i stands for. What the unit uses and this does not model ends
the run with status 2 and names it, rather than running something else.

unit_exec.py --sandbox UNIT ROOT (as root) applies the unit's sandbox the way
the manager does, with the same kernel mechanisms, before the exec: a mount
namespace in which everything but /dev and /proc is read-only
(ProtectSystem=strict, which covers ProtectHome=read-only, and the kernel's
tunables, logs and control groups) with a private /tmp and /var/tmp
(PrivateTmp=), an empty capability bounding set, no new privileges, the
umask, and one seccomp filter for the system call settings:
SystemCallFilter= (groups as systemd-analyze lists them) with
SystemCallErrorNumber=, SystemCallArchitectures=native,
RestrictAddressFamilies=, MemoryDenyWriteExecute=, LockPersonality=,
RestrictNamespaces=, RestrictRealtime=. A setting of the sandbox it does
not apply it names on stderr.
"""
import ctypes
import errno
import os
import shlex
import socket
import subprocess
import sys

# systemd's search path for an ExecStart command that is not a full path.
SEARCH_PATH = ["/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"]
MANAGER_ENV = ["HOME", "USER", "LOGNAME", "SHELL", "PATH", "LANG", "XDG_RUNTIME_DIR"]
MODELLED = {"Environment", "EnvironmentFile", "ExecStart", "Restart", "RestartSec", "Type"}
# The sandbox: only a real manager can apply it (service_sandbox_test.sh runs
# the unit under one); here the command runs as it would without it.
SANDBOX = {
    "NoNewPrivileges", "CapabilityBoundingSet", "AmbientCapabilities", "PrivateUsers", "ProtectSystem",
    "ProtectHome", "PrivateTmp", "PrivateMounts", "ProtectKernelTunables", "ProtectKernelModules",
    "ProtectKernelLogs", "ProtectControlGroups", "ProtectClock", "ProtectHostname", "ProtectProc",
    "RestrictAddressFamilies", "RestrictNamespaces", "RestrictRealtime", "RestrictSUIDSGID", "LockPersonality",
    "MemoryDenyWriteExecute", "SystemCallArchitectures", "SystemCallFilter", "SystemCallErrorNumber",
    "KeyringMode", "UMask",
}


def die(message):
    print("unit_exec.py: " + message, file=sys.stderr)
    sys.exit(2)


def service_settings(path):
    """The [Service] section as (key, value) pairs in file order."""
    settings, section = [], None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            if line.endswith("\\"):
                die("line continuations are not modelled: " + line)
            if line.startswith("["):
                section = line
                continue
            key, sep, value = line.partition("=")
            if not sep:
                die("not KEY=VALUE: " + line)
            if section == "[Service]":
                settings.append((key.strip(), value.strip()))
    return settings


def specifiers(text, home, instance=None):
    """%h, %i (with an instance) and %% expanded; any other specifier is not modelled."""
    known = {"h": home, "%": "%"}
    if instance is not None:
        known["i"] = instance
    out, i = [], 0
    while i < len(text):
        if text[i] == "%":
            if i + 1 < len(text) and text[i + 1] in known:
                out.append(known[text[i + 1]])
                i += 2
                continue
            die("specifier not modelled in: " + text)
        out.append(text[i])
        i += 1
    return "".join(out)


def environment_file(path):
    """KEY=VALUE lines as systemd reads them: # and ; comments, quotes."""
    pairs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            key, sep, value = line.partition("=")
            if not sep or line.endswith("\\"):
                die("environment file line not modelled: " + line)
            value = value.strip()
            if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
                value = value[1:-1]
            pairs.append((key.strip(), value))
    return pairs


# Applied by --sandbox, each with the value the packaged unit gives it.
APPLIED = {
    "NoNewPrivileges": "yes", "CapabilityBoundingSet": "", "AmbientCapabilities": "", "ProtectSystem": "strict",
    "ProtectHome": "read-only", "PrivateTmp": "yes", "PrivateMounts": "yes", "ProtectKernelTunables": "yes",
    "ProtectKernelLogs": "yes", "ProtectControlGroups": "yes", "SystemCallArchitectures": "native",
    "MemoryDenyWriteExecute": "yes", "LockPersonality": "yes", "RestrictRealtime": "yes",
    "RestrictNamespaces": "yes", "UMask": "0077",
}
CLONE_NEWNS = 0x00020000
NAMESPACE_FLAGS = 0x7E020080  # CLONE_NEW{NS,CGROUP,UTS,IPC,USER,PID,NET} and CLONE_NEWTIME
PROT_WRITE, PROT_EXEC = 0x2, 0x4


def syscall_groups():
    """Each @group of systemd-analyze syscall-filter and its entries."""
    out = subprocess.run(["systemd-analyze", "syscall-filter"], capture_output=True, text=True, check=True).stdout
    groups, group = {}, None
    for line in out.splitlines():
        word = line.strip()
        if line.startswith("@"):
            group = word
            groups[group] = []
        elif word and not word.startswith("#") and group:
            groups[group].append(word)
    return groups


def expand(names, groups, into):
    for name in names:
        if name.startswith("@"):
            if name not in groups:
                die("unknown system call group " + name)
            expand(groups[name], groups, into)
        else:
            into.add(name)
    return into


def allowed_calls(filters, groups):
    """The allow list of SystemCallFilter= lines, each ~list taking from it."""
    allowed = None
    for value in filters:
        negative = value.startswith("~")
        names = expand(value.lstrip("~").split(), groups, set())
        if allowed is None:
            if negative:
                die("a deny list alone is not modelled")
            allowed = names
        elif negative:
            allowed -= names
        else:
            allowed |= names
    return allowed


def seccomp_filter(settings, groups):
    import seccomp  # python3-seccomp

    error = settings.get("SystemCallErrorNumber", "")
    number = getattr(errno, error, None) if error else None
    default = seccomp.ERRNO(number) if number else seccomp.KILL_PROCESS
    allowed = allowed_calls([v for k, v in settings_list(settings) if k == "SystemCallFilter"], groups)
    f = seccomp.SyscallFilter(default)
    # Only the native architecture: libseccomp adds it alone.
    conditional = {"socket", "mmap", "mprotect", "pkey_mprotect", "personality", "clone", "clone3", "unshare",
                   "setns", "sched_setscheduler", "sched_setattr"}

    def add(action, name, *args):
        try:
            f.add_rule(action, name, *args)
        except (RuntimeError, ValueError, OSError):
            pass  # not a system call of this architecture

    for name in sorted(allowed - conditional):
        add(seccomp.ALLOW, name)
    families = [getattr(socket, n) for n in settings["RestrictAddressFamilies"].split()]
    if "socket" in allowed:
        for family in families:
            add(seccomp.ALLOW, "socket", seccomp.Arg(0, seccomp.EQ, family))
        add(seccomp.ERRNO(errno.EAFNOSUPPORT), "socket", seccomp.Arg(0, seccomp.GT, max(families)))
    for name in ("mmap", "mprotect", "pkey_mprotect"):
        if name in allowed:
            for value in (0, PROT_WRITE, PROT_EXEC):
                add(seccomp.ALLOW, name, seccomp.Arg(2, seccomp.MASKED_EQ, PROT_WRITE | PROT_EXEC, value))
    if "personality" in allowed:
        for persona in (0, 0xFFFFFFFF):  # PER_LINUX, and the query
            add(seccomp.ALLOW, "personality", seccomp.Arg(0, seccomp.EQ, persona))
    for name in ("clone", "unshare"):
        if name in allowed:
            add(seccomp.ALLOW, name, seccomp.Arg(0, seccomp.MASKED_EQ, NAMESPACE_FLAGS, 0))
    if "clone3" in allowed:
        # Its flags lie in memory that a filter cannot read: systemd makes
        # it unknown, and the C library falls back to clone.
        add(seccomp.ERRNO(errno.ENOSYS), "clone3")
    if "sched_setscheduler" in allowed:
        # RestrictRealtime=: no SCHED_FIFO, SCHED_RR or SCHED_DEADLINE.
        for policy in (0, 3, 5):  # SCHED_OTHER, SCHED_BATCH, SCHED_IDLE
            add(seccomp.ALLOW, "sched_setscheduler", seccomp.Arg(1, seccomp.EQ, policy))
    return f


def settings_list(settings):
    return settings["_list"]


def mount(*args):
    subprocess.run(["mount", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_only_system(keep):
    """A mount namespace where all but /dev and /proc is read-only, with its
    own /tmp and /var/tmp, and /proc/sys and /proc/sysrq-trigger read-only.
    The folders in `keep` stay where they are, read-only, even when they lie
    in /tmp: the test's stand-ins for places that on a user's machine lie
    elsewhere (the installed program, the home folder, the runtime folder)."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        die("no mount namespace: " + os.strerror(ctypes.get_errno()))
    mount("--make-rprivate", "/")
    for path in ("/proc/sys", "/proc/sysrq-trigger", "/proc/kmsg"):
        if os.path.exists(path):
            mount("--bind", path, path)
    with open("/proc/self/mountinfo") as f:
        points = [line.split()[4].replace("\\040", " ") for line in f]
    for point in points:
        if point in ("/proc/sys", "/proc/sysrq-trigger", "/proc/kmsg") or not (
                point == "/dev" or point.startswith("/dev/") or point == "/proc" or point.startswith("/proc/")):
            try:
                mount("-o", "remount,bind,ro", point)
            except subprocess.CalledProcessError:
                pass  # gone under a mount made read-only above it
    hidden = [p for p in keep if any(p == t or p.startswith(t + "/") for t in ("/tmp", "/var/tmp"))]
    held = [(p, os.open(p, os.O_PATH | os.O_DIRECTORY)) for p in hidden]
    for path in ("/tmp", "/var/tmp"):
        mount("-t", "tmpfs", "-o", "mode=1777,nosuid,nodev", "tmpfs", path)
    for path, fd in held:
        os.makedirs(path, exist_ok=True)
        mount("--no-canonicalize", "--bind", "/proc/%d/fd/%d" % (os.getpid(), fd), path)
        mount("-o", "remount,bind,ro", path)
        os.close(fd)


def apply_sandbox(settings, keep):
    for key, value in settings_list(settings):
        if key in SANDBOX and key not in APPLIED and key not in ("SystemCallFilter", "SystemCallErrorNumber",
                                                                   "RestrictAddressFamilies"):
            print("unit_exec.py: not applied: %s=%s" % (key, value), file=sys.stderr)
        elif key in APPLIED and value != APPLIED[key]:
            die("only %s=%s is modelled, not %s" % (key, APPLIED[key], value))
    groups = syscall_groups()
    read_only_system(keep)
    os.umask(int(settings.get("UMask", "0022"), 8))
    libc = ctypes.CDLL(None, use_errno=True)
    for cap in range(64):
        libc.prctl(24, cap, 0, 0, 0)  # PR_CAPBSET_DROP; past the last one it fails, harmlessly
    if libc.prctl(38, 1, 0, 0, 0) != 0:  # PR_SET_NO_NEW_PRIVS
        die("no_new_privs: " + os.strerror(ctypes.get_errno()))
    return seccomp_filter(settings, groups)


def main():
    args, sandbox, instance = sys.argv[1:], False, None
    while args and args[0].startswith("--"):
        if args[0] == "--sandbox":
            sandbox, args = True, args[1:]
        elif args[0] == "--instance" and len(args) > 1:
            instance, args = args[1], args[2:]
        else:
            break
    if len(args) != 2:
        die("usage: unit_exec.py [--sandbox] [--instance NAME] UNIT ROOT")
    unit, root = args
    if os.path.basename(unit).endswith("@.service") != (instance is not None):
        die("a template unit, and only one, runs as an instance (--instance NAME): " + unit)
    home = os.environ["HOME"]
    env = {k: os.environ[k] for k in MANAGER_ENV if k in os.environ}
    command = None
    sandboxing = {"_list": []}
    for key, value in service_settings(unit):
        if key in SANDBOX:
            sandboxing["_list"].append((key, value))
            sandboxing[key] = value
            continue
        if key not in MODELLED:
            die("setting not modelled: " + key)
        if key == "Environment":
            for word in shlex.split(specifiers(value, home, instance)):
                name, sep, val = word.partition("=")
                if not sep:
                    die("Environment= word is not NAME=VALUE: " + word)
                env[name] = val
        elif key == "EnvironmentFile":
            optional = value.startswith("-")
            path = specifiers(value[1:] if optional else value, home, instance)
            if os.path.exists(path):
                env.update(environment_file(path))
            elif not optional:
                die("environment file missing: " + path)
        elif key == "ExecStart":
            if command is not None:
                die("more than one ExecStart=")
            if value[:1] in "-@:+!" or "$" in value:
                die("ExecStart= prefixes and variables are not modelled: " + value)
            command = shlex.split(specifiers(value, home, instance))
    if not command:
        die("no ExecStart=")
    program = command[0]
    places = [program] if program.startswith("/") else [d + "/" + program for d in SEARCH_PATH]
    found = [p for p in places if os.access(root + p, os.X_OK)]
    if not found:
        die("%s is not in %s" % (program, root))
    os.chdir(home)
    devnull = os.open(os.devnull, os.O_RDONLY)
    os.dup2(devnull, 0)
    if sandbox:
        # The last thing before the exec: from here on only the filter's
        # system calls work.
        keep = [os.path.realpath(p) for p in (root, home, env.get("XDG_RUNTIME_DIR"),
                                                 os.path.dirname(env.get("PULSE_SERVER", "").partition("unix:")[2]))
                if p]
        apply_sandbox(sandboxing, keep).load()
    os.execve(root + found[0], [found[0]] + command[1:], env)


if __name__ == "__main__":
    main()
