#!/usr/bin/env bash
# The command-line mode where no display was chosen, as from a plain terminal,
# cron or a service: nothing on standard output (SDL's text-terminal driver
# would take over the terminal, or fail without TERM), status 0, the console
# of any other run, and the argument sent whole.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/cli.sh"
program=$1
text="sent without a display: 100%"

# check_case LABEL ENV-ARGUMENT...: the program runs under env with these.
check_case() {
    local label=$1 raw=$2.raw
    shift 2
    rm -f "$raw"
    RUN_STATUS=0
    env -u DISPLAY -u SDL_VIDEODRIVER "$@" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" SDL_DISKAUDIODELAY="$SDL_DISK_DELAY" \
        timeout 60 "$program" "$text" >"$raw.out" 2>"$raw.err.all" </dev/null || RUN_STATUS=$?
    sdl_without_notices "$raw.err.all" "$raw.err"
    [ "$RUN_STATUS" -eq 0 ] || fail "$label: exit status $RUN_STATUS: $(tail -n 2 "$raw.err" | tr '\n' '|')"
    [ ! -s "$raw.out" ] || fail "$label: $(wc -c <"$raw.out") bytes on standard output: $(head -c 60 "$raw.out" | od -An -c | head -n 2)"
    cli_console "$text" "$(transmission_samples "$(byte_count "$text")")" >"$raw.expected"
    same_console "$raw.expected" "$raw.err" "$label"
    printf '%s' "$text" >"$raw.text"
    check_decodes_to "$raw" "$raw.text" "$label"
    echo "ok: $label"
}

check_case "a terminal (TERM=xterm), no DISPLAY" xterm TERM=xterm
check_case "no terminal at all (TERM unset), no DISPLAY" noterm -u TERM
check_case "SDL_VIDEODRIVER set but empty" empty SDL_VIDEODRIVER= TERM=xterm
echo "PASS: headless command-line runs write nothing to stdout and send their text"
