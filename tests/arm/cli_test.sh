#!/usr/bin/env bash
# The command-line mode built for ARM sends what the native build sends: for
# texts that hold every byte an argument can hold (all but 0), the captured
# signal is the same samples, bit for bit, and the console is the same.
set -euo pipefail
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
. "$here/../cli/cli.sh"
. "$here/arm.sh"

# The bytes of the Python expression $1.
bytes_of() {
    python3 -c "import sys; sys.stdout.buffer.write(bytes($1))"
}

labels=(
    "one letter"
    "format directives"
    "bytes 0x01 up to 0xFF"
    "bytes 0xFF down to 0x01"
    "517 bytes, the longest transmission"
    "600 bytes, cut to 517"
)
texts=(
    "A"
    "%s %d %n %x %%"
    "$(bytes_of 'range(1, 256)')"
    "$(bytes_of 'range(255, 0, -1)')"
    "$(bytes_of 'i % 255 + 1 for i in range(517)')"
    "$(bytes_of 'i * 7 % 255 + 1 for i in range(600)')"
)
for i in "${!labels[@]}"; do
    same_as_native "${labels[$i]}" "${texts[$i]}"
done
echo "PASS: ${#labels[@]} texts, the same signal and console on ARM as natively"
