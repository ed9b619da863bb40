#!/usr/bin/env bash
# scripts/lib.sh as a user meets it: the characters of a folder's name that
# build tools misread, each named; the link to such a folder lasts while a
# script uses it and is gone after the last one ends; a missing package
# without root gives the one apt-get command to ask for and runs no apt;
# with root the packages are named before apt fetches its lists; apt and
# dpkg are read in the C locale whatever the user's language; a user
# without sudo rights is not asked, nor is one whose input or errors are no
# terminal.
# Usage: lib_test.sh PROGRAM SOURCE_DIR (PROGRAM is not used).
set -euo pipefail
. "$(dirname "$0")/../support/lib.sh"
source_dir=$2
unset TAVROLINE_ROOT ROOT_REFUSED TAVROLINE_HELD_LINKS TAVROLINE_LINK_SHOWN
. "$source_dir/scripts/lib.sh"

# "NAME|WHAT misread_characters SAYS"
cases=(
    "/home/mia/src/tavroline-1.0_b+c|"
    "/home/mia/Área de trabalho/x|'Á', ' '"
    "/tmp/a;b#c[d]e*f?|';', '#', '[', ']', '*', '?'"
    "/tmp/Übung 3 – tavroline (Kopie) 50% ~fertig!|'Ü', ' ', '–', '(', ')', '%', '~', '!'"
    "/tmp/\$x'&\"|'\$', ''', '&', '\"'"
)
for c in "${cases[@]}"; do
    name=${c%|*} want=${c##*|}
    got=$(misread_characters "$name")
    [ "$got" = "$want" ] || fail "the misread characters of '$name': '$got', expected '$want'"
    # In any locale, the C one included.
    got=$(LC_ALL=C misread_characters "$name")
    [ "$got" = "$want" ] || fail "the misread characters of '$name' in the C locale: '$got', expected '$want'"
done
echo "ok: the characters build tools misread are named, each once, a plain path has none"

# The line a script says in an odd folder, in a French and a German UTF-8
# locale, where grep refuses the C locale's byte ranges: the locales made
# here (the locales package's sources), so that no system-wide one is needed.
if ! command -v localedef >/dev/null || [ ! -e /usr/share/i18n/locales/fr_FR ]; then
    fail "localedef or the locales' sources (package locales) are missing"
fi
mkdir -p locales
for loc in fr_FR de_DE; do
    localedef -i "$loc" -f UTF-8 "$PWD/locales/$loc.UTF-8" 2>/dev/null || [ -e "$PWD/locales/$loc.UTF-8/LC_CTYPE" ] ||
        fail "localedef could not make $loc.UTF-8"
    for c in "Modems & co|' ', '&'" "Área [v2] #1|'Á', ' ', '[', ']', '#'"; do
        # Under the test's own plain folder: the clone's may be odd itself.
        folder=$TEST_OWN_DIR/$loc/${c%|*}/tavroline want=${c##*|}
        mkdir -p "$folder/scripts"
        cp "$source_dir/scripts/lib.sh" "$folder/scripts/"
        # shellcheck disable=SC2016 # expanded by the inner shell
        got=$(env -u LC_ALL -u LC_CTYPE -u LC_COLLATE -u LANGUAGE -u TAVROLINE_LINK_SHOWN -u TAVROLINE_HELD_LINKS \
            LOCPATH="$PWD/locales" LANG="$loc.UTF-8" bash -c '[ "$(locale charmap)" = UTF-8 ] || echo "no UTF-8 locale"
                . "$1/scripts/lib.sh"' sh "$folder" 2>&1) || fail "lib.sh in '$folder' in $loc.UTF-8: $got"
        case $got in
        "The folder's name holds $want, which some build tools misread: building through the link "*) ;;
        *) fail "in '$folder' in $loc.UTF-8 the scripts say: '$got', expected the characters $want" ;;
        esac
    done
done
echo "ok: in a French and a German locale the odd folder's characters are named truly"

# The link: made while a script holds it, kept while another run holds it
# too, gone (with its folder, when empty) after the last one.
odd=$PWD/"odd folder #1"
mkdir -p "$odd"
holder() {
    # shellcheck disable=SC2016 # expanded by the holder's own shell
    bash -c '. "$1/scripts/lib.sh"; link=$(plain_path "$2"); hold_link "$2" "$link"; echo "$link" >"$3"; while [ ! -e "$4" ]; do sleep 0.05; done' \
        sh "$source_dir" "$odd" "$1" "$2"
}
rm -f first.link second.link first.end second.end
holder first.link first.end &
first=$!
holder second.link second.end &
second=$!
for _ in $(seq 200); do
    [ -s first.link ] && [ -s second.link ] && break
    sleep 0.05
done
link=$(cat first.link)
[ "$link" = "$(cat second.link)" ] || fail "two runs from the same folder got two links: $link, $(cat second.link)"
[ "$(readlink "$link")" = "$odd" ] || fail "the link $link points to '$(readlink "$link")'"
# In the test's own TMPDIR: a run that is killed leaves no link in /tmp.
[[ $link == "$TMPDIR"/* ]] || fail "the link $link is not under TMPDIR ($TMPDIR)"
touch first.end
wait "$first"
[ -L "$link" ] || fail "the link went away while a second run still held it"
touch second.end
wait "$second"
if [ -e "$link" ] || [ -L "$link" ]; then fail "the link $link is left after both runs ended"; fi
[ ! -e "$link.lock" ] || fail "the link's lock file is left after both runs ended"
echo "ok: the link lasts while a run holds it and is gone after the last one"

# A run ended by a signal while its programs still work through the link
# (its ctest, a build) leaves the link to them: gone, their writes made a
# folder of junk in its place.
# shellcheck disable=SC2016 # expanded by the holder's own shell
bash -c '. "$1/scripts/lib.sh"; link=$(plain_path "$2"); hold_link "$2" "$link"; echo "$link" >"$3"
    setsid sleep 60 </dev/null >/dev/null 2>&1 & echo $! >"$4"' sh "$source_dir" "$odd" fourth.link fourth.child
[ -L "$(cat fourth.link)" ] || fail "a run's link went while a program it started still held it"
kill "$(cat fourth.child)"
rm -f "$(cat fourth.link)"
echo "ok: a run's link stays while a program it started outlives it"

# A folder where the link goes: what a killed run's programs wrote through
# the link after the run had removed it. The next run links in its place
# (ln -n alone would put its link inside, the stray folder standing in for
# the clone).
mkdir -p "$link/build"
touch "$link/build/stray"
rm -f third.link third.end
holder third.link third.end &
third=$!
wait_until "$READY_S" test -s third.link || fail "the run after a killed one's stray folder did not start"
[ "$(cat third.link)" = "$link" ] || fail "the run after a stray folder got another link: $(cat third.link)"
{ [ -L "$link" ] && [ "$(readlink "$link")" = "$odd" ]; } || fail "the stray folder stands where the link to the clone should: $(ls -ld "$link")"
touch third.end
wait "$third"
if [ -e "$link" ] || [ -L "$link" ]; then fail "the link $link is left after the run ended"; fi
echo "ok: a killed run's stray folder in the link's place gives way to the link"

# Fakes of apt and dpkg in front of the real ones, which print what they
# are asked and, as the real ones do, speak German unless told LC_ALL=C.
# The user's own language, whatever the caller's (scripts/mutants runs its
# tests in the C locale): only the scripts may choose the C locale here.
unset LC_ALL
fakes=$PWD/fakes
mkdir -p "$fakes"
cat >"$fakes/dpkg-query" <<'EOF_FAKE'
#!/bin/sh
# Every package is missing but "installed-one"; "removed-one" is known
# to dpkg, not installed.
for last; do :; done
if [ "$last" = installed-one ]; then
    if [ "${LC_ALL:-}" = C ]; then echo "install ok installed"; else echo "Installieren ok installiert"; fi
elif [ "$last" = removed-one ]; then
    if [ "${LC_ALL:-}" = C ]; then echo "unknown ok not-installed"; else echo "Unbekannt ok nicht installiert"; fi
fi
EOF_FAKE
cat >"$fakes/apt-cache" <<'EOF_FAKE'
#!/bin/sh
# "has-one" has a candidate; nothing else has; of "unknown-one" apt knows
# nothing, and says nothing.
version="(none)"
[ "$2" != has-one ] || version=1.0
[ "$2" != unknown-one ] || exit 0
if [ "${LC_ALL:-}" = C ]; then echo "  Candidate: $version"; else echo "  Installationskandidat: $version"; fi
EOF_FAKE
cat >"$fakes/apt-get" <<'EOF_FAKE'
#!/bin/sh
echo "apt-get (LC_ALL=${LC_ALL:-}) $*" | sed 's/-o DPkg::Lock::Timeout=600 //'
EOF_FAKE
chmod +x "$fakes"/*

status=0
PATH=$fakes:$PATH LANG=de_DE.UTF-8 TAVROLINE_ROOT=none ROOT_REFUSED="not root" \
    ensure_packages installed-one cmake '?has-one' '?gone-one' >none.out 2>none.err || status=$?
[ "$status" -eq 1 ] || fail "a missing package without root: status $status, expected 1"
[ ! -s none.out ] || fail "without root apt was run or more was said: $(cat none.out)"
want="Missing packages, and no root to install them (not root): ask an administrator for: sudo apt-get install --no-install-recommends cmake has-one"
[ "$(cat none.err)" = "$want" ] || fail "without root: '$(cat none.err)', expected '$want'"
echo "ok: without root, one line with the command to ask for, in German too"

# "PACKAGES|WHAT ENSURE_PACKAGES SAYS AND RUNS, LINES SPLIT AT ;": with root.
root_cases=(
    "installed-one cmake ?has-one ?gone-one|Installing: cmake (and where this release has them: has-one gone-one);apt-get (LC_ALL=C) update -q;Not installing gone-one: this release has no such package;apt-get (LC_ALL=C) install -y -q --no-install-recommends cmake has-one"
    "installed-one removed-one|Installing: removed-one;apt-get (LC_ALL=C) update -q;apt-get (LC_ALL=C) install -y -q --no-install-recommends removed-one"
    "installed-one ?has-one|Installing:  (and where this release has them: has-one);apt-get (LC_ALL=C) update -q;apt-get (LC_ALL=C) install -y -q --no-install-recommends has-one"
    "cmake ?unknown-one|Installing: cmake (and where this release has them: unknown-one);apt-get (LC_ALL=C) update -q;Not installing unknown-one: this release has no such package;apt-get (LC_ALL=C) install -y -q --no-install-recommends cmake"
)
for c in "${root_cases[@]}"; do
    read -r -a packages <<<"${c%%|*}"
    want=${c#*|}
    PATH=$fakes:$PATH LANG=de_DE.UTF-8 TAVROLINE_ROOT=root ensure_packages "${packages[@]}" >root.out 2>&1 ||
        fail "with root, ${packages[*]}: $(cat root.out)"
    [ "$(cat root.out)" = "$(printf '%s\n' "${want//;/$'\n'}")" ] || fail "with root, ${packages[*]}: $(cat root.out)"
done
PATH=$fakes:$PATH LANG=de_DE.UTF-8 TAVROLINE_ROOT=root ensure_packages installed-one >nothing.out 2>&1 ||
    fail "nothing missing: $(cat nothing.out)"
[ ! -s nothing.out ] || fail "nothing missing, yet: $(cat nothing.out)"
echo "ok: with root the packages are named before apt fetches its lists, apt and dpkg read in the C locale; a package dpkg knows but has not installed is installed, an optional one alone too, one apt knows nothing of is not"

# A user without sudo rights, on no terminal: decided at once, asking
# nothing. As root, through nobody; a user runs it as themselves.
# (In /tmp: nobody may not pass through the folders above the build, /root.)
copy=$(mktemp -d /tmp/tavroline-lib-test.XXXXXX)
mkdir -p "$copy/scripts"
cp "$source_dir/scripts/lib.sh" "$copy/scripts/"
chmod -R a+rX "$copy"
who=()
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || fail "setpriv (util-linux) is not installed"
    who=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
if [ "$(id -u)" -ne 0 ] && sudo -n true 2>/dev/null; then
    echo "ok: (this user has sudo rights: the refusal is not tried)"
else
    # shellcheck disable=SC2016 # expanded by the inner shell
    got=$(cd / && timeout 20 "${who[@]}" env -u TAVROLINE_ROOT -u ROOT_REFUSED -u TMPDIR bash -c \
        '. "$1/scripts/lib.sh" && root_access "a test" && echo "$TAVROLINE_ROOT: $ROOT_REFUSED"' sh "$copy" </dev/null 2>&1) ||
        fail "root_access as a user without sudo: $got"
    case $got in
    "none: not root, and sudo is not installed" | "none: not root, and sudo -n true fails for "*) ;;
    *) fail "root_access as a user without sudo: '$got'" ;;
    esac
    echo "ok: a user without sudo is not asked: $got"
fi
rm -rf "$copy"

# sudo that would ask: only where both standard input and standard error
# are a terminal, for a person to answer there. A piped run (its input not
# a terminal, its errors on one) must not stop at a password prompt. The
# fakes: a user (id) with a sudo that needs a password and notes each
# time it asks.
asking=$PWD/asking
mkdir -p "$asking"
cat >"$asking/id" <<'EOF_FAKE'
#!/bin/sh
case $1 in -u) echo 1000 ;; -un) echo mia ;; *) exec /usr/bin/id "$@" ;; esac
EOF_FAKE
cat >"$asking/sudo" <<'EOF_FAKE'
#!/bin/sh
[ "$1" != -n ] || exit 1
echo asked >>"$SUDO_ASKED"
EOF_FAKE
chmod +x "$asking"/*
# "INPUT|ERRORS|WHAT root_access DECIDES": each "tty" or "pipe".
prompt_cases=("tty|tty|sudo" "pipe|tty|none" "tty|pipe|none" "pipe|pipe|none")
for c in "${prompt_cases[@]}"; do
    IFS='|' read -r input errors want <<<"$c"
    rm -f asked.log decided.out
    # shellcheck disable=SC2016 # expanded by the inner shell
    # The fakes go first once lib.sh has put Debian's tools first.
    inner='. "$1/scripts/lib.sh" && PATH=$2:$PATH && root_access "a test" && echo "$TAVROLINE_ROOT" >decided.out'
    redirect=""
    [ "$input" = tty ] || redirect="$redirect </dev/null"
    [ "$errors" = tty ] || redirect="$redirect 2>/dev/null"
    # script(1) gives all three streams a terminal of its own.
    SUDO_ASKED=$PWD/asked.log timeout 20 script -qec \
        "env -u TAVROLINE_ROOT -u ROOT_REFUSED bash -c $(printf %q "$inner") sh $(printf %q "$source_dir") $(printf %q "$asking") $redirect" /dev/null </dev/null >/dev/null 2>&1 ||
        fail "root_access, input $input, errors $errors: it failed"
    [ "$(cat decided.out 2>/dev/null)" = "$want" ] ||
        fail "root_access, input $input, errors $errors: decided '$(cat decided.out 2>/dev/null)', expected '$want'"
    if [ "$want" = sudo ]; then
        [ -s asked.log ] || fail "root_access on a terminal did not ask"
    else
        [ ! -e asked.log ] || fail "root_access asked for a password with input $input and errors $errors"
    fi
done
echo "ok: sudo asks for a password only where input and errors are both a terminal"
echo "PASS: the folder's characters, the link, the packages without root and in German, the decision on root, the password prompt"
