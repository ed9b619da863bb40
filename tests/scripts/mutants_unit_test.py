#!/usr/bin/python3
"""scripts/mutants.py's parts on their own: reading a row's escapes,
planting a slip and saying why not, the tables' rows and their order, the
targets a row's tests need, the scratch copy's files, the worker pool and
the summary. (mutants_test.sh runs the whole check on a tree of its own.)

Usage: mutants_unit_test.py [PROGRAM SOURCE_DIR] (both unused: the module is
found beside this file), or through pytest."""

import json
import os
import subprocess
import sys
import threading
import time

import pytest

# Nothing written beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import mutants  # noqa: E402


@pytest.mark.parametrize(
    "row, file",
    [
        ("a\\tb", "a\tb"),
        ("a\\nb", "a\nb"),
        ("a\\\\nb", "a\\nb"),
        ("'\\0'", "'\\0'"),
        ("\\x", "\\x"),
        ("plain", "plain"),
    ],
)
def test_unescape_reads_tab_newline_and_backslash_only(row, file):
    assert mutants.unescape(row) == file


def write(tmp_path, content, name="f.cpp"):
    path = tmp_path / name
    path.write_bytes(content.encode())
    return path


def test_plant_replaces_the_text_found_once(tmp_path):
    path = write(tmp_path, "int main() {\n\treturn 2 + 3;\n}\n")
    assert mutants.plant(path, "{\\n\\treturn 2 + 3", "{\\n\\treturn 2 - 3") is None
    assert path.read_text() == "int main() {\n\treturn 2 - 3;\n}\n"


def test_plant_keeps_line_ends_as_they_are(tmp_path):
    path = write(tmp_path, "a = 1;\r\nb = 2;\r\n")
    assert mutants.plant(path, "b = 2", "b = 3") is None
    assert path.read_bytes() == b"a = 1;\r\nb = 3;\r\n"


def test_plant_names_each_line_of_a_text_there_twice(tmp_path):
    content = "x = 1;\ny = 2;\nx = 1;\n"
    path = write(tmp_path, content)
    assert mutants.plant(path, "x = 1", "x = 0") == "its text is in the file 2 times, not once (lines 1, 3)"
    assert path.read_text() == content


def test_plant_says_how_far_a_missing_text_matches_and_what_is_not_there(tmp_path):
    content = "int f() {\n    return kLimit + 1;\n}\n"
    path = write(tmp_path, content)
    why = mutants.plant(path, "    return kLimit - 1;", "    return 0;")
    assert why == "its text is not in the file: '    return kLimit ' is (line 2), but not followed by '- 1;'"
    assert path.read_text() == content


def test_plant_says_so_where_not_even_the_first_character_is_there(tmp_path):
    path = write(tmp_path, "abc\n")
    assert mutants.plant(path, "%", "") == "its text is not in the file: no line holds its first character '%'"


def test_a_long_missing_text_is_shown_cut_on_one_line():
    why = mutants.missing_text("x" * 100 + "\n", "x" * 90 + "\ty")
    assert why == f"its text is not in the file: '...{'x' * 40}' is (line 1), but not followed by '\\ty'"


def test_rows_skip_comments_and_blank_lines_and_keep_their_line_numbers(tmp_path):
    table = tmp_path / "tests" / "t.tsv"
    table.parent.mkdir()
    table.write_text("# comment\n\na\tb\tc\td\te\n#x\tb\tc\td\te\nf\tg\t\th\ti")
    assert mutants.read_rows([str(table)], str(tmp_path)) == [
        ("tests/t.tsv:3", "a\tb\tc\td\te"),
        ("tests/t.tsv:5", "f\tg\t\th\ti"),
    ]
    # A table outside the tree is named as it was given.
    assert mutants.read_rows([str(table)], "/elsewhere")[0][0] == f"{table}:3"


