#!/usr/bin/env python3
"""Finds the transmissions in a recording of the program's signal.

analyse.py RAW: RAW is signed 16-bit LE mono at 29400 Hz. A transmission is
a span of signal that no quiet run of 50 ms or more interrupts. Prints one
line per transmission, "START LENGTH LONGEST_QUIET" in samples (the longest
run of quiet samples inside it), and writes its samples to RAW.N.wav for a
decoder. A sample is quiet below a tenth of full scale: the tones run at full
scale and cross zero within two samples, so a longer quiet run inside a
transmission is sound that never reached the server.
"""
import array
import sys
import wave

RATE = 29400
QUIET = 3277
SEPARATION = RATE // 20


def main():
    path = sys.argv[1]
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    spans = []
    start = last = None
    longest = run = 0
    for i, s in enumerate(samples):
        if abs(s) < QUIET:
            run += 1
            continue
        if start is not None and i - last - 1 >= SEPARATION:
            spans.append((start, last + 1 - start, longest))
            start = None
        if start is None:
            start, longest = i, 0
        else:
            longest = max(longest, run)
        run = 0
        last = i
    if start is not None:
        spans.append((start, last + 1 - start, longest))
    for n, (start, length, quiet) in enumerate(spans):
        print(start, length, quiet)
        with wave.open("%s.%d.wav" % (path, n), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            # A little silence either side, as a receiver would hear it.
            w.writeframes(samples[max(0, start - 600):start + length + 600].tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
