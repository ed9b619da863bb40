#!/usr/bin/env python3
"""A server for one client on 127.0.0.1:9998 that sends one chunk on cue.

chunk_server.py DATA GO: listens, prints "listening", accepts one client,
waits for the file GO to appear, sends the bytes of DATA in one send, then
holds the connection until the client closes it. Every wait is bounded, so
a test that dies leaves no server behind for long.
"""
import os
import socket
import sys
import time

LIMIT_S = 60


def main():
    data_path, go_path = sys.argv[1], sys.argv[2]
    with open(data_path, "rb") as f:
        data = f.read()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 9998))
    server.listen(1)
    server.settimeout(LIMIT_S)
    print("listening", flush=True)
    client, _ = server.accept()
    print("accepted", flush=True)
    deadline = time.monotonic() + LIMIT_S
    while not os.path.exists(go_path):
        if time.monotonic() > deadline:
            return 1
        time.sleep(0.02)
    client.sendall(data)
    print("sent %d" % len(data), flush=True)
    client.settimeout(LIMIT_S)
    try:
        while client.recv(4096):
            pass
    except socket.timeout:
        pass
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
