# Shared by the reliability scripts.
# shellcheck shell=bash
# shellcheck disable=SC2034 # GUI_END and CLI_END are read by the sourcing scripts

# The graphical mode's last console lines after a normal end.
GUI_END=$'GUI quit...TTF...PDL...SDL...OK\nGood bye.\n'
CLI_END=$'GUI quit...PDL...SDL...OK\nGood bye.\n'

# True when file $1 ends with exactly the text $2 (line ends included).
ends_with() {
    # $(...) drops the last line end; the byte count still demands it.
    [ "$(tail -c ${#2} "$1")" = "${2%$'\n'}" ]
}

# LeakSanitizer, in sanitized builds: the libraries' own leaks are not ours
# (see tests/gui/lsan.supp, shared with the window tests), and the list of
# suppressions used would end the console.
RELIABILITY_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LSAN_OPTIONS="suppressions=$(sanitizer_path "$RELIABILITY_HERE/../gui/lsan.supp"):print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS

# The stand-in for the status font under the name the program looks for, so
# that text is rendered as in a real run; none where fonts-dejavu-core is not
# installed.
link_font() {
    [ ! -f "$TEST_FONT" ] || ln -sf "$TEST_FONT" 04b_09.ttf
}

# The bytes the console file $1 logs as received, all chunks together.
received_bytes() {
    grep -a -o 'ServerUpdate(): Received [0-9]* bytes: ' "$1" | awk '{ s += $3 } END { print s + 0 }'
}

# Waits until the console file $1 logs $2 bytes received, looking $3 times
# $4 s apart; what follows checks what came.
wait_received() {
    for _ in $(seq "$3"); do
        [ "$(received_bytes "$1")" -ge "$2" ] && return 0
        sleep "$4"
    done
}

# The bytes the console file $1 logs as queued in transmissions, all
# together (from the "Queued N samples" lines).
queued_bytes() {
    { grep -a -o '^Queued [0-9]* samples$' "$1" || true; } | awk '{ s += ($2 - 1320) / 240 } END { print s + 0 }'
}
