# What scripts/run, scripts/test and the tests (through tests/support/lib.sh) do
# alike: the font that stands in for the status font, a private X server, a
# long test text, a path in a sanitizer's options.
# shellcheck shell=bash
# shellcheck disable=SC2034 # TEST_FONT and USER_FOLDER are read by the sourcing scripts

# DejaVu Sans (fonts-dejavu-core): the stand-in for the program's status font,
# and the fallback the program itself looks for.
TEST_FONT_DIR=/usr/share/fonts/truetype/dejavu
TEST_FONT=$TEST_FONT_DIR/DejaVuSans.ttf

# A folder such as a user clones into, with what build tools misread: a
# non-ASCII letter, spaces, brackets, '#', '$', ';', a quote, '&' and
# parentheses (scripts/in-debian --user, the packaging and set-up tests).
USER_FOLDER="Área de trabalho/tavroline [v2] #1 \$x;'&(y)"

# Starts a private X server of depth $1 on a display number it picks itself
# (-displayfd, so that runs side by side never meet), the command "${@:2}"
# (e.g. setsid) running it; sets XVFB_PID, adds it to XVFB_PIDS (a second
# server must not lose the first), kills them all when the script exits, and
# exports DISPLAY and SDL_VIDEODRIVER=x11. Returns 1 when the server has not
# named its display within READY_S seconds of the wall clock
# (60 unless the tests set it): Xvfb compiles its keymap as it starts, which
# beside busy cores took more than 5 s.
XVFB_PIDS=()
xvfb_start() {
    local depth=$1 fdfile end
    shift
    fdfile=$(mktemp)
    "$@" Xvfb -displayfd 3 -screen 0 "640x480x$depth" -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
    XVFB_PID=$!
    XVFB_PIDS+=("$XVFB_PID")
    trap 'kill "${XVFB_PIDS[@]}" 2>/dev/null || true' EXIT
    end=$((SECONDS + ${READY_S:-60}))
    until [ -s "$fdfile" ]; do
        [ "$SECONDS" -lt "$end" ] || { rm -f "$fdfile"; return 1; }
        sleep 0.05
    done
    DISPLAY=":$(head -n1 "$fdfile")"
    export DISPLAY SDL_VIDEODRIVER=x11
    rm -f "$fdfile"
}

# Writes the text $1 repeated and cut to $2 bytes to stdout, without a line end.
repeat_text() {
    python3 -c 'import sys; t, n = sys.argv[1], int(sys.argv[2]); sys.stdout.write((t * (n // len(t) + 1))[:n])' "$1" "$2"
}

# Prints the path $1 quoted for a sanitizer's option list (ASAN_OPTIONS and
# the like), which splits at spaces and colons and knows no escapes: in single
# quotes, or in double quotes when the path holds a single quote. A path with
# both cannot be written there at all.
sanitizer_path() {
    case $1 in
    *\'*\"* | *\"*\'*)
        echo "A sanitizer's options cannot name a path with both ' and \": $1" >&2
        return 1
        ;;
    *\'*) printf '"%s"' "$1" ;;
    *) printf "'%s'" "$1" ;;
    esac
}
