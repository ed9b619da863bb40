#!/usr/bin/python3
"""A server on 127.0.0.1:9998 for one client: streams random bytes as fast as
the socket takes them for SECONDS, then closes and exits. Everything it sent
goes to SENT_FILE; a line "ready" on stdout tells that it listens.

    stream_server.py SECONDS SENT_FILE
"""
import os
import socket
import sys
import time


def main():
    seconds = float(sys.argv[1])
    sent_path = sys.argv[2]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 9998))
    listener.listen(1)
    print("ready", flush=True)
    listener.settimeout(30)
    conn, _ = listener.accept()
    listener.close()
    # A small send buffer keeps what is still in flight at the end small, so
    # the client drains it soon after the server is gone.
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16384)
    conn.settimeout(1.0)
    end = time.monotonic() + seconds
    with open(sent_path, "wb") as sent:
        pending = b""
        while time.monotonic() < end:
            if not pending:
                pending = os.urandom(4096)
            try:
                n = conn.send(pending)
            except socket.timeout:
                continue
            sent.write(pending[:n])
            pending = pending[n:]
    conn.close()


if __name__ == "__main__":
    main()
