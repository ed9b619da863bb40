#!/usr/bin/python3
"""The server of scripts/bench-audio: sends files on cue, stamping each send.

stamped_server.py: listens on 127.0.0.1:9998 and prints "listening",
accepts one client and prints "accepted", then reads file names from stdin,
one a line, and sends the bytes of each in a single send, printing "sent N
NS" after each: NS is CLOCK_REALTIME (the recorder's clock) taken as the
send returns, so that the delay measured from it is the program's and the
sound server's, not the time a busy machine takes to start a process or
pass a line between the script and this server. Every wait is bounded.
"""
import socket
import sys
import time

LIMIT_S = 60


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 9998))
    server.listen(1)
    server.settimeout(LIMIT_S)
    print("listening", flush=True)
    client, _ = server.accept()
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    print("accepted", flush=True)
    for line in sys.stdin:
        with open(line.rstrip("\n"), "rb") as f:
            data = f.read()
        client.sendall(data)
        sent_at = time.time_ns()
        print("sent %d %d" % (len(data), sent_at), flush=True)
    client.settimeout(LIMIT_S)
    try:
        while client.recv(4096):
            pass
    except (socket.timeout, ConnectionResetError):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
