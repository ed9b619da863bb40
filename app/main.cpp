// Program entry: chooses the mode from the first argument, brings SDL, the
// platform and the subsystems up in a fixed order and takes them down again
// in the reverse dependency order (the device before the buffer it reads).

#include <SDL.h>
#include <SDL_ttf.h>
#include <unistd.h>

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
// which file it used whenever that is not the first, and why.
TTF_Font* openStatusFont() {
    const char* fontSetting = StatusFontSetting();
    if (fontSetting != nullptr) {
        TTF_Font* chosen = OpenFontFile(fontSetting, kFontPoints);
        if (chosen != nullptr) {
            ConsoleLog("Using font %s (TAVROLINE_FONT)\n", fontSetting);
        } else {
            ConsoleLog("Font file %s cannot be read (%s); running without status text\n", fontSetting,
                       FontProblem(fontSetting));
        }
        return chosen;
    }
    TTF_Font* local = OpenFontFile(kFontFile, kFontPoints);
    if (local != nullptr) {
        return local;
    }
    char why[256];
    if (access(kFontFile, F_OK) != 0 && errno == ENOENT) {
        std::snprintf(why, sizeof why, "Font file %s not found in the working directory", kFontFile);
    } else {
        std::snprintf(why, sizeof why, "Font file %s cannot be read (%s)", kFontFile, FontProblem(kFontFile));
    }
    TTF_Font* fallback = OpenFontFile(kFallbackFontFile, kFontPoints);
    if (fallback != nullptr) {
        ConsoleLog("%s; using %s\n", why, kFallbackFontFile);
    } else if (access(kFallbackFontFile, F_OK) != 0 && errno == ENOENT) {
        ConsoleLog("%s; running without status text\n", why);
    } else {
        ConsoleLog("%s, nor can %s (%s); running without status text\n", why, kFallbackFontFile,
                   FontProblem(kFallbackFontFile));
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
    if (text == nullptr && !ApplyGraphicalSettings()) {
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

    if (text == nullptr && !guiStart()) {
        return 1;
    }

    ConsoleLog("Starting audio...\n");
    AudioStart();

    int stoppedBy = 0;
    if (text != nullptr) {
        const size_t length = std::strlen(text);
        tavroline_queueData(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(length));
        // Only what fitted one transmission plays; waiting for the rest
        // would keep a silent process alive for minutes.
        const size_t sent = length < static_cast<size_t>(kMaxBytes) ? length : static_cast<size_t>(kMaxBytes);
        stoppedBy = waitForSignal(stopSet, commandLineWaitMs(sent));
        if (stoppedBy != 0) {
            ConsoleLog("Interrupted by %s: the transmission was cut short\n", stoppedBy == SIGINT ? "SIGINT" : "SIGTERM");
        }
    } else {
        Run(screen);
    }

    ConsoleLog("Stopping...\n");
    AudioStop();
    SDL_Delay(17);
    tavroline_stop();
    ConsoleLog("GUI quit...");
    if (text == nullptr) {
        guiStop();
    }
    ConsoleLog("PDL...");
    PDL_Quit();
    ConsoleLog("SDL...");
    SDL_Quit();
    ConsoleLog("OK\nGood bye.\n");
    // As a shell reports a command that a signal ended.
    return stoppedBy != 0 ? 128 + stoppedBy : 0;
}
