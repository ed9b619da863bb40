#!/usr/bin/python3
"""The relay on a kernel that refuses TCP keepalive (a seccomp filter makes
setsockopt(SO_KEEPALIVE) fail, as a sandbox or a stripped-down kernel may):
one console line says the vanished-server bound is lost, once for all the
attempts, and the connection still relays every byte; SIGTERM still ends it
cleanly.

    keepalive_refused_test.py PROGRAM
"""
import errno
import os
import signal
import socket
import subprocess
import sys
import time

# Debian's python3-seccomp, for Debian's own Python (hence the first line).
import seccomp

LINE = ("tavroline: TCP keepalive could not be set (Protocol not available); "
        "a server that vanishes may go unnoticed")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def refuse_keepalive():
    rules = seccomp.SyscallFilter(seccomp.ALLOW)
    rules.add_rule(seccomp.ERRNO(errno.ENOPROTOOPT), "setsockopt",
                   seccomp.Arg(1, seccomp.EQ, socket.SOL_SOCKET),
                   seccomp.Arg(2, seccomp.EQ, socket.SO_KEEPALIVE))
    rules.load()


def wait_for(path, text, process, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open(path, "rb") as log:
            if text.encode() in log.read():
                return
        if process.poll() is not None:
            break
        time.sleep(0.05)
    with open(path, "rb") as log:
        fail("no [%s] in the console:\n%s" % (text, log.read().decode(errors="replace")))


def main():
    program = sys.argv[1]
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]
    env = dict(os.environ, TAVROLINE_SERVER="127.0.0.1:%d" % port, TAVROLINE_RECONNECT="1",
               SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    with open("relay.err", "wb") as err:
        relay = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=err,
                                 preexec_fn=refuse_keepalive)
    try:
        server.settimeout(20)
        # Two connections: the line is written for the first attempt only.
        for text in ("first", "second"):
            peer, _ = server.accept()
            peer.sendall(text.encode())
            wait_for("relay.err", "Received %d bytes: [%s]" % (len(text), text), relay)
            peer.close()
        relay.send_signal(signal.SIGTERM)
        status = relay.wait(timeout=20)
    finally:
        if relay.poll() is None:
            relay.kill()
    with open("relay.err", "rb") as log:
        console = log.read().decode(errors="replace")
    if status != 0:
        fail("exit status %d after SIGTERM:\n%s" % (status, console))
    count = console.count(LINE + "\n")
    if count != 1:
        fail("the keepalive line %d times, expected once:\n%s" % (count, console))
    if not console.endswith("Good bye.\n"):
        fail("the console does not end normally:\n%s" % console)
    print("ok: keepalive refused: named once over two connections, every byte relayed, quit cleanly")


main()
