#!/usr/bin/env bash
# scripts/mutants on a tree of its own: a slip that a test catches is
# "caught", one that no test notices "SURVIVED", a row whose text is not in
# its file (or is there twice) or that does not build an "error"; any but
# caught fails the check, and the tree it was given is left as it was. A row
# may plant its slip in a script, and its text may hold the escapes \t, \n
# and \\.
# Usage: mutants_test.sh PROGRAM SOURCE_DIR (PROGRAM is not used).
set -euo pipefail
. "$(dirname "$0")/../support/lib.sh"
source_dir=$2

# The tree: a program whose test checks a sum, a script whose test checks
# its output, and the mutation check itself.
rm -rf tree tree.before
mkdir -p tree/scripts tree/tests/mutants
cp "$source_dir/scripts/mutants" "$source_dir/scripts/mutants.py" "$source_dir/scripts/lib.sh" tree/scripts/
cat >tree/CMakeLists.txt <<'EOF_CMAKE'
cmake_minimum_required(VERSION 3.18)
project(fake LANGUAGES CXX)
enable_testing()
add_executable(sum sum.cpp)
add_test(NAME sum_adds COMMAND sum)
add_test(NAME script_says COMMAND sh -c "[ \"$(sh ${CMAKE_SOURCE_DIR}/scripts/say.sh)\" = 'a\\b' ]")
EOF_CMAKE
cat >tree/sum.cpp <<'EOF_CPP'
// Not used by the test.
static const char* const kLabel = "sum";

int main() {
	int total = 2 + 3;
	return total == 5 ? 0 : 1;
}
EOF_CPP
printf '%s\n' "printf '%s\\n' 'a\\b'" >tree/scripts/say.sh

# FILE, TEXT, REPLACEMENT, BEHAVIOUR, TESTS.
{
    echo "# A header line, and a blank line after it."
    echo
    printf '%s\t%s\t%s\t%s\t%s\n' \
        sum.cpp 'int main() {\n\tint total = 2 + 3;' 'int main() {\n\tint total = 2 - 3;' "the sum is a difference" '^sum_adds$' \
        scripts/say.sh "'a\\\\b'" "'a\\\\\\\\b'" "the script doubles its backslash" '^script_says$' \
        sum.cpp '"sum";' '"difference";' "a label nothing reads" '^sum_adds$' \
        sum.cpp 'total' 'count' "the text is there twice" '^sum_adds$' \
        sum.cpp '2 + 4' '2 - 4' "the text is not there" '^sum_adds$' \
        sum.cpp 'return total' 'return totl' "does not build" '^sum_adds$' \
        sum.cpp '2 + 3' '3 + 2' "no test is named" '^nothing$'
} >tree/tests/mutants/fake.tsv
cp -R tree tree.before

status=0
tree/scripts/mutants >all.out 2>&1 || status=$?
cat all.out
[ "$status" -eq 1 ] || fail "a row that survived and rows in error: status $status, expected 1"
# In the order of the table: the scratch copies share the rows out.
rows=$(grep -E '^(caught|SURVIVED|error) ' all.out | sed -E 's/^([a-zA-Z]+) +tests\/mutants\/fake\.tsv:([0-9]+) .*/\1 \2/' |
    sort -k2,2n)
want=$'caught 3\ncaught 4\nSURVIVED 5\nerror 6\nerror 7\nerror 8\nerror 9'
[ "$rows" = "$want" ] || fail "the rows' results: $(paste -sd ' ' <<<"$rows")"
grep -qx '== summary: 7 rows, 2 caught, 1 survived, 4 errors (.*)' all.out || fail "the summary: $(tail -n 1 all.out)"
# A text that is not there: the row, the file and what is missing named.
grep -qxF "error     tests/mutants/fake.tsv:7 sum.cpp: the text is not there: its text is not in the file: '2 + ' is (line 5), but not followed by '4'" all.out ||
    fail "the missing text's line: $(grep 'fake.tsv:7 ' all.out)"
# (build-mutants is the check's own folder, ignored in a clone.)
diff -r -x build-mutants tree.before tree >/dev/null || fail "the tree given was changed: $(diff -r -x build-mutants tree.before tree | head -n 5)"
echo "ok: caught, SURVIVED and error rows, status 1, the tree left as it was"

# The rows that are caught alone pass, in the scratch copy the last run left.
head -n 4 tree/tests/mutants/fake.tsv >caught.tsv
tree/scripts/mutants "$PWD/caught.tsv" >caught.out 2>&1 || fail "only caught rows: status $?: $(cat caught.out)"
grep -qx '== summary: 2 rows, 2 caught, 0 survived, 0 errors (.*)' caught.out || fail "the summary: $(tail -n 1 caught.out)"
echo "ok: a table whose every row is caught passes"
echo "PASS: scripts/mutants tells caught from SURVIVED and error rows"
