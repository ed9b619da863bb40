#!/usr/bin/env python3
"""Records a PulseAudio source as the program's signal format, with arrival times.

record.py SOURCE OUT [MS]: runs pacat on SOURCE (29400 Hz, signed 16-bit LE,
mono, MS ms latency, default 5) and writes the samples to OUT and, for every read, a line
"BYTES_SO_FAR NS" (CLOCK_REALTIME at arrival) to OUT.times. Prints
"recording" once the first samples have arrived; SIGTERM or SIGINT ends it
after what has arrived is written.
"""
import os
import signal
import subprocess
import sys
import time


def main():
    source, out = sys.argv[1], sys.argv[2]
    latency = sys.argv[3] if len(sys.argv) > 3 else "5"
    pacat = subprocess.Popen(
        ["pacat", "--record", "--raw", "--latency-msec=" + latency, "-d", source,
         "--rate=29400", "--channels=1", "--format=s16le"],
        stdout=subprocess.PIPE, bufsize=0)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(1))
    total = 0
    announced = False
    with open(out, "wb") as raw, open(out + ".times", "w") as times:
        while not stopping:
            try:
                data = os.read(pacat.stdout.fileno(), 4096)
            except InterruptedError:
                continue
            if not data:
                break
            now = time.time_ns()
            raw.write(data)
            total += len(data)
            times.write("%d %d\n" % (total, now))
            if not announced:
                print("recording", flush=True)
                announced = True
    pacat.terminate()
    pacat.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
