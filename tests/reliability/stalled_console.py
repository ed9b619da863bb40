#!/usr/bin/env python3
"""The graphical mode with standard error into a pipe that nobody reads (a
pager left in the background, a stalled log collector), a server on
127.0.0.1:9998 sending 64 KB blocks as fast as the program takes them.

    stalled_console.py PROGRAM term|drain

Once the pipe is full the relay still takes the server's bytes; then "term":
SIGTERM ends it within the stop's 3 s, with standard error still stalled;
"drain": the pipe is read from then on, and one line says how many console
lines were dropped. The program used to block in write once the pipe was
full: the relay stopped and SIGTERM did nothing (its own line blocked too).
Prints "ok: ..." lines; exits 1 after "FAIL: ..." on stderr.
"""
import fcntl
import os
import re
import select
import signal
import socket
import subprocess
import sys
import termios
import threading
import time

BLOCK = 64 * 1024
# Beyond the stop's 3 s of run time: a busy machine's slowness.
STOP_SLACK_S = 2.0
NOTICE = re.compile(rb"tavroline: [0-9]+ console lines? (was|were) dropped: standard error was not being read\n")


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def wait_for(what, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if what():
            return True
        time.sleep(0.05)
    return what()


def queues(server_port):
    """Bytes in flight on the connection: the server's unacknowledged or
    unsent ones and those the program has not read, from /proc/net/tcp."""
    held = 0
    with open("/proc/net/tcp") as table:
        next(table)
        for row in table:
            fields = row.split()
            local, remote = fields[1], fields[2]
            tx, rx = (int(part, 16) for part in fields[4].split(":"))
            if local.endswith(":%04X" % server_port) and remote != "00000000:0000":
                held += tx
            elif remote.endswith(":%04X" % server_port):
                held += rx
    return held


def main():
    program, mode = sys.argv[1], sys.argv[2]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 9998))
    listener.listen(1)
    reader, writer = os.pipe()
    # A file of its own: SDL 2.32's disk device refuses /dev/null.
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="window.raw")
    env.pop("TAVROLINE_SERVER", None)
    proc = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=writer, env=env)
    # Kept to ask the pipe what the program's poll is told: full is when no
    # slot is free, which small writes reach before the last byte is used.
    probe = writer
    try:
        listener.settimeout(30)
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            fail("the program did not connect in 30 s")
        sent = [0]

        def send():
            block = bytes(range(32, 127)) * (BLOCK // 95 + 1)
            try:
                while True:
                    conn.sendall(block[:BLOCK])
                    sent[0] += BLOCK
            except OSError:
                pass

        threading.Thread(target=send, daemon=True).start()
        size = fcntl.fcntl(reader, 1032)  # F_GETPIPE_SZ

        def in_pipe():
            return int.from_bytes(fcntl.ioctl(reader, termios.FIONREAD, b"\0\0\0\0"), "little")

        def full():
            return not select.select([], [probe], [], 0)[1]

        if not wait_for(full, 60):
            fail("standard error's pipe held %d of %d bytes after 60 s and took more" % (in_pipe(), size))
        os.close(probe)
        taken = lambda: sent[0] - queues(9998)
        stalled_at = taken()
        # 64 chunks of 256 bytes: the relay goes on with the console full.
        # A few frames' worth: each pass takes up to 256 bytes.
        if not wait_for(lambda: taken() >= stalled_at + 64 * 256, 10):
            fail("the relay took %d bytes in 10 s once standard error was full" % (taken() - stalled_at))
        print("ok: with standard error full, the relay took %d more bytes" % (taken() - stalled_at))
        console = bytearray()
        if mode == "drain":

            def drain():
                while True:
                    piece = os.read(reader, 65536)
                    if not piece:
                        return
                    console.extend(piece)

            threading.Thread(target=drain, daemon=True).start()
            if not wait_for(lambda: NOTICE.search(bytes(console)) is not None, 30):
                fail("no line said how many console lines were dropped: %r" % bytes(console[-300:]))
            notice = NOTICE.search(bytes(console))
            line = notice.group(0).decode().strip()
            # Many chunks were relayed while the console was full.
            if int(line.split()[1]) < 2:
                fail("the console says: " + line)
            # Once, not before every line from then on.
            after = lambda: bytes(console[notice.end() :])
            if not wait_for(lambda: after().count(b"ServerUpdate(): Received") >= 10, 30):
                fail("the relay's lines did not come back after: " + line)
            if NOTICE.search(after()) is not None:
                fail("the console said again that lines were dropped: %r" % after()[:300])
            print("ok: read again, the console says once: " + line)
        asked = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        try:
            status = proc.wait(3 + STOP_SLACK_S)
        except subprocess.TimeoutExpired:
            fail("still running %.1f s after SIGTERM (%s)" % (3 + STOP_SLACK_S, mode))
        took = time.monotonic() - asked
        if status != 0:
            fail("exit status %d after SIGTERM (%s)" % (status, mode))
        print("ok: SIGTERM ended it in %.2f s, status 0 (%s)" % (took, mode))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


main()
