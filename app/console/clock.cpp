// The monotonic clock and its one wait, with the tests' seam in front.

#include "clock.h"

#include <cerrno>
#include <ctime>

namespace {

int64_t realNowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kMsPerSecond + now.tv_nsec / kNsPerMs;
}

void realWaitMs(int64_t ms) {
    // An absolute deadline: a signal's interruption resumes with what is
    // left instead of starting the whole wait again.
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ms / kMsPerSecond);
    until.tv_nsec += static_cast<long>(ms % kMsPerSecond) * kNsPerMs;
    if (until.tv_nsec >= kNsPerMs * kMsPerSecond) {
        until.tv_sec += 1;
        until.tv_nsec -= kNsPerMs * kMsPerSecond;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

int64_t (*clockNow)() = realNowMs;
void (*clockWait)(int64_t) = realWaitMs;

}  // namespace

int64_t nowMs() { return clockNow(); }

void waitMs(int64_t ms) {
    if (ms > 0) {
        clockWait(ms);
    }
}

void setClock(int64_t (*now)(), void (*wait)(int64_t ms)) {
    clockNow = now != nullptr ? now : realNowMs;
    clockWait = wait != nullptr ? wait : realWaitMs;
}
