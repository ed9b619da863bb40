#!/usr/bin/python3
"""Checks a graphical run's stderr against the bytes the server sent: every
"ServerUpdate(): Received N bytes: " is followed by the chunk's text (up to
its first zero byte) in brackets and by "Queued 240N+1320 samples", the
chunks are the sent stream in order, and together they are all of it.

    check_received.py STDERR_FILE SENT_FILE
Prints the number of chunks and bytes; exits 1 with a reason otherwise.
"""
import re
import sys

RECEIVED = re.compile(
    rb"ServerUpdate\(\): Received (\d+) bytes: \[(.*?)\]\n"
    rb"tavroline_queueData\(\)\.\.\.\nQueued (\d+) samples\n",
    re.DOTALL,
)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def main():
    log = open(sys.argv[1], "rb").read()
    sent = open(sys.argv[2], "rb").read()
    announced = log.count(b"ServerUpdate(): Received ")
    offset = 0
    chunks = 0
    position = 0
    while True:
        start = log.find(b"ServerUpdate(): Received ", position)
        if start < 0:
            break
        match = RECEIVED.match(log, start)
        if not match:
            fail("chunk %d at log offset %d is not followed by its queueing" % (chunks + 1, start))
        n, text, samples = int(match.group(1)), match.group(2), int(match.group(3))
        if not 1 <= n <= 256:
            fail("chunk %d has %d bytes" % (chunks + 1, n))
        if samples != 240 * n + 1320:
            fail("chunk %d of %d bytes queued %d samples" % (chunks + 1, n, samples))
        expected = sent[offset:offset + n].split(b"\0", 1)[0]
        if text != expected:
            fail("chunk %d (stream offset %d) logs other bytes than were sent" % (chunks + 1, offset))
        offset += n
        chunks += 1
        position = match.end()
    if chunks != announced:
        fail("%d chunks announced, %d checked" % (announced, chunks))
    if offset != len(sent):
        fail("received %d bytes, the server sent %d" % (offset, len(sent)))
    print("%d chunks, %d bytes" % (chunks, offset))


if __name__ == "__main__":
    main()
