#!/usr/bin/env bash
# The graphical mode with no display and no SDL_VIDEODRIVER says so in one
# line, with what to set for a relay without a screen, and ends with status 1
# before anything opens: never SDL's text-terminal drivers, which drew the
# window over the user's terminal (with a TERM) or failed with an ncurses
# message (without one). Under a pseudo-terminal, as over ssh.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
program=$1

line="tavroline: no display for the window: neither DISPLAY nor WAYLAND_DISPLAY is set (for a relay without a screen, set SDL_VIDEODRIVER=dummy)"
# "LABEL|ENV..."
cases=("a terminal (TERM=xterm)|TERM=xterm" "no TERM|-u TERM" "empty DISPLAY and SDL_VIDEODRIVER|DISPLAY= SDL_VIDEODRIVER=")
for c in "${cases[@]}"; do
    label=${c%%|*}
    read -r -a envs <<<"${c#*|}"
    rm -f out.raw
    status=0
    # script(1) gives the program a terminal of its own; its output is what
    # the terminal would have shown. It runs the command with $SHELL, which
    # may be any shell or unset, so the command is plain sh.
    # shellcheck disable=SC2016 # expanded by the shell script(1) starts
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "${envs[@]}" SDL_AUDIODRIVER=disk \
        SDL_DISKAUDIOFILE="$PWD/out.raw" PROBE_PROGRAM="$program" \
        timeout 20 script -qec 'exec "$PROBE_PROGRAM" 2>err' /dev/null >tty.out </dev/null ||
        status=$?
    [ "$status" -eq 1 ] || fail "$label: exit status $status, expected 1"
    [ "$(cat err)" = "$line" ] || fail "$label: not the one line: $(head -c 300 err)"
    [ ! -s tty.out ] || fail "$label: the terminal got $(wc -c <tty.out) bytes: $(head -c 80 tty.out | od -An -c | head -n 2)"
    [ ! -e out.raw ] || fail "$label: the audio device was opened"
    echo "ok: $label"
done
echo "PASS: no display: one line, status 1, the terminal untouched"
