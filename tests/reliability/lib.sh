# Shared by the reliability scripts.
# shellcheck shell=bash

# The graphical mode's last console lines after a normal end.
GUI_END=$'GUI quit...TTF...PDL...SDL...OK\nGood bye.\n'
CLI_END=$'GUI quit...PDL...SDL...OK\nGood bye.\n'

# True when file $1 ends with exactly the text $2 (line ends included).
ends_with() {
    # $(...) drops the last line end; the byte count still demands it.
    [ "$(tail -c ${#2} "$1")" = "${2%$'\n'}" ]
}

# LeakSanitizer, in sanitized builds: libX11's own leak is not ours (see
# lsan.supp), and the list of suppressions used would end the console.
# Quoted: the sanitizers' option parser splits at spaces and colons.
export LSAN_OPTIONS="suppressions='$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp':print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
