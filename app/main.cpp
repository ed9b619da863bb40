// Program entry: chooses the mode from the first argument, brings SDL, the
// platform and the subsystems up in a fixed order and takes them down again
// in the reverse dependency order (the device before the buffer it reads).

#include <SDL.h>
#include <SDL_ttf.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app.h"
#include "console.h"
#include "modulator.h"
#include "net.h"
#include "pdl.h"
#include "ui.h"

namespace {

// Playing time of a transmission of n bytes in whole ms, plus a 100 ms margin;
// the arithmetic is kept as the device firmware's timing expects it.
uint32_t commandLineWaitMs(size_t n) {
    const uint32_t cells = static_cast<uint32_t>(10 * n);
    double ms = static_cast<double>(cells);
    ms += static_cast<double>(kPreambleCells);
    ms += static_cast<double>(kPostambleCells);
    ms *= 24000.0;
    ms /= static_cast<double>(kSampleRateHz);
    ms += 100.0;
    return static_cast<uint32_t>(ms);
}

// Opens the status font: the user's choice, else 04b_09.ttf in the working
// directory (silently, as it always was), else the packaged fallback. Says
// which file it used whenever that is not the first, and why. Each is opened
// by OpenFontFile, so no file of the lookup is waited on.
TTF_Font* openStatusFont() {
    const char* problem = nullptr;
    const char* fontSetting = StatusFontSetting();
    if (fontSetting != nullptr) {
        char shown[kShownValueSize];
        ShowValue(fontSetting, shown, sizeof shown);
        TTF_Font* chosen = OpenFontFile(fontSetting, kFontPoints, &problem);
        if (chosen != nullptr) {
            ConsoleLog("Using font %s (TAVROLINE_FONT)\n", shown);
        } else {
            ConsoleLog("Font file %s cannot be read (%s); running without status text\n", shown, problem);
        }
        return chosen;
    }
    TTF_Font* local = OpenFontFile(kFontFile, kFontPoints, &problem);
    if (local != nullptr) {
        return local;
    }
    char why[256];
    if (access(kFontFile, F_OK) != 0 && errno == ENOENT) {
        std::snprintf(why, sizeof why, "Font file %s not found in the working directory", kFontFile);
    } else {
        std::snprintf(why, sizeof why, "Font file %s cannot be read (%s)", kFontFile, problem);
    }
    TTF_Font* fallback = OpenFontFile(kFallbackFontFile, kFontPoints, &problem);
    if (fallback != nullptr) {
        ConsoleLog("%s; using %s\n", why, kFallbackFontFile);
    } else if (access(kFallbackFontFile, F_OK) != 0 && errno == ENOENT) {
        ConsoleLog("%s; running without status text\n", why);
    } else {
        ConsoleLog("%s, nor can %s (%s); running without status text\n", why, kFallbackFontFile, problem);
    }
    return fallback;
}

// On sdl12-compat, SDL 2 beneath presents the 320 x 480 surface through
// OpenGL by default: without a GPU (Xvfb, a small board) that is Mesa's
// llvmpipe, a thread per core, about a quarter of a core and 90 MB more
// resident memory for a surface that a plain blit shows. This makes SDL 2's
// software path the default; a user's own setting wins, and classic SDL
// reads neither variable.
void preferSoftwarePresentation() {
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
}

// The signals that end the command-line mode's wait. They are blocked before
// SDL starts, so every thread that SDL or a sound server's client library
// creates inherits the mask, and the only place they can land is the
// sigtimedwait of waitForSignal: SDL's own handler would merely queue a quit
// event that nothing reads while the sound plays.
// A signal that the caller ignores (SIGINT in a script's background job,
// under nohup) stays ignored, as it would for any other command.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    const int numbers[] = {SIGINT, SIGTERM};
    for (const int number : numbers) {
        struct sigaction current;
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&set, number);
        }
    }
    return set;
}

// Waits `ms` milliseconds; returns 0 when they have passed, or the number of
// the signal of `set` (blocked by the caller) that ended the wait first.
int waitForSignal(const sigset_t& set, uint32_t ms) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left = {deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_sec -= 1;
            left.tv_nsec += 1000000000L;
        }
        if (left.tv_sec < 0) {
            return 0;
        }
        const int caught = sigtimedwait(&set, nullptr, &left);
        if (caught > 0) {
            return caught;
        }
        if (errno != EINTR && errno != EAGAIN) {
            return 0;
        }
    }
}

