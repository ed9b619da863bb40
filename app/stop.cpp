// The bound on stopping: once the program has been asked to stop (a signal,
// a closed window, the end of the command-line mode's wait), whatever a
// library does it ends within kStopBoundSeconds. A step that has not
// returned by then, or a second SIGINT or SIGTERM, ends the process at once
// with one line naming what was stuck. (Classic SDL's pulse backend, for
// one, can wait for a server's request for ever, and SDL_CloseAudio waits
// for it.)

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "app.h"

std::atomic<const char*> currentStep{"the main loop"};

namespace {

// Also in onStopBound's text, which a signal handler cannot format.
constexpr unsigned kStopBoundSeconds = 3;
std::atomic<bool> stopRequested{false};
// SDL's own handlers, which turn a signal into a quit event.
struct sigaction forwardedInt, forwardedTerm;

// write(2) of a constant text; safe in a signal handler.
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

extern "C" void onStopBound(int) {
    writeStderr("tavroline: ");
    writeStderr(currentStep.load());
    writeStderr(" had not returned 3 s after the request to stop; ending with status 1\n");
    _exit(1);
}

extern "C" void onStopSignal(int number);

void installStopHandler(int number) {
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

extern "C" void onStopSignal(int number) {
    if (stopRequested.load()) {
        writeStderr(number == SIGINT ? "tavroline: SIGINT" : "tavroline: SIGTERM");
        writeStderr(" again while in ");
        writeStderr(currentStep.load());
        writeStderr("; ending at once\n");
        _exit(kSignalExitBase + number);
    }
    beginStopping();
    const struct sigaction& forward = number == SIGINT ? forwardedInt : forwardedTerm;
    if ((forward.sa_flags & SA_SIGINFO) != 0) {
        forward.sa_sigaction(number, nullptr, nullptr);
        installStopHandler(number);
    } else if (forward.sa_handler != SIG_DFL && forward.sa_handler != SIG_IGN && forward.sa_handler != onStopSignal) {
        forward.sa_handler(number);
        // SDL 1.2's handler puts itself back with signal(); the next one is ours.
        installStopHandler(number);
    }
}

}  // namespace

void beginStopping() {
    if (!stopRequested.exchange(true)) {
        alarm(kStopBoundSeconds);
    }
}

void watchStopSignals() {
    signal(SIGALRM, onStopBound);
    const int numbers[] = {SIGINT, SIGTERM};
    for (const int number : numbers) {
        struct sigaction& forward = number == SIGINT ? forwardedInt : forwardedTerm;
        if (sigaction(number, nullptr, &forward) == 0 &&
            ((forward.sa_flags & SA_SIGINFO) != 0 || (forward.sa_handler != SIG_DFL && forward.sa_handler != SIG_IGN))) {
            installStopHandler(number);
        }
    }
}

void watchStopSignalsWhileStopping(const sigset_t& stopSet) {
    signal(SIGALRM, onStopBound);
    beginStopping();
    const int numbers[] = {SIGINT, SIGTERM};
    for (const int number : numbers) {
        if (sigismember(&stopSet, number)) {
            installStopHandler(number);
        }
    }
    pthread_sigmask(SIG_UNBLOCK, &stopSet, nullptr);
}
