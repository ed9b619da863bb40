"""The mutation check's core, run by scripts/mutants (which finds the tree,
its build options and the network namespace it can have, and hands them on).

Each slip of the tables is planted, one at a time, in a scratch copy of the
tree (build-mutants/tree-N, never the work tree), which is built
incrementally in build-mutants/build-N; the tests the row names run, and a
line a row says "caught" when one of them failed, "SURVIVED" when all
passed, "error" when the row is malformed, its text is not in its file
exactly once (the line says the row, the file and what is not there), it
does not build or its tests name none. Then a summary; the status is 1
unless every row was caught.

A row is FILE<TAB>TEXT<TAB>REPLACEMENT<TAB>BEHAVIOUR<TAB>TESTS: FILE from the
top of the tree, TEXT found exactly once there and replaced by REPLACEMENT
(in both, \\t is a tab, \\n a newline and \\\\ a backslash; any other
backslash stands for itself), BEHAVIOUR what the slip breaks, TESTS a
ctest -R expression. Lines starting with # are comments, blank lines are
passed over.

The rows go, each as the one before it ends, to MUTANTS_JOBS scratch copies
(default 8: most rows' tests wait on real time, not on a core), each with its
own build and its tests in a network namespace of their own, so that a row
whose tests wait does not hold up the rest. Where a mount namespace can be
had, one copy is built and the others are byte copies of it, each seen at the
first one's path by the commands of its worker alone (a bind mount in a mount
namespace of their own): a build holds its paths, so only there does a copy
need no build of its own.
"""

import argparse
import filecmp
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time
import types

FIELDS = 5
RESULTS = ("caught", "survived", "error")
_ESCAPES = {"t": "\t", "n": "\n", "\\": "\\"}


def unescape(text):
    """A row's TEXT or REPLACEMENT as it stands in the file: \\t, \\n and
    \\\\ read, any other backslash kept."""
    return re.sub(r"\\([tn\\])", lambda m: _ESCAPES[m.group(1)], text)


def shown(text, most=60, end=False):
    """`text` on one line, its tabs and newlines written as in a row, cut to
    `most` characters: its beginning, or its end where `end` is set."""
    one = text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
    if len(one) <= most:
        return one
    return "..." + one[-most:] if end else one[:most] + "..."


def _line_of(content, offset):
    return content.count("\n", 0, offset) + 1


def missing_text(content, text):
    """Why `text` is not in `content`: the longest beginning of it that is
    there, where, and what follows it in the row but not in the file."""
    low, high = 0, len(text)
    # The beginnings that are there form a run from the empty one up.
    while low < high:
        middle = (low + high + 1) // 2
        if text[:middle] in content:
            low = middle
        else:
            high = middle - 1
    if low == 0:
        return f"its text is not in the file: no line holds its first character '{shown(text[:1])}'"
    at = _line_of(content, content.index(text[:low]))
    return (
        f"its text is not in the file: '{shown(text[:low], 40, end=True)}' is (line {at}), "
        f"but not followed by '{shown(text[low:])}'"
    )


def plant(path, text, replacement):
    """Writes the file `path` with the row's slip planted: `text` replaced by
    `replacement`, both with their escapes read. Returns None, or why not
    (the file left as it was) where the text is not there exactly once."""
    text, replacement = unescape(text), unescape(replacement)
    with open(path, encoding="utf-8", newline="") as f:
        content = f.read()
    count = content.count(text)
    if count == 0:
        return missing_text(content, text)
    if count > 1:
        lines, start = [], 0
        while (found := content.find(text, start)) >= 0:
            lines.append(str(_line_of(content, found)))
            start = found + 1
        return f"its text is in the file {count} times, not once (lines {', '.join(lines)})"
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(content.replace(text, replacement))
    return None


def read_rows(tables, root):
    """The rows of the tables, each as (WHERE, LINE): WHERE is TABLE:N, the
    table's path from `root` where it is under it."""
    rows = []
    prefix = root.rstrip("/") + "/"
    for table in tables:
        name = table[len(prefix):] if table.startswith(prefix) else table
        with open(table, encoding="utf-8", newline="") as f:
            lines = f.read().split("\n")
        if lines[-1] == "":
            lines.pop()
        for n, line in enumerate(lines, 1):
            if line == "" or line.startswith("#"):
                continue
            rows.append((f"{name}:{n}", line))
    return rows