// Milliseconds on the monotonic clock.
int64_t nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How long the device may still hold the last block it took before it is
// closed: the margin that the clock's wait gives beyond the playing time.
constexpr int64_t kDeviceMarginMs = 100;
// How often the command-line mode looks at the device's progress.
constexpr uint32_t kDevicePollMs = 5;

// The command-line mode's wait: at least `clockMs` from now, and until the
// device has taken the last queued sample and had kDeviceMarginMs to play
// it, however slowly it takes them; a device that has not taken them all by
// `boundMs` is given up on (*stuck set). With no device open the clock alone
// counts. Returns 0, or the signal of `set` that ended the wait first.
int waitForDevice(const sigset_t& set, uint32_t clockMs, uint32_t boundMs, bool* stuck) {
    const bool deviceOpen = SDL_GetAudioStatus() != SDL_AUDIO_STOPPED;
    const int64_t start = nowMs();
    int64_t takenAt = deviceOpen ? -1 : 0;
    for (;;) {
        const int64_t elapsed = nowMs() - start;
        if (takenAt < 0 && !tavroline_isPlaying()) {
            takenAt = elapsed;
        }
        if (takenAt >= 0) {
            const int64_t end = takenAt + kDeviceMarginMs > clockMs ? takenAt + kDeviceMarginMs : clockMs;
            if (elapsed >= end) {
                return 0;
            }
        } else if (elapsed >= boundMs) {
            *stuck = true;
            return 0;
        }
        const int caught = waitForSignal(set, kDevicePollMs);
        if (caught != 0) {
            return caught;
        }
    }
}

// Once the program has been asked to stop (a signal, a closed window, the
// end of the command-line mode's wait), whatever a library does it ends
// within kStopBoundSeconds: a step that has not returned by then, or a
// second SIGINT or SIGTERM, ends the process at once with one line naming
// what was stuck. (Classic SDL's pulse backend, for one, can wait for a
// server's request for ever, and SDL_CloseAudio waits for it.)
constexpr unsigned kStopBoundSeconds = 3;
std::atomic<bool> stopRequested{false};
// What the program is doing: a constant text, read by the handlers.
std::atomic<const char*> currentStep{"the main loop"};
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

// Arms the bound, once, when stopping begins.
void beginStopping() {
    if (!stopRequested.exchange(true)) {
        alarm(kStopBoundSeconds);
    }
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
        _exit(128 + number);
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

// Puts onStopSignal in front of the handler SDL installed for SIGINT and
// SIGTERM in the graphical mode. Where no handler is installed the signal
// ends the process by itself, and one that the caller ignored stays ignored.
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

// In the command-line mode the stop signals stay blocked until the wait is
// over; from then on one ends the process at once.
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

// The graphical mode on classic SDL: unless SDL_VIDEODRIVER names a driver,
// the window goes to the display the session names, never to one of SDL's
// text-terminal drivers (aalib, caca, fbcon), which SDL would otherwise try
// next and which take the user's terminal over. False, after one line, when
// there is no display to go to.
bool chooseDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && driver[0] != '\0') {
        return true;
    }
    const char* x11 = std::getenv("DISPLAY");
    if (x11 != nullptr && x11[0] != '\0') {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        return true;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && wayland[0] != '\0') {
        setenv("SDL_VIDEODRIVER", "wayland", 1);
        return true;
    }
    ConsoleLog("tavroline: no display for the window: neither DISPLAY nor WAYLAND_DISPLAY is set "
               "(for a relay without a screen, set SDL_VIDEODRIVER=dummy)\n");
    return false;
}

// Connection, text library, font, screen and the title; false on a failure
// that ends the program.
bool guiStart() {
    ConsoleLog("Server...\n");
    ServerStart();

    ConsoleLog("Loading TTF support...\n");
    if (TTF_Init() == -1) {
        ConsoleLog("Unable to initialize SDL_ttf: %s \n", SDL_GetError());
        return false;
    }

    ConsoleLog("Loading font...\n");
    font = openStatusFont();

    ConsoleLog("Initializing SDL GUI...\n");
    screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, 0, 0);
    if (screen == nullptr) {
        ConsoleLog("Error creating surface for SDL: %s\n", SDL_GetError());
        PDL_Quit();
        SDL_Quit();
        return false;
    }
    // Key presses then carry the character the layout gives them (Shift+h
    // "H", Shift+2 "@" on a US layout), not only the unshifted key.
    SDL_EnableUNICODE(1);

    // The title alone on whatever the new mode holds; Run draws the first full frame.
    SetStatusText(&statusSurface, bannerLines[0], 255, 255, 255);
    BlitStatusText();
    SDL_Flip(screen);
    return true;
}

