#!/usr/bin/env bash
# The program's own defaults for the libraries beneath it are in effect when
# the user set none, and never replace a user's value: PULSE_LATENCY_MSEC
# (read by libpulse when the device opens), SDL_RENDER_DRIVER and
# SDL_FRAMEBUFFER_ACCELERATION (read by sdl12-compat's SDL 2). They are
# read from the running program's own environment, under gdb, as the
# device is opened.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
program=$1
command -v gdb >/dev/null || fail "gdb is not installed"
port=$(python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.5', 0)); print(s.getsockname()[1])")
names=(PULSE_LATENCY_MSEC SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION)

# check_case LABEL EXPECTED ENV...: EXPECTED holds the three values, space-separated.
check_case() {
    local label=$1 expected=$2 got
    shift 2
    local commands=(-ex 'set breakpoint pending on' -ex 'break SDL_OpenAudio' -ex run)
    local name
    # libc's own lookup: the dynamic loader has a getenv of its own, which gdb
    # may pick (Debian 13), and it sees only the start-up environment.
    for name in "${names[@]}"; do
        commands+=(-ex "printf \"value %s\\n\", (char *) secure_getenv(\"$name\")")
    done
    commands+=(-ex kill)
    env "$@" TAVROLINE_SERVER="127.0.0.5:$port" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
        timeout 60 gdb -nx -batch "${commands[@]}" --args "$program" >gdb.out 2>&1 </dev/null || true
    got=$(sed -n 's/^value //p' gdb.out | tr '\n' ' ')
    [ "$got" = "$expected " ] || fail "$label: ${names[*]} are '$got', expected '$expected': $(tail -n 3 gdb.out)"
    echo "ok: $label: $got"
}

check_case "none set: the program's defaults" "50 software 0" -u PULSE_LATENCY_MSEC -u SDL_RENDER_DRIVER \
    -u SDL_FRAMEBUFFER_ACCELERATION
# A list, each tried in turn: SDL 3's dummy driver refuses opengl alone, and
# the window would fail before anything could be read; SDL 2 takes a name it
# does not know as no choice.
check_case "the user's values" "80 opengl,software 1" PULSE_LATENCY_MSEC=80 SDL_RENDER_DRIVER=opengl,software \
    SDL_FRAMEBUFFER_ACCELERATION=1
check_case "one of them set" "120 software 0" -u SDL_RENDER_DRIVER -u SDL_FRAMEBUFFER_ACCELERATION PULSE_LATENCY_MSEC=120
echo "PASS: the defaults apply only where the user set nothing"
