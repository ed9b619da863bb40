#!/usr/bin/env bash
# The manual page formats without a warning and says what a user looks for,
# and cmake --install lays out the program and the page.
# Usage: manpage_test.sh PROGRAM PAGE VERSION BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/../support/lib.sh"
page=$2
version=$3
build=$4

# tbl hands the page's file name on to troff in a .lf line, which troff
# reads as input text: given from the page's own folder, the name of a clone
# with a non-ASCII letter in it is no "invalid input character" without a
# UTF-8 locale.
page_dir=$(dirname "$page")
page_name=$(basename "$page")
warnings=$(cd "$page_dir" && groff -t -man -Tutf8 -ww -z "$page_name" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
errors=$PWD/man.err
shown=$(cd "$page_dir" && MANWIDTH=80 man -l --warnings=w "$page_name" 2>"$errors" | col -b)
[ ! -s man.err ] || fail "man -l warns: $(cat man.err)"

# The footer names the version the project builds.
grep -qE "^\.TH TAVROLINE 1 \"[^\"]*\" \"tavroline $version\"" "$page" || fail ".TH does not name tavroline $version"
for section in NAME SYNOPSIS DESCRIPTION KEYS 'SIGNAL FORMAT' SERVER FILES ENVIRONMENT 'EXIT STATUS' EXAMPLES; do
    grep -qx "$section" <<<"$shown" || fail "no section $section"
done
# What a user needs to find in it, as it is rendered.
for needle in 'Graphical mode' 'Command-line mode' 9998 TAVROLINE_SERVER_HOST 04b_09.ttf \
    SDL_AUDIODRIVER SDL_DISKAUDIOFILE SDL_DISKAUDIODELAY SDL_VIDEODRIVER DISPLAY \
    TAVROLINE_SERVER=HOST TAVROLINE_FONT=PATH TAVROLINE_RECONNECT=SECONDS TAVROLINE_QUEUE=1 DejaVuSans.ttf SIGINT 130 '7350 Hz' '4900 Hz' '29400 samples/s' '1225 bit/s' 8N1 '40 ms' 'nc -l 9998' \
    'minimodem --rx -M 7350 -S 4900 1225' PULSE_SINK AUDIODEV 'pactl list short sinks' 'aplay -L' \
    'tavroline@.service'; do
    grep -qF -- "$needle" <<<"$shown" || fail "the page does not mention '$needle'"
done

# A staged install into a fresh prefix.
prefix=$PWD/prefix
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >install.log || fail "cmake --install: $(cat install.log)"
[ -x "$prefix/bin/tavroline" ] || fail "no bin/tavroline: $(cat install.log)"
installed=$(ls "$prefix/share/man/man1/")
case $installed in
tavroline.1) cmp "$page" "$prefix/share/man/man1/tavroline.1" || fail "installed page differs" ;;
tavroline.1.gz) cmp "$page" <(zcat "$prefix/share/man/man1/tavroline.1.gz") || fail "installed page differs" ;;
*) fail "share/man/man1 holds '$installed'" ;;
esac
# Both user units, the template beside the single one, where a user
# manager looks under the prefix.
for unit in tavroline.service tavroline@.service; do
    cmp "$(dirname "$page")/../packaging/$unit" "$prefix/lib/systemd/user/$unit" ||
        fail "lib/systemd/user/$unit is not installed as written: $(cat install.log)"
done
echo "PASS: manual page and install"
