# Helpers for the scripts that drive the built program from outside.
# shellcheck shell=bash
set -euo pipefail

# The lines SDL's disk audio driver writes to stderr on its own.
SDL_DISK_NOISE='^(WARNING: You are using the SDL disk writer audio driver!| Writing to file \[.*\]\.)$'

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs the program with audio captured to $1 (raw S16LE mono 29400 Hz) and no
# screen; the remaining arguments go to the program. Sets RUN_STATUS and
# RUN_MS (wall time); stderr lands in $1.err with SDL's own lines removed.
run_captured() {
    local raw=$1
    shift
    rm -f "$raw"
    local start end
    start=$(date +%s%N)
    RUN_STATUS=0
    SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" \
        SDL_DISKAUDIODELAY=17 "$@" 2>"$raw.err.all" || RUN_STATUS=$?
    end=$(date +%s%N)
    RUN_MS=$(((end - start) / 1000000))
    # As bytes: a line with bytes of 128 and more is still a line to keep.
    LC_ALL=C grep -aEv "$SDL_DISK_NOISE" "$raw.err.all" >"$raw.err" || true
}

# Decodes a captured raw file with minimodem and writes the bytes to stdout.
decode_raw() {
    local raw=$1
    sox -t raw -r 29400 -e signed -b 16 -c 1 -L "$raw" "$raw.wav"
    minimodem --rx -q -M 7350 -S 4900 -R 29400 -f "$raw.wav" 1225
}

# Starts a private X server and exports DISPLAY and SDL_VIDEODRIVER=x11 for it;
# the server goes away when the script exits. $1 is the depth (default 24).
start_xvfb() {
    local depth=${1:-24} fdfile
    fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "640x480x$depth" -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
    local i
    for i in $(seq 100); do
        [ -s "$fdfile" ] && break
        sleep 0.05
    done
    [ -s "$fdfile" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$fdfile")" SDL_VIDEODRIVER=x11
    rm -f "$fdfile"
}

# Waits up to $2 seconds (default 10) for a window of process $1 to be mapped
# and prints its id.
wait_window() {
    local pid=$1 limit=${2:-10} i w
    for i in $(seq $((limit * 20))); do
        w=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.05
    done
    return 1
}

# Prints the colour RRGGBB of pixel ($2, $3) of window $1.
pixel_of() {
    xwd -silent -id "$1" | convert xwd:- -format "%[hex:p{$2,$3}]\n" info:
}

# The value $1 as the program shows an outside value inside a console line:
# printable ASCII kept (a backslash and a double quote after a backslash),
# \n \r \t, every other byte as \xHH, at most its first 64 bytes and then an
# ellipsis.
shown_value() {
    python3 -c '
import os, sys
value = os.fsencode(sys.argv[1])
out = []
for b in value[:64]:
    c = chr(b)
    if c in "\\\"": out.append("\\" + c)
    elif c in "\n\r\t": out.append({"\n": "\\n", "\r": "\\r", "\t": "\\t"}[c])
    elif 0x20 <= b < 0x7f: out.append(c)
    else: out.append("\\x%02x" % b)
sys.stdout.write("".join(out) + ("\u2026" if len(value) > 64 else ""))' "$1"
}
