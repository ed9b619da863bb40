#!/usr/bin/env bash
# A video mode that cannot be set ends the program with status 1 after
# PDL_Quit and SDL_Quit, before the audio starts: the console ends with
# "Error creating surface for SDL: ..." and has no "Starting audio...".
#
# The x11 driver takes every depth and visual Xvfb offers (8, 15, 16, 24 bits,
# each visual class, SDL_VIDEO_X11_VISUALID at any of them); what does make
# SDL_SetVideoMode fail is memory: under an address-space limit just too
# small for the window's pixels, and big enough for everything before them.
# That limit depends on the build and its libraries, so it is searched for.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/gui.sh"
gui_test_start "$@"

# A sanitizer's shadow memory needs terabytes of address space.
if ldd "$program" | grep -Eq 'lib(a|t)san'; then
    skip "an address-space limit cannot be combined with the sanitizer's shadow memory"
fi

gui_xvfb
use_font
gui_console_start >console.full
sed '/^Initializing SDL GUI/q' console.full >start.expected

# Runs the program under an address-space limit of $1 bytes, stderr in err.
limited_run() {
    RUN_STATUS=0
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null SDL_DISKAUDIODELAY=$SDL_DISK_DELAY \
        timeout -s TERM 10 prlimit --as="$1" "$program" 2>err || RUN_STATUS=$?
}

# True when the last run ended as a failed video mode must: status 1 and the
# console of the start-up, then the error alone.
failed_at_video_mode() {
    [ "$RUN_STATUS" -eq 1 ] || return 1
    [ "$(head -c "$(wc -c <start.expected)" err)" = "$(cat start.expected)" ] || return 1
    [ "$(wc -l <err)" -eq $(($(wc -l <start.expected) + 1)) ] || return 1
    tail -n 1 err | grep -q '^Error creating surface for SDL: .'
}

# From where the program cannot even load up (classic SDL fails to map; the
# loader runs sdl12-compat's constructor, which aborts when it cannot load SDL
# 2: "Failed loading SDL2 library.", SIGABRT before main), in steps of 64 KiB, to the
# first limit at which it gets to setting the video mode and fails there. Just
# below that limit SDL 2.32 dies of SIGSEGV inside SDL_SetVideoMode, on an
# allocation it does not check: passed over, as the README says.
step=$((64 * 1024))
limit=$((8 * 1024 * 1024))
found=""
while [ "$limit" -le $((256 * 1024 * 1024)) ]; do
    limited_run "$limit"
    if failed_at_video_mode; then
        found=$limit
        break
    fi
    grep -q '^Starting audio\.\.\.$' err && fail "at $limit bytes the video mode was set; no smaller limit made it fail"
    limit=$((limit + step))
done
[ -n "$found" ] || fail "no address-space limit made the video mode fail"
grep -q 'Starting audio' err && fail "the audio started after the failed video mode"
echo "ok: at a limit of $found bytes: $(tail -n 1 err)"

# Under the debugger, which runs the program a little differently, the limit
# may sit a step off. PDL_Quit, then SDL_Quit, then exit status 1; the audio
# is never started. On sdl12-compat the breakpoint on SDL_Quit has more
# locations, SDL 2's own, which the first one calls, and on SDL 3 that one's
# in turn: only the program's call is counted. A function is named right
# after the breakpoint's number (or its address), never from the source
# path, which may hold " in ". With a thread beside the main one (the stop
# signals' watcher) gdb says which thread hit it first: 'Thread 1
# "tavroline" hit Breakpoint 1, ...'.
for limit in "$found" $((found + step)) $((found - step)) $((found + 2 * step)); do
    gdb -q -batch -nx -ex 'set breakpoint pending on' -ex "set exec-wrapper prlimit --as=$limit" \
        -ex 'break PDL_Quit' -ex 'break SDL_Quit' -ex 'break AudioStart' -ex run -ex continue -ex continue -ex continue -ex continue -ex continue \
        --args env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$program" >gdb.txt 2>&1 || true
    grep -q '^Error creating surface for SDL: ' gdb.txt && break
done
grep -q '^Error creating surface for SDL: ' gdb.txt || fail "the video mode did not fail under the debugger: $(tail -n 3 gdb.txt)"
grep -Ev ' from .*/libSDL(2-2\.0|3)\.so' gdb.txt |
    grep -Eo '^(Thread [0-9]+ "[^"]*" hit )?Breakpoint [0-9.]+, (0x[0-9a-f]+ in )?[A-Za-z_]+|exited with code [0-9]+' |
    sed -E 's/^(Thread [0-9]+ "[^"]*" hit )?Breakpoint [0-9.]+, (0x[0-9a-f]+ in )?//' >calls
printf 'PDL_Quit\nSDL_Quit\nexited with code 01\n' >calls.expected
same_file calls.expected calls "not PDL_Quit, then SDL_Quit, then status 1 (without AudioStart)"
echo "PASS: the video mode failed under a limit of $found bytes; PDL_Quit, SDL_Quit, status 1, no audio"