def test_rows_of_end_to_end_tests_go_before_those_of_unit_tests():
    rows = [("t:1", "f\ta\tb\tc\t^Unit\\."), ("t:2", "f\ta\tb\tc\t^cli_x$"), ("t:3", "f\ta\tb\tc\t^gui_y")]
    assert [w for w, _ in mutants.in_order(rows)] == ["t:2", "t:3", "t:1"]


@pytest.mark.parametrize(
    "line, fields",
    [
        ("f\tt\tr\tb\tT", ["f", "t", "r", "b", "T"]),
        ("f\tt\t\tb\tT", ["f", "t", "", "b", "T"]),
        ("f\tt\tr\tb", None),
        ("f\tt\tr\tb\tT\tx", None),
        ("\tt\tr\tb\tT", None),
        ("f\t\tr\tb\tT", None),
        ("f\tt\tr\t\tT", None),
        ("f\tt\tr\tb\t", None),
    ],
)
def test_a_row_has_five_fields_and_only_its_replacement_may_be_empty(line, fields):
    assert mutants.split_row(line) == fields


def test_the_targets_are_the_programs_the_tests_run_and_the_program_itself():
    answer = json.dumps(
        {
            "tests": [
                {"name": "Unit.A", "command": ["/b/tests/app/app_tests", "--gtest_filter=A"]},
                {"name": "cli_x", "command": ["/src/tests/cli/x.sh", "/b/tavroline", "/src"]},
                {"name": "other", "command": ["/elsewhere/ui_tests"]},
                {"name": "no_command"},
            ]
        }
    )
    known = {"tavroline", "app_tests", "ui_tests", "all"}
    assert mutants.targets_from(answer, "/b", known) == ["app_tests", "tavroline"]
    # A tree without the program: only what the tests run.
    assert mutants.targets_from(answer, "/b", {"app_tests"}) == ["app_tests"]
    assert mutants.targets_from("{}", "/b", {"app_tests"}) == []


def test_the_known_targets_are_read_from_cmakes_help():
    help_text = "The following are some of the valid targets for this Makefile:\n... all\n... clean\n... app_tests\n"
    assert mutants.known_targets(help_text) == {"all", "clean", "app_tests"}


def test_the_failed_count_is_ctests_last():
    log = "50% tests passed, 1 tests failed out of 2\n...\n0% tests passed, 3 tests failed out of 3\n"
    assert mutants.failed_count(log) == "3"
    assert mutants.failed_count("100% tests passed, 0 tests failed out of 1") == "0"
    assert mutants.failed_count("nothing") == ""


def test_the_summary_counts_each_result_and_the_minutes():
    results = ["caught", "caught", "survived", "error", "error", "error"]
    assert mutants.summary(results, 125.9) == "== summary: 6 rows, 2 caught, 1 survived, 3 errors (2m05s)"
    assert mutants.summary([], 0) == "== summary: 0 rows, 0 caught, 0 survived, 0 errors (0m00s)"


def test_the_scratch_copy_takes_only_what_differs_and_writes_it_anew(tmp_path):
    root, tree = tmp_path / "root", tmp_path / "tree"
    (root / "sub").mkdir(parents=True)
    (root / "build" / "x").mkdir(parents=True)
    (root / "same.txt").write_text("same")
    (root / "sub" / "new.txt").write_text("new")
    (root / "build" / "x" / "object.o").write_text("built")
    (root / "changed.txt").write_text("now")
    tree.mkdir()
    (tree / "same.txt").write_text("same")
    (tree / "changed.txt").write_text("before")
    past = time.time() - 1000
    os.utime(tree / "same.txt", (past, past))
    os.utime(tree / "changed.txt", (past, past))
    mutants.sync_tree(str(root), str(tree))
    assert (tree / "sub" / "new.txt").read_text() == "new"
    assert (tree / "changed.txt").read_text() == "now"
    assert (tree / "changed.txt").stat().st_mtime > past + 500
    assert (tree / "same.txt").stat().st_mtime == pytest.approx(past)
    # Not a clone: the build folders are left out.
    assert not (tree / "build").exists()


