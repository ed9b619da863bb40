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

#include <SDL.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "app.h"

std::atomic<const char*> currentStep{"the start-up"};

namespace {

// Also in the bound's text below.
constexpr unsigned kStopBoundSeconds = 3;

// The stop signals the watcher takes (the caller's ignored ones left out)
// and the bound's alarm.
sigset_t watchedSignals;
// Under stopLock: whether stopping has begun, and whether a first signal is
// still to put a quit event in SDL's queue (the graphical mode, from the end
// of SDL_Init to the end of the main loop, where SDL_Quit cannot yet run).
pthread_mutex_t stopLock = PTHREAD_MUTEX_INITIALIZER;
bool stopRequested = false;
bool quitEventWanted = false;
std::atomic<int> firstStopSignal{0};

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

// Under stopLock: stopping has begun; the bound runs from now.
void armBoundLocked() {
    if (!stopRequested) {
        stopRequested = true;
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
            writeStderr("tavroline: ");
            writeStderr(currentStep.load());
            writeStderr(" had not returned 3 s after the request to stop; ending with status 1\n");
            _exit(1);
        }
        pthread_mutex_lock(&stopLock);
        const bool first = !stopRequested;
        if (first) {
            firstStopSignal = number;
            armBoundLocked();
            if (quitEventWanted) {
                pushQuitEvent();
            }
        }
        pthread_mutex_unlock(&stopLock);
        if (!first) {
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
    // one the caller blocked is taken as any other.
    pthread_sigmask(SIG_BLOCK, &watchedSignals, nullptr);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, watchStops, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

int stopSignalTaken() { return firstStopSignal.load(); }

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
