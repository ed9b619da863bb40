// The program's clock: milliseconds on the monotonic clock and its one way
// to wait. Part of the console library, the leaf every module uses, beside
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
