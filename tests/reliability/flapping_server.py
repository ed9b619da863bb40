#!/usr/bin/python3
"""A server that flaps: one client at a time, each connection ended another way.

flapping_server.py HOST PORT SECONDS SENT_FILE: listens on HOST:PORT, prints
"ready", then for SECONDS takes one connection after another and sends each a
chunk of its own ("chunk N MODE\\n"), ending it by the next mode in turn:

  close      sends, closes
  reset      sends, resets at once (SO_LINGER 0): the data is on its way
             when the reset follows it
  big-reset  sends 600 bytes (three receives' worth), resets at once
  half-close sends, shuts down its side for writing, waits for the client
  silent     says nothing for 2 s, then sends and resets
  trickle    sends a byte every 0.1 s, then closes
  gap        stops listening for 2 s (connects are refused), then as close

Everything sent goes to SENT_FILE in order; at the end it prints "chunks N"
with the number sent of each mode, and exits 1 if a client did not come back
within 15 s. Every wait is bounded.
"""
import socket
import struct
import sys
import time

MODES = ["close", "reset", "big-reset", "half-close", "silent", "trickle", "gap"]
ACCEPT_S = 15


def listen(host, port):
    s = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, port))
    s.listen(4)
    s.settimeout(ACCEPT_S)
    return s


def reset(conn):
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def main():
    host, port, seconds, sent_path = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    listener = listen(host, port)
    print("ready", flush=True)
    end = time.monotonic() + seconds
    counts = {m: 0 for m in MODES}
    n = 0
    with open(sent_path, "wb") as sent:
        while time.monotonic() < end:
            mode = MODES[n % len(MODES)]
            n += 1
            if mode == "gap":
                listener.close()
                time.sleep(2)
                listener = listen(host, port)
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                print("no client came back for chunk %d (%s)" % (n, mode), file=sys.stderr)
                return 1
            chunk = b"chunk %d %s\n" % (n, mode.encode())
            if mode == "big-reset":
                chunk = (chunk * 40)[:600]
            conn.settimeout(10)
            if mode == "silent":
                time.sleep(2)
            if mode == "trickle":
                for i in range(len(chunk)):
                    conn.sendall(chunk[i:i + 1])
                    time.sleep(0.1)
            else:
                conn.sendall(chunk)
            sent.write(chunk)
            sent.flush()
            counts[mode] += 1
            if mode in ("reset", "big-reset", "silent"):
                reset(conn)
            elif mode == "half-close":
                conn.shutdown(socket.SHUT_WR)
                try:
                    while conn.recv(4096):
                        pass
                except (socket.timeout, ConnectionResetError):
                    pass
                conn.close()
            else:
                conn.close()
    listener.close()
    print("chunks %d %s" % (n, " ".join("%s=%d" % (m, counts[m]) for m in MODES)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
