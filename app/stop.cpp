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
#include <csignal>
#include <cstring>

#include "app.h"
#include "console.h"

std::atomic<const char*> currentStep{"the start-up"};

namespace {

// Also in the bounds' texts below.
constexpr unsigned kStopBoundSeconds = 3;
constexpr unsigned kStartBoundSeconds = 10;
// The same stop signal again within this many ms of the first is the first.
constexpr int64_t kRepeatWindowMs = 250;

// The stop signals the watcher takes (the caller's ignored ones left out)
// and the bound's alarm.
sigset_t watchedSignals;
// Under stopLock: whether stopping has begun, and whether a first signal is
// still to put a quit event in SDL's queue (the graphical mode, from the end
// of SDL_Init to the end of the main loop, where SDL_Quit cannot yet run).
pthread_mutex_t stopLock = PTHREAD_MUTEX_INITIALIZER;
bool stopRequested = false;
bool quitEventWanted = false;
// Under stopLock: the start-up bound's alarm is the one pending.
bool startUpBounded = false;
std::atomic<int> firstStopSignal{0};
// Under stopLock: when the first stop signal was taken (nowMs).
int64_t firstStopAtMs = 0;

// write(2) of a constant text; a console that is gone changes nothing.
void writeStderr(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t done = write(STDERR_FILENO, text, left);
        if (done <= 0) {
            return;
        }
        text += done;
        left -= static_cast<size_t>(done);
    }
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
        alarm(kStopBoundSeconds);
    }
}

void* watchStops(void*) {
    for (;;) {
        int number = 0;
        if (sigwait(&watchedSignals, &number) != 0) {
            continue;
        }
        if (number == SIGALRM) {
            pthread_mutex_lock(&stopLock);
            const bool startingUp = startUpBounded;
            const bool bounded = startingUp || stopRequested;
            pthread_mutex_unlock(&stopLock);
            // The start-up's alarm, gone off as the start-up ended in time.
            if (!bounded) {
                continue;
            }
            writeStderr("tavroline: ");
            writeStderr(currentStep.load());
            writeStderr(startingUp ? " had not returned 10 s after the start; ending with status 1\n"
                                   : " had not returned 3 s after the request to stop; ending with status 1\n");
            _exit(1);
        }
        pthread_mutex_lock(&stopLock);
        const bool first = !stopRequested;
        bool repeated = false;
        if (first) {
            firstStopSignal = number;
            firstStopAtMs = nowMs();
            armBoundLocked();
            if (quitEventWanted) {
                pushQuitEvent();
            }
        } else {
            repeated = number == firstStopSignal.load() && nowMs() - firstStopAtMs < kRepeatWindowMs;
        }
        pthread_mutex_unlock(&stopLock);
        if (!first && !repeated) {
            writeStderr(number == SIGINT ? "tavroline: SIGINT" : "tavroline: SIGTERM");
            writeStderr(" again while in ");
            writeStderr(currentStep.load());
            writeStderr("; ending at once\n");
            _exit(kSignalExitBase + number);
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
    sigaddset(&watchedSignals, SIGALRM);
    // A SIGALRM that the caller ignored would be dropped before it is taken.
    signal(SIGALRM, SIG_DFL);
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

void startUpBound() {
    pthread_mutex_lock(&stopLock);
    if (!stopRequested) {
        startUpBounded = true;
        alarm(kStartBoundSeconds);
    }
    pthread_mutex_unlock(&stopLock);
}

void startUpDone() {
    pthread_mutex_lock(&stopLock);
    if (startUpBounded) {
        startUpBounded = false;
        alarm(0);
    }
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