def test_in_a_clone_the_scratch_copy_takes_what_git_would_not_ignore(tmp_path):
    root, tree = tmp_path / "root", tmp_path / "tree"
    root.mkdir()
    env = {**os.environ, "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1"}
    subprocess.run(["git", "init", "-q", str(root)], check=True, env=env)
    (root / ".gitignore").write_text("*.log\n")
    (root / "kept.cpp").write_text("int x;")
    (root / "ignored.log").write_text("rc=1")
    mutants.sync_tree(str(root), str(tree))
    assert sorted(p.name for p in tree.iterdir()) == [".gitignore", "kept.cpp"]


def test_the_pool_tries_each_row_once_with_the_workers_side_by_side():
    rows = [(f"t:{i}", "row") for i in range(20)]
    seen, lock = [], threading.Lock()
    busy = {"now": 0, "most": 0}

    def attempt(worker, row):
        with lock:
            busy["now"] += 1
            busy["most"] = max(busy["most"], busy["now"])
        time.sleep(0.01)
        with lock:
            busy["now"] -= 1
            seen.append((worker, row[0]))
        return f"caught    {row[0]}", "survived" if row[0] == "t:7" else "caught"

    lines = []
    results = mutants.pool(rows, ["w0", "w1", "w2"], attempt, lines.append)
    assert sorted(w for _, w in seen) == sorted(w for w, _ in rows)
    assert results == ["survived" if i == 7 else "caught" for i in range(20)]
    assert len(lines) == 20
    assert busy["most"] > 1
    assert {worker for worker, _ in seen} <= {"w0", "w1", "w2"}


def test_a_row_that_breaks_the_check_is_that_rows_error():
    def attempt(worker, row):
        if row[0] == "t:1":
            raise OSError("no such command")
        return "caught    x", "caught"

    lines = []
    results = mutants.pool([("t:0", ""), ("t:1", ""), ("t:2", "")], ["w"], attempt, lines.append)
    assert results == ["caught", "error", "caught"]
    assert "error     t:1: the check failed on it: no such command" in lines


def test_a_copy_other_than_the_first_is_seen_at_the_first_ones_paths():
    assert mutants.seen_at(("t0", "b0"), ("t0", "b0")) == []
    prefix = mutants.seen_at(("t1", "b1"), ("t0", "b0"))
    assert prefix[:4] == ["unshare", "-m", "--propagation", "private"]
    assert prefix[-4:] == ["t1", "b1", "t0", "b0"]


@pytest.mark.skipif(not mutants.can_unshare_mounts(), reason="no mount namespace can be made here")
def test_the_commands_of_a_later_copy_see_its_files_at_the_first_ones_paths(tmp_path):
    for name in ("t0", "b0", "t1", "b1"):
        (tmp_path / name).mkdir()
        (tmp_path / name / "f").write_text(name)
    first, copy = (str(tmp_path / "t0"), str(tmp_path / "b0")), (str(tmp_path / "t1"), str(tmp_path / "b1"))
    command = ["cat", os.path.join(first[0], "f"), os.path.join(first[1], "f")]
    seen = subprocess.run(mutants.seen_at(copy, first) + command, capture_output=True, text=True, check=True)
    assert seen.stdout == "t1b1"
    # Outside, the first copy is as it was.
    assert subprocess.run(command, capture_output=True, text=True).stdout == "t0b0"


def test_the_tests_run_in_a_network_namespace_where_one_can_be_had():
    assert mutants.in_loopback("", ["ctest"]) == ["ctest"]
    assert mutants.in_loopback("-n", ["ctest", "-R", "x"])[:2] == ["unshare", "-n"]
    assert mutants.in_loopback("-rn", ["ctest"])[-1] == "ctest"


if __name__ == "__main__":
    sys.exit(pytest.main([os.path.abspath(__file__), "-q", "-p", "no:cacheprovider"]))
