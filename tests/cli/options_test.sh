#!/usr/bin/env bash
# --help and --version as the first argument answer on the standard output
# and end with status 0 before anything opens: no console line, no SDL (whose
# start would fail here on a video driver that does not exist), no audio
# file, and no setting looked at (a bad one is left for the run that reads
# it). The usage names every TAVROLINE_* variable the sources read, and so do
# the README's settings table and the manual page. A standard output that
# does not take the answer is status 1 with one line saying so.
# Usage: options_test.sh PROGRAM SOURCE_DIR VERSION
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
program=$1 source_dir=$2 version=$3

# Every setting the program reads, from the sources themselves.
mapfile -t settings < <(grep -rhoE 'getenv\("TAVROLINE_[A-Z0-9_]+"\)' "$source_dir"/{app,modulator,net,ui,platform} |
    sed 's/^getenv("\(.*\)")$/\1/' | sort -u)
[ "${#settings[@]}" -gt 0 ] || fail "found no TAVROLINE_* variable read in the sources"

cases=0
# check_case LABEL STDOUT-FILE ARGUMENT...: the answer goes to STDOUT-FILE,
# and the run must open nothing and end with status 0.
check_case() {
    local label=$1 out=$2 err=case$cases.err
    shift 2
    cases=$((cases + 1))
    rm -f audio.raw
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=nosuchdriver SDL_AUDIODRIVER=disk \
        SDL_DISKAUDIOFILE="$PWD/audio.raw" TAVROLINE_SERVER="not a server" TAVROLINE_FONT=/nonexistent \
        timeout 20 "$program" "$@" >"$out" 2>"$err" || status=$?
    [ "$status" -eq 0 ] || fail "$label: exit status $status, expected 0 ($(head -n 3 "$err"))"
    [ ! -s "$err" ] || fail "$label: wrote to the standard error: $(head -n 3 "$err")"
    [ ! -e audio.raw ] || fail "$label: opened the audio device"
    echo "ok: $label"
}

check_case "--help" help.out --help
check_case "--help with more arguments" help-more.out --help --version hi
check_case "--version" version.out --version
check_case "--version with more arguments" version-more.out --version --help

printf 'tavroline %s\n' "$version" >version.expected
cmp -s version.expected version.out || fail "--version printed [$(cat version.out)], expected [tavroline $version]"
cmp -s version.out version-more.out || fail "--version with more arguments printed something else"
cmp -s help.out help-more.out || fail "--help with more arguments printed something else"
[[ $(head -n 1 help.out) == "Usage: tavroline "* ]] || fail "--help does not start with the usage: $(head -n 1 help.out)"
for option in "tavroline TEXT" "tavroline -- TEXT" "tavroline --help" "tavroline --version"; do
    grep -qF -- "$option " help.out || fail "--help does not name [$option]"
done
for name in "${settings[@]}"; do
    grep -qE "^  $name=" help.out || fail "--help does not name the setting $name"
    grep -qE "^\| \`$name=" "$source_dir/README.md" || fail "the README's settings table has no row for $name"
    grep -qF "$name=" "$source_dir/man/tavroline.1" || fail "the manual page does not name $name"
done
echo "ok: --help names ${settings[*]}; so do the README and the manual page"
# The card is chosen with the sound server's and SDL's own variables, and
# the cards are listed by the server's and ALSA's own tools (the manual
# page's rendering is package_manpage's).
for name in PULSE_SINK= AUDIODEV= "pactl list short sinks" "aplay -L"; do
    grep -qF -- "$name" help.out || fail "--help does not say $name"
    grep -qF -- "$name" "$source_dir/README.md" || fail "the README does not say $name"
done
echo "ok: --help and the README say how to list the cards and pick one"

# A standard output that cannot be written to: the answer is lost, and the
# status says so.
# A closed standard output (>&-) takes it no more than a full one: the
# answer used to vanish into the /dev/null the program opens in its place,
# with status 0.
for option in --help --version; do
    for where in "a full device|>/dev/full" "a closed standard output|>&-"; do
        label="$option into ${where%%|*}"
        status=0
        # shellcheck disable=SC2016 # expanded by the inner shell
        bash -c '"$1" "$2" '"${where#*|}" sh "$program" "$option" 2>full.err || status=$?
        [ "$status" -eq 1 ] || fail "$label: exit status $status, expected 1"
        if [ "$(wc -l <full.err)" -ne 1 ] || ! grep -qF -- "$option" full.err; then
            fail "$label: expected one line naming it, got: $(cat full.err)"
        fi
        echo "ok: $label: status 1, [$(cat full.err)]"
    done
done
echo "PASS: $cases answered command lines, and four that could not be written"
