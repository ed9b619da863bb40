#!/usr/bin/env python3
"""A server for one client on 127.0.0.1:9998 that sends files on cue.

cue_server.py [HOST PORT]: listens (on HOST:PORT when given, an IPv6
address as HOST too, PORT 0 taking a free one) and prints "listening" (then a space and the port when HOST and
PORT were given), accepts one client and prints
"accepted", then reads file names from stdin, one a line, and sends the bytes
of each in a single send, printing "sent N" after each. A line "pieces PATH"
sends the file's bytes instead in pieces of 1 to 300 bytes (the same sizes
every run), each a send of its own, one right after the other. At the end of stdin it
holds the connection until the client closes it. Every wait is bounded, so a
test that dies leaves no server behind for long.

cue_server.py HOST PORT follow: keeps listening, and sends each file to the
newest client that is still open: a relay that reconnects while a server
comes back may leave behind a connection of an attempt it gave up, which
the kernel completed all the same, ahead of the one it uses.
"""
import random
import socket
import sys

LIMIT_S = 60


def accept_live(server):
    """The first client that has not closed its connection again by the time
    it is accepted. A client that gives up a connect as the kernel completes
    it (a relay's attempt ending at its period as the SYN's retransmission,
    one second after it, finds the server) leaves a connection that is
    closed at once; a real server accepts the next one, and so does this.
    """
    while True:
        client = accept_live_now(server)
        if client is not None:
            return client


def newest(server, client):
    """The newest open client of those waiting on the listener, else client."""
    server.setblocking(False)
    try:
        while True:
            try:
                later = accept_live_now(server)
            except BlockingIOError:
                break
            if later is not None:
                client.close()
                client = later
    finally:
        server.settimeout(LIMIT_S)
    return client


def accept_live_now(server):
    """One waiting client, None when it has closed already."""
    later, _ = server.accept()
    later.setblocking(True)
    try:
        closed = later.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        closed = False
    except OSError:
        closed = True
    if closed:
        later.close()
        return None
    later.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return later


def main():
    follow = len(sys.argv) == 4 and sys.argv[3] == "follow"
    ipv6 = len(sys.argv) >= 3 and ":" in sys.argv[1]
    server = socket.socket(socket.AF_INET6 if ipv6 else socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if len(sys.argv) >= 3:
        server.bind((sys.argv[1], int(sys.argv[2])))
        said = "listening %d" % server.getsockname()[1]
    else:
        server.bind(("127.0.0.1", 9998))
        said = "listening"
    server.listen(1)
    server.settimeout(LIMIT_S)
    print(said, flush=True)
    client = accept_live(server)
    if not follow:
        server.close()
    print("accepted", flush=True)
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sizes = random.Random(30)
    for line in sys.stdin:
        if follow:
            client = newest(server, client)
        path = line.rstrip("\n")
        pieces = path.startswith("pieces ")
        with open(path[len("pieces "):] if pieces else path, "rb") as f:
            data = f.read()
        if pieces:
            at = 0
            while at < len(data):
                size = sizes.randint(1, 300)
                client.sendall(data[at:at + size])
                at += size
        else:
            client.sendall(data)
        print("sent %d" % len(data), flush=True)
    client.settimeout(LIMIT_S)
    try:
        while client.recv(4096):
            pass
    except (socket.timeout, ConnectionResetError):
        pass
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
