// The bound on stopping: from the program's first library call to its last,
// SIGINT or SIGTERM ends it within kStopBoundSeconds whatever a library
// does. A library call can wait for ever (classic SDL's pulse backend on a
// server that never answers, a disk device's file that is a FIFO nobody
// reads, an X server that accepts and stays silent), and a signal handler
// of SDL's or ours would only run where the library lets it. So the stop
// signals are blocked in every thread from before the first library call
// and taken by a thread of their own, which no library call can hold: the
// first asks the program to stop (the command-line mode's wait sees it, the
// graphical mode's main loop gets a quit event) and arms the bound; a step
// that has not returned by then, or a second signal, ends the process at
// once with one line naming what was stuck.
//
// One request is one request however it is delivered: GNU timeout (without
// --foreground) sends its SIGTERM to the program and then to the program's
// process group, so the same signal comes twice within microseconds. The
// same signal again within kRepeatWindowMs (250 ms) of the first is taken
// as that first one; after it, a second (another Ctrl+C, a person's second
// press is slower than that) still ends the process at once.
//
// The command-line mode also bounds its own start-up (startUpBound) to
// kStartBoundSeconds (10 s), as nobody may be there to stop it: under cron
// a library call that never returns would otherwise hold the process for
// good.

#include <SDL.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app.h"
#include "clock.h"
#include "console.h"

std::atomic<const char*> currentStep{"the start-up"};

namespace {

// Also in the bounds' texts below.
constexpr int64_t kStopBoundSeconds = 3;
constexpr int64_t kStartBoundSeconds = 10;
// The same stop signal again within this many ms of the first is the first.
constexpr int64_t kRepeatWindowMs = 250;

// The stop signals the watcher takes (the caller's ignored ones left out)
// and SIGCONT, which tells it the process was stopped until now.
sigset_t watchedSignals;
// Under stopLock: whether stopping has begun, and whether a first signal is
// still to put a quit event in SDL's queue (the graphical mode, from the end
// of SDL_Init to the end of the main loop, where SDL_Quit cannot yet run).
pthread_mutex_t stopLock = PTHREAD_MUTEX_INITIALIZER;
bool stopRequested = false;
bool quitEventWanted = false;
// Under stopLock: the start-up's bound is the one that runs; the shutdown
// is over and no bound runs any more.
bool startUpBounded = false;
bool boundsLifted = false;
std::atomic<int> firstStopSignal{0};
// Under stopLock: when the first stop signal was taken (nowMs).
int64_t firstStopAtMs = 0;
// Under stopLock: time in which the process ran since the bound armed, ms.
int64_t boundRanMs = 0;
// The time the process was stopped so far, ms (the watcher's alone to write).
std::atomic<int64_t> stoppedMs{0};

// How long the watcher's line may take to reach standard error before the
// process ends without it: a reader that does not read must not hold the
// exit (the line is written by a thread of its own, which _exit ends
// wherever it waits).
constexpr int64_t kLastLineMs = 200;
// How often the watcher looks at the bound, and the most that one look
// counts towards it: a longer gap is time in which the process was stopped
// (Ctrl+Z, SIGSTOP) and did not run, which no bound counts.
constexpr int64_t kWatchTickMs = 50;
constexpr int64_t kMaxCountedTickMs = 100;

// The last line, and whether its thread has written it.
char lastLine[512];
std::atomic<bool> lastLineWritten{false};

void* writeLastLine(void*) {
    // The other threads run on until the process ends, and no line of theirs
    // ("SDL_QUIT received, exiting loop...") may follow one that says the
    // program ends at once. Here, so that the wait for one they are writing
    // counts in kLastLineMs.
    ConsoleEnd();
    size_t left = std::strlen(lastLine);
    const char* text = lastLine;
    while (left > 0) {
        const ssize_t done = write(STDERR_FILENO, text, left);
        if (done <= 0) {
            break;
        }
        text += done;
        left -= static_cast<size_t>(done);
    }
    lastLineWritten = true;
    return nullptr;
}

// Ends the process with `status` after the line of the three texts, which
// is given up on when standard error has not taken it in kLastLineMs.
[[noreturn]] void endWithLine(const char* first, const char* step, const char* last, int status) {
    std::snprintf(lastLine, sizeof lastLine, "%s%s%s", first, step, last);
    pthread_t thread;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0 && pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
        pthread_create(&thread, &attributes, writeLastLine, nullptr) == 0) {
        const int64_t until = nowMs() + kLastLineMs;
        while (!lastLineWritten.load() && nowMs() < until) {
            const timespec pause = {0, kNsPerMs};
            nanosleep(&pause, nullptr);
        }
    }
    _exit(status);
}

