#!/usr/bin/env python3
"""A server that sends one file to one client and goes away.

once_server.py HOST PORT FILE: listens on HOST:PORT and prints "listening",
accepts one client, sends the bytes of FILE and closes the connection at
once, then prints "sent N" and exits. The close right after the send is the
point: every byte written before it must still reach the client. Every wait
is bounded, so a test that dies leaves no server behind for long.
"""
import socket
import sys

LIMIT_S = 60


def main():
    host, port, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(name, "rb") as f:
        data = f.read()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, port))
    server.listen(1)
    server.settimeout(LIMIT_S)
    print("listening", flush=True)
    client, _ = server.accept()
    server.close()
    client.sendall(data)
    client.close()
    print("sent %d" % len(data), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