def in_order(rows):
    """Rows whose tests are end-to-end scripts (their names hold no "."),
    which wait on real time, first: the quick unit-test rows then fill the
    gaps the workers leave at the end."""
    quick = [row for row in rows if "\\." in row[1].rsplit("\t", 1)[-1]]
    slow = [row for row in rows if "\\." not in row[1].rsplit("\t", 1)[-1]]
    return slow + quick


def split_row(line):
    """The row's fields, or None where it is malformed (only REPLACEMENT may
    be empty)."""
    fields = line.split("\t")
    if len(fields) != FIELDS:
        return None
    file, text, _, behaviour, tests = fields
    if not file or not text or not behaviour or not tests:
        return None
    return fields


def targets_from(tests_json, build, known):
    """The build's targets that the tests of ctest's --show-only=json-v1
    answer run: the programs among their commands' words (a unit test's
    program, the program an end-to-end script is given) that the build
    knows, and the program itself always (where the build has it). Only those
    are built for a row; make still relinks each from everything it depends
    on, so none runs with an earlier row's slip."""
    wanted = {"tavroline"} & known
    for test in json.loads(tests_json).get("tests", []):
        for word in test.get("command") or []:
            name = os.path.basename(word)
            if word.startswith(build + "/") and name in known:
                wanted.add(name)
    return sorted(wanted)


def known_targets(help_text):
    """The targets of `cmake --build --target help`'s answer."""
    return set(re.findall(r"^\.\.\. ([A-Za-z0-9_]*)$", help_text, re.M))


def failed_count(log):
    """How many tests ctest's output says failed (its last count), or ""."""
    counts = re.findall(r" ([0-9]*) tests failed out of ", log)
    return counts[-1] if counts else ""


def summary(results, seconds):
    """The summary line of the results (a list of RESULTS)."""
    counts = {r: results.count(r) for r in RESULTS}
    return (
        f"== summary: {len(results)} rows, {counts['caught']} caught, {counts['survived']} survived, "
        f"{counts['error']} errors ({int(seconds) // 60}m{int(seconds) % 60:02d}s)"
    )