void pushQuitEvent() {
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// Under stopLock: stopping has begun; the stop's bound runs from now, in
// place of the start-up's.
void armBoundLocked() {
    if (!stopRequested) {
        stopRequested = true;
        startUpBounded = false;
        boundRanMs = 0;
    }
}

void* watchStops(void*) {
    const timespec tick = {0, kWatchTickMs * kNsPerMs};
    int64_t lookedAt = nowMs();
    // A stop ends the wait under way (EINTR, or its time up) when the
    // process continues, and the SIGCONT is taken by the next one, at once:
    // each gap is counted one look late, as run time unless that next look
    // took SIGCONT.
    int64_t heldGap = 0;
    for (;;) {
        siginfo_t info;
        const int number = sigtimedwait(&watchedSignals, &info, &tick);
        const int64_t now = nowMs();
        const int64_t gap = now - lookedAt;
        lookedAt = now;
        int64_t counted = 0;
        if (number == SIGCONT) {
            stoppedMs += heldGap + gap;
            heldGap = 0;
        } else {
            counted = heldGap < kMaxCountedTickMs ? heldGap : kMaxCountedTickMs;
            heldGap = gap;
        }
        pthread_mutex_lock(&stopLock);
        const bool startingUp = startUpBounded;
        const bool bounded = (startingUp || stopRequested) && !boundsLifted;
        if (bounded) {
            boundRanMs += counted;
        }
        const int64_t ran = boundRanMs;
        pthread_mutex_unlock(&stopLock);
        if (bounded && ran >= (startingUp ? kStartBoundSeconds : kStopBoundSeconds) * kMsPerSecond) {
            endWithLine("tavroline: ", currentStep.load(),
                        startingUp ? " had not returned 10 s after the start; ending with status 1\n"
                                   : " had not returned 3 s after the request to stop; ending with status 1\n",
                        1);
        }
        if (number != SIGINT && number != SIGTERM) {
            continue;
        }
        pthread_mutex_lock(&stopLock);
        const bool first = !stopRequested;
        bool repeated = false;
        if (first) {
            firstStopSignal = number;
            firstStopAtMs = now;
            armBoundLocked();
            if (quitEventWanted) {
                pushQuitEvent();
            }
        } else {
            repeated = number == firstStopSignal.load() && now - firstStopAtMs < kRepeatWindowMs;
        }
        pthread_mutex_unlock(&stopLock);
        if (!first && !repeated) {
            endWithLine(number == SIGINT ? "tavroline: SIGINT again while in " : "tavroline: SIGTERM again while in ",
                        currentStep.load(), "; ending at once\n", kSignalExitBase + number);
        }
    }
}

// A child that a library forks (libpulse starting a sound server of its
// own) would inherit the blocked mask, and with it a SIGTERM that never
// ends it. It runs alone after fork: sigprocmask is all it needs.
extern "C" void unblockInChild() { sigprocmask(SIG_UNBLOCK, &watchedSignals, nullptr); }

}  // namespace

bool watchStopSignals(const sigset_t& stopSet) {
    watchedSignals = stopSet;
    // Blocked, SIGCONT still continues the process, and is kept for the
    // watcher rather than ignored.
    sigaddset(&watchedSignals, SIGCONT);
    if (pthread_atfork(nullptr, nullptr, unblockInChild) != 0) {
        return false;
    }
    // Every thread started from here on inherits the mask, the watcher too;
    // one the caller blocked is taken as any other. Unblocked, a signal
    // would end the process with no shutdown: no watch at all.
    if (pthread_sigmask(SIG_BLOCK, &watchedSignals, nullptr) != 0) {
        return false;
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_t thread;
    const bool started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                         pthread_create(&thread, &attributes, watchStops, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

int stopSignalTaken() { return firstStopSignal.load(); }

int64_t stoppedMsSoFar() { return stoppedMs.load(); }

void startUpBound() {
    pthread_mutex_lock(&stopLock);
    if (!stopRequested) {
        startUpBounded = true;
        boundRanMs = 0;
    }
    pthread_mutex_unlock(&stopLock);
}

void startUpDone() {
    pthread_mutex_lock(&stopLock);
    startUpBounded = false;
    pthread_mutex_unlock(&stopLock);
}

void sendQuitOnStop() {
    pthread_mutex_lock(&stopLock);
    if (!stopRequested) {
        quitEventWanted = true;
    } else if (firstStopSignal.load() != 0) {
        // Asked before SDL's queue was there: the main loop still hears it.
        pushQuitEvent();
    }
    pthread_mutex_unlock(&stopLock);
}

void beginStopping() {
    pthread_mutex_lock(&stopLock);
    armBoundLocked();
    quitEventWanted = false;
    pthread_mutex_unlock(&stopLock);
}

void stoppingDone() {
    pthread_mutex_lock(&stopLock);
    boundsLifted = true;
    pthread_mutex_unlock(&stopLock);
}
