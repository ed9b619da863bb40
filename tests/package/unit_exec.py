#!/usr/bin/env python3
"""Runs the command of a systemd user unit as the user manager starts it.

unit_exec.py UNIT ROOT: reads [Service] of the unit file UNIT and execs its
ExecStart command, the program taken from the tree ROOT (an unpacked package)
at the place systemd's fixed search path finds it, with the environment that
the user manager gives it: the manager's own (HOME, USER, LOGNAME, SHELL,
PATH, LANG and XDG_RUNTIME_DIR from ours), then Environment=, then the
EnvironmentFile= files, each overriding what came before; in the home folder,
with stdin on /dev/null. The process keeps this script's id, so a signal sent
to it reaches the program. What the unit uses and this does not model ends
the run with status 2 and names it, rather than running something else.
"""
import os
import shlex
import sys

# systemd's search path for an ExecStart command that is not a full path.
SEARCH_PATH = ["/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"]
MANAGER_ENV = ["HOME", "USER", "LOGNAME", "SHELL", "PATH", "LANG", "XDG_RUNTIME_DIR"]
MODELLED = {"Environment", "EnvironmentFile", "ExecStart", "Restart", "RestartSec", "Type"}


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


def specifiers(text, home):
    """%h and %% expanded; any other specifier is not modelled."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "%":
            if i + 1 < len(text) and text[i + 1] in "h%":
                out.append(home if text[i + 1] == "h" else "%")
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


def main():
    if len(sys.argv) != 3:
        die("usage: unit_exec.py UNIT ROOT")
    unit, root = sys.argv[1], sys.argv[2]
    home = os.environ["HOME"]
    env = {k: os.environ[k] for k in MANAGER_ENV if k in os.environ}
    command = None
    for key, value in service_settings(unit):
        if key not in MODELLED:
            die("setting not modelled: " + key)
        if key == "Environment":
            for word in shlex.split(specifiers(value, home)):
                name, sep, val = word.partition("=")
                if not sep:
                    die("Environment= word is not NAME=VALUE: " + word)
                env[name] = val
        elif key == "EnvironmentFile":
            optional = value.startswith("-")
            path = specifiers(value[1:] if optional else value, home)
            if os.path.exists(path):
                env.update(environment_file(path))
            elif not optional:
                die("environment file missing: " + path)
        elif key == "ExecStart":
            if command is not None:
                die("more than one ExecStart=")
            if value[:1] in "-@:+!" or "$" in value:
                die("ExecStart= prefixes and variables are not modelled: " + value)
            command = shlex.split(specifiers(value, home))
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
    os.execve(root + found[0], [found[0]] + command[1:], env)


if __name__ == "__main__":
    main()
