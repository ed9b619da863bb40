#!/usr/bin/python3
"""Ends what a test left running once the test's script is gone.

reaper.py PID MARK FOLDER LOG: waits for process PID (the script) to end,
however it ends: its own exit, a SIGTERM, or the SIGKILL of CTest's timeout,
which no trap of the script sees and which reaches only the processes still
below the script. Then it ends every process whose environment holds
TAVROLINE_TEST_MARK=MARK (what the script started inherits it, also a server
that left its parent or was forgotten by it): SIGTERM, and SIGKILL to those
still there 5 s later. It removes FOLDER (the test's own home and runtime
folders) and, when it had to end anything, writes a line for each to LOG.

What the script ended itself is given 1 s to go first. tests/support/lib.sh
starts it, in a session of its own (setsid -f), so that no kill of the
script's process tree or group ends it first.
"""
import os
import select
import shutil
import signal
import sys
import time

GRACE_S = 5.0


def marked(mark):
    """The processes (pid, command) whose environment holds the mark."""
    entry = b"TAVROLINE_TEST_MARK=" + mark.encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                env = f.read().split(b"\0")
            if entry not in env:
                continue
            with open("/proc/%s/cmdline" % name, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        found.append((int(name), command))
    return found


def wait_for_end(pid):
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return
    except OSError:
        # No pidfd (a kernel before 5.3): look every 0.1 s.
        while os.path.exists("/proc/%d" % pid):
            time.sleep(0.1)
        return
    select.select([fd], [], [])
    os.close(fd)


def main():
    pid, mark, folder, log = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    # What ends the test's session (a closed terminal, Ctrl+C to its group)
    # must not end this before its work.
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(number, signal.SIG_IGN)
    wait_for_end(pid)
    # What the script told to end as it ended is given a moment to go.
    for _ in range(10):
        if not marked(mark):
            break
        time.sleep(0.1)
    ended = {}
    start = time.monotonic()
    while time.monotonic() - start < 2 * GRACE_S:
        left = marked(mark)
        if not left:
            break
        late = time.monotonic() - start >= GRACE_S
        for process, command in left:
            if process in ended and not late:
                continue
            ended.setdefault(process, command)
            try:
                os.kill(process, signal.SIGKILL if late else signal.SIGTERM)
            except OSError:
                pass
        time.sleep(0.1)
    if folder.startswith("/tmp/tavroline-test."):
        shutil.rmtree(folder, ignore_errors=True)
    if ended:
        try:
            with open(log, "a") as f:
                for process, command in ended.items():
                    f.write("ended after the test: %d %s\n" % (process, command))
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
