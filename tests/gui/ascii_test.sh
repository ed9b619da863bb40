#!/usr/bin/env bash
# Every printable ASCII character, space to "~", typed with xdotool in the
# real window, is sent as that byte: the line logs each key's character and
# the audio decodes to exactly the bytes typed. "@" is the test sentence's
# key, so it is typed on its own between two runs of the line.
#
#   ascii_test.sh PROGRAM [sdl12-compat]
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
gui_test_start "$@"

# The printable ASCII characters from code $1 to code $2.
characters() {
    python3 -c 'import sys; sys.stdout.write("".join(map(chr, range(int(sys.argv[1]), int(sys.argv[2]) + 1))))' "$1" "$2"
}
below_at=$(characters 32 63)
above_at=$(characters 65 126)

# What is typed, and the bytes it sends once it has played ("" while the line
# is still being typed).
steps=(
    "$below_at" ""
    "@" "The quick brown fox jumps over the lazy dog"
    "$above_at" ""
    $'\n' "$below_at$above_at"$'\n'
)

gui_start --no-server "$program"
xdotool windowfocus --sync "$WINDOW"
: >decoded.expected
for ((i = 0; i < ${#steps[@]}; i += 2)); do
    typed=${steps[i]} sent=${steps[i + 1]}
    if [ -z "$sent" ]; then
        xdotool type --delay 20 -- "$typed"
        continue
    fi
    if [ "$typed" = $'\n' ]; then
        sends "${#sent}" xdotool key Return
    else
        sends "${#sent}" xdotool type -- "$typed"
    fi
    printf '%s' "$sent" >>decoded.expected
done
stop_program

printf '%s%s' "$below_at" "$above_at" | od -An -v -tu1 | tr -s ' ' '\n' | sed '/^$/d; s/^/key /' >keys.expected
LC_ALL=C grep -a '^key ' err >keys.logged || true
same_file keys.expected keys.logged "the characters logged are not the 94 typed into the line"
decode_capture decoded
same_file decoded.expected decoded "the audio does not decode to the characters typed"
echo "PASS ($SDL_NAME): space to ~ typed with xdotool decode from the audio exactly"
