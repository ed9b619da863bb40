// The program's clock: milliseconds on the monotonic clock, its one way to
// wait and its one way to poll with a bound. Part of the console library, the leaf every module uses, beside
// the console (console.h) and apart from it.
#pragma once

#include <cstdint>

// Units of the clock's arithmetic.
constexpr int64_t kMsPerSecond = 1000;
constexpr long kNsPerMs = 1000000L;

// Milliseconds on the monotonic clock: only differences mean anything, and
// a change of the wall clock moves none of them. Any thread.
int64_t nowMs();

// Waits `ms` milliseconds on the same clock (returns at once for 0 or
// less), whatever signals arrive meanwhile: the program's one way to wait.
// Main thread.
void waitMs(int64_t ms);

// A test's or a fuzz target's seam: nowMs and waitMs answer from `now` and
// `wait` from here on, so time can be driven without sleeping; nullptr for
// either puts the real one back. Set while no other thread reads the clock.
// Never set by the program itself.
void setClock(int64_t (*now)(), void (*wait)(int64_t ms));
// The most one gap between two looks of pollFor counts, in ms: a longer gap
// is time in which the program did not run (stopped by Ctrl+Z or SIGSTOP
// until SIGCONT, or not scheduled), so it counts as this much and a bound
// is not spent while nothing could happen.
constexpr int64_t kMaxCountedGapMs = 50;

// Polls `look(ranMs)` until it returns true (pollFor returns true), or until
// `boundMs` of running time have passed without (false): the first look at
// once with ranMs 0, each next one after waitMs(stepMs) with ranMs the
// running time since the call, each gap between two looks counted up to
// kMaxCountedGapMs. The last look has ranMs of at least boundMs; a bound of
// 0 or less still looks once. A bound in ms of running time is then kept
// on a busy machine (a late look counts whole) and not spent while the
// process was stopped. Main thread.
template <typename Look>
bool pollFor(int64_t boundMs, int64_t stepMs, Look look) {
    int64_t ranMs = 0;
    int64_t lookedAtMs = nowMs();
    for (;;) {
        if (look(ranMs)) {
            return true;
        }
        if (ranMs >= boundMs) {
            return false;
        }
        waitMs(stepMs);
        const int64_t now = nowMs();
        ranMs += now - lookedAtMs < kMaxCountedGapMs ? now - lookedAtMs : kMaxCountedGapMs;
        lookedAtMs = now;
    }
}
