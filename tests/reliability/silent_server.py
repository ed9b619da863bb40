#!/usr/bin/python3
"""A server that accepts and never answers: it stands in for a sound server
or an X server that has hung.

silent_server.py unix PATH: listens on the unix socket PATH.
silent_server.py x11: takes a free X display number the way an X server does
(the lock file /tmp/.XN-lock, made exclusively, so that no Xvfb -displayfd
and no second run takes it too) and listens where clients look for it, the
abstract socket and /tmp/.X11-unix/XN.
silent_server.py x11-lock: takes a free X display number as x11 does,
binds its sockets and listens on none: a display with no server, whose
clients are refused at once. Bound, the abstract socket cannot be taken by
a server of another run that shares the network namespace but not /tmp
(a fresh system's chroot), where the lock file alone does not reach.
silent_server.py udp HOST: a name server that never answers, on HOST port 53.
silent_server.py udp-nx HOST: one that answers every query at once that
there is no such name (NXDOMAIN), so that the two can be told apart.

It prints "listening" (for x11, "listening N"), then accepts every client
and holds it without reading or writing until its test ends (a SIGTERM, or
its parent, the test's script, gone); it removes what it made at the end.
It held them for at most 60 s before: a test that ran longer (stuck_start
takes some 50 s on a quiet machine) lost its display number while it still
used it, to the next server that took the lowest free one.
"""
import os
import select
import signal
import socket
import sys


def take_display(listen=True):
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    for number in range(200, 1000):
        lock = "/tmp/.X%d-lock" % number
        path = "/tmp/.X11-unix/X%d" % number
        if os.path.exists(path):
            continue
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            continue
        os.write(fd, b"%10d\n" % os.getpid())
        os.close(fd)
        listeners = []
        try:
            for address in ("\0" + path, path):
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                listeners.append(s)
                s.bind(address)
                if listen:
                    s.listen(16)
        except OSError:
            for s in listeners:
                s.close()
            os.unlink(lock)
            continue
        return number, listeners, [lock, path]
    raise SystemExit("no free X display number")


def deny(s):
    """Answers the query waiting on UDP socket s: no such name."""
    query, peer = s.recvfrom(512)
    if len(query) < 12:
        return
    # Its id, then a response (QR) to a recursive query (RD, RA) with
    # NXDOMAIN, its question again and no records.
    header = query[:2] + bytes([0x81, 0x83]) + query[4:6] + bytes(6)
    s.sendto(header + query[12:], peer)


def main():
    kind = sys.argv[1]
    # Ended by the test: what it made is removed all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    made = []
    held = []
    if kind == "unix":
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(sys.argv[2])
        s.listen(16)
        listeners = [s]
        made = [sys.argv[2]]
        said = "listening"
    elif kind == "x11":
        number, listeners, made = take_display()
        said = "listening %d" % number
    elif kind == "x11-lock":
        number, bound, made = take_display(listen=False)
        held.extend(bound)
        listeners = []
        said = "listening %d" % number
    elif kind in ("udp", "udp-nx"):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((sys.argv[2], 53))
        listeners = [s] if kind == "udp-nx" else []
        held.append(s)
        said = "listening"
    else:
        raise SystemExit("unknown kind " + kind)
    print(said, flush=True)
    parent = os.getppid()
    try:
        while os.getppid() == parent:
            ready, _, _ = select.select(listeners, [], [], 1)
            for s in ready:
                if s.type == socket.SOCK_DGRAM:
                    deny(s)
                    continue
                client, _ = s.accept()
                held.append(client)
    finally:
        for path in made:
            try:
                os.unlink(path)
            except OSError:
                pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
