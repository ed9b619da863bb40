#!/usr/bin/python3
"""How long the main loop of a running program went without a pass.

stall_probe.py PID SECONDS: for SECONDS, reads every 2 ms how often the
process's main thread has gone to sleep (voluntary_ctxt_switches in
/proc/PID/task/PID/status). Each pass of the loop sleeps at least once (its
16 or 100 ms wait), so the longest time the count stood still is the longest
pass: a main thread held in a lookup or a blocking connect stands still for
as long as it is held. Prints that time in ms, then the number of passes
seen. Exits 1 if the process ends first.
"""
import sys
import time


def switches(pid):
    with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    raise OSError("no voluntary_ctxt_switches")


def main():
    pid, seconds = int(sys.argv[1]), float(sys.argv[2])
    try:
        last = switches(pid)
    except OSError:
        sys.exit("the program is not running")
    changed = start = time.monotonic()
    longest = 0.0
    passes = 0
    while True:
        time.sleep(0.002)
        now = time.monotonic()
        try:
            count = switches(pid)
        except OSError:
            sys.exit("the program ended")
        if count != last:
            longest = max(longest, now - changed)
            passes += count - last
            last, changed = count, now
        if now - start >= seconds:
            longest = max(longest, now - changed)
            break
    print("%d %d" % (round(longest * 1000), passes))


if __name__ == "__main__":
    main()
