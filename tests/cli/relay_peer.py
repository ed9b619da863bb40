#!/usr/bin/env python3
"""relay_peer.py HOST FILE: a server for one client that sends the bytes of
FILE a second after the client connects, then counts what the client sends
until it closes (or 30 s pass).

It prints "listening PORT" once it listens on HOST and a free port,
"sent N" after sending, and "received N" at the end, so that a test can tell
whether anything of the program's own (its console) went into the
connection.
"""
import socket
import sys
import time

LIMIT_S = 30


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind((sys.argv[1], 0))
    server.listen(1)
    server.settimeout(LIMIT_S)
    print("listening %d" % server.getsockname()[1], flush=True)
    client, _ = server.accept()
    server.close()
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    time.sleep(1)
    client.sendall(data)
    print("sent %d" % len(data), flush=True)
    client.settimeout(LIMIT_S)
    received = 0
    end = time.monotonic() + LIMIT_S
    try:
        while time.monotonic() < end:
            chunk = client.recv(4096)
            if not chunk:
                break
            received += len(chunk)
    except (socket.timeout, ConnectionResetError):
        pass
    client.close()
    print("received %d" % received, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
