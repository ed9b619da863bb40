#!/usr/bin/python3
"""What a sandboxed service may do, one word each, for service_manager_test.sh.

sandbox_probe.py WHAT prints, for WHAT:
  packet   made, or why a packet socket was not: denied (EPERM, as any user
           is) or unsupported (EAFNOSUPPORT, the family taken away)
  wx       done if memory both writable and executable can be mapped, else refused
  nice     done if the process may lower its own priority, else refused
  keyring  the id of the session keyring (-1 where it cannot be asked)
"""
import ctypes
import errno
import mmap
import os
import platform
import socket
import sys

KEYCTL = {"x86_64": 250, "aarch64": 219}  # the keyctl system call's number
KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING = 0, -3


def attempt(action):
    try:
        action()
        return "done"
    except OSError:
        return "refused"


def packet():
    try:
        socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM).close()
        return "made"
    except OSError as e:
        return "unsupported" if e.errno == errno.EAFNOSUPPORT else "denied"


def keyring():
    call = KEYCTL.get(platform.machine())
    if call is None:
        return "-1"
    return str(ctypes.CDLL(None).syscall(call, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0))


PROBES = {
    "packet": packet,
    "wx": lambda: attempt(lambda: mmap.mmap(-1, 4096, prot=mmap.PROT_READ | mmap.PROT_WRITE | mmap.PROT_EXEC)),
    "nice": lambda: attempt(lambda: os.setpriority(os.PRIO_PROCESS, 0, 5)),
    "keyring": keyring,
}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in PROBES:
        sys.exit("usage: sandbox_probe.py " + "|".join(PROBES))
    print(PROBES[sys.argv[1]]())