def tree_files(root):
    """What a clone of `root` holds (new files not yet ignored included),
    from the top: the files git names where `root` is a clone's top, else
    every file outside the build folders."""
    try:
        top = subprocess.run(
            ["git", "-C", root, "rev-parse", "--show-toplevel"], capture_output=True, text=True, check=True
        ).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        top = ""
    # (A tree inside another's build folder is not that clone's.)
    if top and os.path.samefile(top, root):
        listing = subprocess.run(
            ["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            capture_output=True,
            check=True,
        ).stdout
        return [os.fsdecode(name) for name in listing.split(b"\0") if name]
    files = []
    for here, dirs, names in os.walk(root):
        if here == root:
            dirs[:] = [d for d in dirs if not d.startswith("build")]
        files.extend(os.path.relpath(os.path.join(here, n), root) for n in names)
    return files


def copy_fresh(source, target):
    """Writes `target` anew from `source`: a new file with a new time, so
    that the build's objects of an earlier run (or of a slip) are never
    taken for current."""
    if os.path.lexists(target):
        os.unlink(target)
    shutil.copy(source, target)


def sync_tree(root, tree):
    """Makes the scratch copy `tree` hold what a clone of `root` holds,
    writing only the files whose content differs."""
    for name in tree_files(root):
        source, target = os.path.join(root, name), os.path.join(tree, name)
        if not os.path.isfile(source):
            continue
        if os.path.isfile(target) and filecmp.cmp(source, target, shallow=False):
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        copy_fresh(source, target)


def settings(root, shown_root, options, loopback, cores):
    """One run's settings: the tree, where it works, its build options, the
    network namespace's option of unshare ("" for none) and how many cores
    a build or a ctest run may take."""
    return types.SimpleNamespace(
        root=root,
        shown_root=shown_root,
        work=os.path.join(root, "build-mutants"),
        options=options,
        loopback=loopback,
        cores=str(cores),
    )


def seen_at(copy, first):
    """The command prefix that runs a command with the scratch copy `copy`
    (its tree and build) seen at the first copy's paths, in a mount
    namespace of its own; none for the first copy itself."""
    if copy == first:
        return []
    mounts = 'mount --bind "$1" "$3" && mount --bind "$2" "$4" && shift 4 && exec "$@"'
    return ["unshare", "-m", "--propagation", "private", "sh", "-c", mounts, "sh", *copy, *first]


def in_loopback(option, command):
    """`command` in a network namespace of its own with only loopback up,
    where `option` ("-n" or "-rn") can make one; as is where it is ""."""
    if not option:
        return command
    return ["unshare", option, "sh", "-c", 'ip link set lo up && exec "$@"', "sh", *command]


def prepare(check, tree, build):
    """Makes the scratch copy `tree` current and builds it whole in `build`:
    the unchanged tree must build before any slip is planted in it."""
    sync_tree(check.root, tree)
    with open(build + ".log", "w") as log:
        steps = [
            ["cmake", "-S", tree, "-B", build, *check.options, "-DTAVROLINE_TESTS=ON", "-DTAVROLINE_WERROR=ON"],
            ["cmake", "--build", build, "-j", check.cores],
        ]
        return all(subprocess.run(step, stdout=log, stderr=subprocess.STDOUT).returncode == 0 for step in steps)


def try_row(check, copy, first, where, line):
    """Tries the row `line` of `where` in the scratch copy `copy` (its tree
    and build), whose commands see it at `first`'s paths. Returns its line
    and its result."""
    started = time.monotonic()
    build = first[1]
    real_tree, real_build = copy
    prefix = seen_at(copy, first)
    fields = split_row(line)
    if fields is None:
        count = len(line.split("\t"))
        return f"error     {where}: {count} fields, not 5 separated by one tab each (only REPLACEMENT may be empty)", "error"
    file, text, replacement, behaviour, tests = fields
    label = f"{where} {file}: {behaviour}"
    path = os.path.join(real_tree, file)
    if file.startswith("/") or ".." in file or not os.path.isfile(path):
        return f"error     {label}: no file {file} in the tree", "error"

    def run(command, **kwargs):
        return subprocess.run(prefix + command, cwd=real_build, capture_output=True, text=True, **kwargs)

    listed = re.search(r"^Total Tests: ([0-9]+)", run(["ctest", "-N", "-R", tests]).stdout, re.M)
    count = int(listed.group(1)) if listed else 0
    if count == 0:
        return f"error     {label}: no test matches {tests}", "error"
    with open(path, "rb") as f:
        original = f.read()
    why = plant(path, text, replacement)
    if why is not None:
        return f"error     {label}: {why}", "error"
    try:
        known = known_targets(run(["cmake", "--build", build, "--target", "help"]).stdout)
        shown_tests = run(["ctest", "--show-only=json-v1", "-R", tests])
        # (Tests that run no program of the build, as a script's, get it all.)
        targets = targets_from(shown_tests.stdout or "{}", build, known) or ["all"]
        built = run(["cmake", "--build", build, "-j", check.cores, "--target", *targets])
        output = built.stdout + built.stderr
        with open(os.path.join(real_build, "mutant.log"), "w") as f:
            f.write(output)
        if built.returncode != 0:
            errors = [l for l in output.splitlines() if "error" in l or "Error" in l][:3]
            said = "".join(f"\n          {l}" for l in errors)
            return f"error     {label}: does not build with the slip (a slip that cannot compile is no row){said}", "error"
        ran = run(in_loopback(check.loopback, ["ctest", "--no-tests=error", "-j", check.cores, "-R", tests]))
        log = ran.stdout + ran.stderr
        with open(os.path.join(real_build, "mutant.log"), "w") as f:
            f.write(log)
        if ran.returncode == 0:
            return f"SURVIVED  {label} ({count} tests passed: {tests})", "survived"
        seconds = int(time.monotonic() - started)
        return f"caught    {label} ({failed_count(log)} of {count} failed, {seconds} s)", "caught"
    finally:
        # Back as it was, with a new time: the next build compiles it again.
        os.unlink(path)
        with open(path, "wb") as f:
            f.write(original)


def pool(rows, workers, attempt, say):
    """Hands the rows out to the `workers` (one thread each), each as the one
    before it ends: `attempt(worker, row)` gives a row's line and result,
    `say(line)` writes the line. Returns the results, a row each, in the
    order of `rows`."""
    todo = queue.Queue()
    for i, row in enumerate(rows):
        todo.put((i, row))
    results = [None] * len(rows)
    lock = threading.Lock()

    def work(worker):
        while True:
            try:
                i, row = todo.get_nowait()
            except queue.Empty:
                return
            try:
                line, result = attempt(worker, row)
            except Exception as e:  # a row's failure is that row's error
                line, result = f"error     {row[0]}: the check failed on it: {e}", "error"
            with lock:
                say(line)
                results[i] = result

    threads = [threading.Thread(target=work, args=(w,), daemon=True) for w in workers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def can_unshare_mounts():
    try:
        return subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0
    except OSError:
        return False


def main(argv=None):
    parser = argparse.ArgumentParser(prog="scripts/mutants")
    parser.add_argument("--root", required=True)
    parser.add_argument("--shown-root", required=True)
    parser.add_argument("--loopback", default="")
    parser.add_argument("--option", action="append", default=[])
    parser.add_argument("tables", nargs="*")
    args = parser.parse_args(argv)
    root = args.root
    tables = args.tables or sorted(
        os.path.join(root, "tests/mutants", t) for t in os.listdir(os.path.join(root, "tests/mutants")) if t.endswith(".tsv")
    )
    for table in tables:
        if not os.path.isfile(table):
            print(f"scripts/mutants: no table {table}", file=sys.stderr)
            return 1
    jobs = os.environ.get("MUTANTS_JOBS", "8")
    if not re.fullmatch(r"[1-9][0-9]?", jobs):
        print(f'scripts/mutants: MUTANTS_JOBS="{jobs}" is not a number of 1 to 99', file=sys.stderr)
        return 1
    check = settings(root, args.shown_root, args.option, args.loopback, os.cpu_count() or 1)
    os.makedirs(check.work, exist_ok=True)

    # The rows, read before anything is built.
    rows = in_order(read_rows(tables, root))
    jobs = max(1, min(int(jobs), len(rows)))
    copies = [(os.path.join(check.work, f"tree-{k}"), os.path.join(check.work, f"build-{k}")) for k in range(jobs)]
    shared = jobs > 1 and can_unshare_mounts()
    shown_work = args.shown_root + check.work[len(root):] if check.work.startswith(root) else check.work
    print(f"== {len(rows)} rows in {jobs} scratch copies, {shown_work}/tree-N", flush=True)
    started = time.monotonic()
    to_build = copies[:1] if shared else copies
    built = []
    builders = [threading.Thread(target=lambda c=c: built.append((c, prepare(check, *c)))) for c in to_build]
    for thread in builders:
        thread.start()
    for thread in builders:
        thread.join()
    for copy, ok in sorted(built):
        if not ok:
            with open(copy[1] + ".log", errors="replace") as f:
                sys.stderr.write("".join(f.readlines()[-30:]))
            print(f"scripts/mutants: the scratch copy {copy[0]} does not configure or build unchanged", file=sys.stderr)
            return 1
    if shared:
        for tree, build in copies[1:]:
            shutil.rmtree(tree, ignore_errors=True)
            shutil.rmtree(build, ignore_errors=True)
            subprocess.run(["cp", "-a", copies[0][0], tree], check=True)
            subprocess.run(["cp", "-a", copies[0][1], build], check=True)
    print(f"== built ({int(time.monotonic() - started)} s)", flush=True)

    def attempt(copy, row):
        return try_row(check, copy, copies[0] if shared else copy, *row)

    results = pool(rows, copies, attempt, lambda line: print(line, flush=True))
    if None in results:
        print(f"scripts/mutants: {len(results) - results.count(None)} of {len(rows)} rows were tried", file=sys.stderr)
        return 1
    print(summary(results, time.monotonic() - started), flush=True)
    return 0 if all(r == "caught" for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
