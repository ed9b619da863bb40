#!/usr/bin/env bash
# The command-line mode built for ARM sends what the native build sends: for
# texts that hold every byte an argument can hold (all but 0), the captured
# signal is the same samples, bit for bit, and the console is the same.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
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
# Each case in a folder of its own, all at once: the longest sounds for 4.3 s.
pids=()
for i in "${!labels[@]}"; do
    mkdir -p "case$i"
    (cd "case$i" && same_as_native "${labels[$i]}" "${texts[$i]}") &
    pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=$((failed + 1))
done
[ "$failed" -eq 0 ] || fail "$failed of ${#labels[@]} texts"
echo "PASS: ${#labels[@]} texts, the same signal and console on ARM as natively"