void guiStop() {
    ServerStop();
    ConsoleLog("TTF...");
    TTF_Quit();
}

}  // namespace

int main(int argc, char** argv) {
    const char* text = (argc > 1 && argv[1][0] != '\0') ? argv[1] : nullptr;
    // Settings are checked before anything is opened or logged; the
    // command-line mode connects nowhere and reads none.
    if (text == nullptr && (!ApplyGraphicalSettings() || !chooseDisplay())) {
        return 1;
    }

    ConsoleLog("%s by " TAVROLINE_MAKER ", " TAVROLINE_MAKER_ADDRESS "\n", bannerLines[0]);
    ConsoleLog("Tavroline...\n");
    tavroline_init();

    if (text != nullptr) {
        ConsoleLog("Command line arguments: [");
        ConsoleWrite(text, std::strlen(text));
        ConsoleLog("]\n");
    }

    // Taken before SDL installs handlers of its own, which would hide what
    // the caller chose to ignore.
    const sigset_t stopSet = stopSignals();
    if (text == nullptr) {
        preferSoftwarePresentation();
    } else {
        // The command-line mode never draws: without a driver chosen by the
        // user, SDL would fall back to its text-terminal one, which takes
        // over the terminal (or fails where there is none, as under cron).
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (driver == nullptr || driver[0] == '\0') {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
        }
        pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
    }

    ConsoleLog("SDL_Init...\n");
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0) {
        ConsoleLog("SDL Error: %s\n", SDL_GetError());
        return 1;
    }
    ConsoleLog("PDL_Init...\n");
    PDL_Init(0);
    if (text == nullptr) {
        watchStopSignals();
    }

    if (text == nullptr && !guiStart()) {
        return 1;
    }

    ConsoleLog("Starting audio...\n");
    AudioStart();

    int stoppedBy = 0;
    bool deviceStuck = false;
    if (text != nullptr) {
        const size_t length = std::strlen(text);
        tavroline_queueData(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(length));
        // Only what fitted one transmission plays; waiting for the rest
        // would keep a silent process alive for minutes.
        const size_t sent = length < static_cast<size_t>(kMaxBytes) ? length : static_cast<size_t>(kMaxBytes);
        const uint32_t clockMs = commandLineWaitMs(sent);
        // A device that takes the samples at half the rate still finishes.
        const uint32_t playMs = static_cast<uint32_t>(static_cast<int64_t>(queuedSamples) * 1000 / kSampleRateHz);
        const uint32_t boundMs = clockMs + playMs + 1000;
        stoppedBy = waitForDevice(stopSet, clockMs, boundMs, &deviceStuck);
        if (stoppedBy != 0) {
            ConsoleLog("Interrupted by %s: the transmission was cut short\n", stoppedBy == SIGINT ? "SIGINT" : "SIGTERM");
        } else if (deviceStuck) {
            ConsoleLog("tavroline: the audio device took %d of %d samples in %u ms; the transmission was cut short\n",
                       static_cast<int>(tavroline_takenSamples()), static_cast<int>(queuedSamples),
                       static_cast<unsigned>(boundMs));
        }
        currentStep = "closing the audio device (SDL_CloseAudio)";
        watchStopSignalsWhileStopping(stopSet);
    } else {
        Run(screen);
        currentStep = "closing the audio device (SDL_CloseAudio)";
        beginStopping();
    }

    ConsoleLog("Stopping...\n");
    AudioStop();
    currentStep = "releasing the sample buffer";
    SDL_Delay(17);
    tavroline_stop();
    ConsoleLog("GUI quit...");
    if (text == nullptr) {
        currentStep = "closing the connection and SDL_ttf (TTF_Quit)";
        guiStop();
    }
    ConsoleLog("PDL...");
    currentStep = "PDL_Quit";
    PDL_Quit();
    ConsoleLog("SDL...");
    currentStep = "SDL_Quit";
    SDL_Quit();
    alarm(0);
    ConsoleLog("OK\nGood bye.\n");
    // As a shell reports a command that a signal ended.
    return stoppedBy != 0 ? 128 + stoppedBy : (deviceStuck ? 1 : 0);
}
