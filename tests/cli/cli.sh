# Helpers of the command-line mode's scripts; source tests/support/lib.sh first.
# shellcheck shell=bash
# shellcheck disable=SC2034 # RUN_STATUS, RUN_MS and SILENT_BLOCKS are read by the scripts

# What the audio start logs after "OpenAudio..." when the device opens as asked.
CLI_OPENED=$'AudioSpecs (obtained): 29400 Hz, 32784 BitMode, 1 Channels, 512 Samples\nPlay...\n'

# Number of bytes of the text $1.
byte_count() {
    printf '%s' "$1" | wc -c
}

# How long the command-line mode waits after queueing $1 bytes, in ms.
cli_wait_ms() {
    echo $((100 + 40 * (10 * $1 + 55) / 49))
}

# The whole console of a command-line run that sends the text $1 and queues
# $2 samples; $3 replaces what follows "OpenAudio..." (default CLI_OPENED).
cli_console() {
    local text=$1 queued=$2 opened=${3-$CLI_OPENED}
    printf 'Tavroline Test by Kestrel Wavecraft, www.kestrel-wavecraft.example\n'
    printf 'Tavroline...\nReserved 125520 samples of audio buffer.\n'
    printf 'Command line arguments: [%s]\n' "$text"
    printf 'SDL_Init...\nPDL_Init...\nStarting audio...\nAudioSpec...\n'
    printf 'AudioSpecs (desired): 29400 Hz, 32784 BitMode, 1 Channels, 512 Samples\nOpenAudio...\n'
    printf '%s' "$opened"
    printf 'tavroline_queueData()...\nQueued %d samples\n' "$queued"
    printf 'Stopping...\ntavroline_stop()...OK\nGUI quit...PDL...SDL...OK\nGood bye.\n'
}

# Fails naming $3 unless the files $1 (expected) and $2 (actual) hold the same
# bytes; the differing lines go to stderr first.
same_console() {
    cmp -s "$1" "$2" && return 0
    diff -a "$1" "$2" | sed 's/^/    /' >&2 || true
    fail "$3: the console differs from the expected one (< expected, > actual)"
}

# Runs "$@" with stderr in $1 and no audio device but the one the caller's
# environment names. Sets RUN_STATUS and RUN_MS like run_captured.
run_timed() {
    local err=$1
    shift
    local start end
    start=$(date +%s%N)
    RUN_STATUS=0
    "$@" 2>"$err" || RUN_STATUS=$?
    end=$(date +%s%N)
    RUN_MS=$(((end - start) / 1000000))
}

# Checks that the capture $1 is whole 512-sample blocks holding one
# transmission of $2 bytes: silence, then the signal from the start of a block
# for exactly transmission_samples of $2, then silence (see sdl_signal_span;
# where the device resamples, to within SDL_SPAN_SLACK samples). $3 names the
# case. Sets SILENT_BLOCKS to the blocks before it, and SIGNAL_OFFSET and
# SIGNAL_BYTES to where in the file it lies. Where resampled, the blocks are
# not seen in the file: SDL 2 writes blocks of its own.
check_signal() {
    local raw=$1 n=$2 label=$3 total start length expected slack=$SDL_SPAN_SLACK
    expected=$(transmission_samples "$n")
    read -r total start length < <(sdl_signal_span "$raw")
    [ "$total" -gt 0 ] || fail "$label: the audio capture is empty"
    [ "$start" -ge 0 ] || fail "$label: the audio capture of $total samples ($SDL_NAME) is all silence"
    # (SDL 2's device writes blocks of its own length at its own rate.)
    [ "$SDL_DISK_EXACT" -eq 0 ] || [ $((total % 512)) -eq 0 ] ||
        fail "$label: the capture holds $total samples, not whole blocks of 512"
    # (SDL 2 puts a block of its own length before the first one it takes.)
    [ "$SDL_DISK_EXACT" -eq 0 ] || [ $((start % 512)) -eq 0 ] ||
        fail "$label: the signal starts at sample $start, not at the start of a block"
    { [ "$length" -ge $((expected - slack)) ] && [ "$length" -le $((expected + slack)) ]; } ||
        fail "$label: $length samples of signal ($SDL_NAME, from sample $start), expected $expected for $n bytes"
    SILENT_BLOCKS=$((start / 512))
    # Where in the file it lies, a little more around it where resampled, on whole frames.
    local frame=$((2 * SDL_DISK_CHANNELS)) from
    from=$(((start - slack) * SDL_DISK_SAMPLE_BYTES / frame * frame))
    [ "$from" -ge 0 ] || from=0
    SIGNAL_OFFSET=$from
    SIGNAL_BYTES=$(((expected + 2 * slack) * SDL_DISK_SAMPLE_BYTES / frame * frame))
}

# Fails naming $3 unless minimodem decodes the capture $1 to exactly the bytes
# of the file $2.
check_decodes_to() {
    local raw=$1 expected=$2 label=$3 offset want got
    decode_raw "$raw" >"$raw.decoded" 2>"$raw.minimodem" ||
        fail "$label: minimodem failed: $(head -c 300 "$raw.minimodem")"
    cmp -s "$expected" "$raw.decoded" && return 0
    local sizes
    sizes="decoded $(wc -c <"$raw.decoded") bytes, expected $(wc -c <"$expected")"
    # cmp -l: 1-based offset, then both bytes in octal.
    read -r offset want got < <(cmp -l "$expected" "$raw.decoded" 2>/dev/null | head -n1) || true
    [ -n "${got:-}" ] || fail "$label: $sizes; one is a prefix of the other"
    fail "$label: $sizes; first difference at byte $((offset - 1)): expected 0x$(printf %02x $((8#$want))), got 0x$(printf %02x $((8#$got)))"
}
