// Program entry: chooses the mode from the first argument, brings SDL, the
// platform and the subsystems up in a fixed order and takes them down again
// in the reverse dependency order (the device before the buffer it reads).

#include <SDL.h>
#include <SDL_ttf.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>

#include "app.h"
#include "console.h"
#include "modulator.h"
#include "net.h"
#include "pdl.h"
#include "ui.h"

namespace {

// How long the shutdown lets the device's last block go before the buffer it
// was read from is released: one block's playing time, in whole ms.
constexpr uint32_t kLastBlockMs = static_cast<uint32_t>(kBlockSamples * kMsPerSecond / kSampleRateHz);
static_assert(kLastBlockMs == 17, "512 samples at 29400 Hz");

// What guiStart had brought up, taken down again when a later step fails:
// stopping begins first, so that no stop signal puts a quit event in SDL's
// queue as SDL_Quit empties it.
void abandonGuiStart(bool ttfUp) {
    currentStep = "SDL_Quit";
    beginStopping();
    ServerStop();
    if (ttfUp) {
        TTF_Quit();
    }
    PDL_Quit();
    SDL_Quit();
}

// Connection, text library, font, screen and the title; false on a failure
// that ends the program, with everything it had started taken down again.
bool guiStart() {
    ConsoleLog("Server...\n");
    currentStep = "starting the connection (ServerStart)";
    ServerStart();

    ConsoleLog("Loading TTF support...\n");
    currentStep = "TTF_Init";
    if (TTF_Init() == -1) {
        ConsoleLog("Unable to initialize SDL_ttf: %s \n", SDL_GetError());
        abandonGuiStart(false);
        return false;
    }

    ConsoleLog("Loading font...\n");
    currentStep = "opening the status font";
    font = openStatusFont();

    ConsoleLog("Initializing SDL GUI...\n");
    // An error left by an earlier call (a font that did not load) would
    // otherwise stand in for a mode that failed without saying why.
    SDL_ClearError();
    currentStep = "opening the window (SDL_SetVideoMode)";
    screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, 0, 0);
    if (screen == nullptr) {
        // sdl12-compat on SDL 3 can fail a mode without a word of its own.
        const char* why = SDL_GetError();
        if (why[0] == '\0') {
            why = "the video driver refused the window and gave no reason";
        }
        ConsoleLog("Error creating surface for SDL: %s\n", why);
        abandonGuiStart(true);
        return false;
    }
    // Key presses then carry the character the layout gives them (Shift+h
    // "H", Shift+2 "@" on a US layout), not only the unshifted key.
    SDL_EnableUNICODE(1);

    // The title alone on whatever the new mode holds; Run draws the first full frame.
    currentStep = "drawing the title";
    SetStatusText(&statusSurface, bannerLines[0], kTextWhite);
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
    // Before anything opens a file or a socket, which would otherwise become
    // a closed standard stream, and before anything writes to the console.
    if (!guardStandardStreams()) {
        return 1;
    }
    int answered = 0;
    if (AnswerCommandLineQuery(argc, argv, &answered)) {
        return answered;
    }
    // Taken before SDL installs handlers of its own, which would hide what
    // the caller chose to ignore; watched before the first library call,
    // which may never return.
    if (!watchStopSignals(stopSignals())) {
        ConsoleLog("tavroline: the thread that takes SIGINT and SIGTERM could not be started\n");
        return 1;
    }
    const char* text = CommandLineText(argc, argv);
    if (text != nullptr) {
        startUpBound();
    }
    // Settings are checked before anything is opened or logged; the
    // command-line mode connects nowhere and reads none.
    if (text == nullptr && (!ApplyGraphicalSettings() || !chooseDisplay())) {
        return 1;
    }

    ConsoleLog("%s by " TAVROLINE_MAKER ", " TAVROLINE_MAKER_ADDRESS "\n", bannerLines[0]);
    ConsoleLog("Tavroline...\n");
    currentStep = "allocating the sample buffer (tavroline_init)";
    tavroline_init();

    if (text != nullptr) {
        ConsoleLog("Command line arguments: [");
        ConsoleWrite(text, std::strlen(text));
        ConsoleLog("]\n");
    }

    if (text == nullptr) {
        preferSoftwarePresentation();
    } else {
        // The command-line mode never draws: without a driver chosen by the
        // user, SDL would fall back to its text-terminal one, which takes
        // over the terminal (or fails where there is none, as under cron).
        chooseNoDisplay();
    }

    ConsoleLog("SDL_Init...\n");
    currentStep = "SDL_Init";
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0) {
        ConsoleLog("SDL Error: %s\n", SDL_GetError());
        if (text == nullptr) {
            explainDisplayFailure();
        }
        return 1;
    }
    if (text == nullptr) {
        sendQuitOnStop();
    }
    ConsoleLog("PDL_Init...\n");
    currentStep = "PDL_Init";
    PDL_Init(0);

    if (text == nullptr && !guiStart()) {
        return 1;
    }

    ConsoleLog("Starting audio...\n");
    currentStep = "opening the audio device (SDL_OpenAudio)";
    AudioStart();

    int stoppedBy = 0;
    bool deviceStuck = false;
    if (text != nullptr) {
        // Nothing can be sent: saying so at once beats a wait that plays
        // nothing and a status that tells a script all went well.
        if (SDL_GetAudioStatus() == SDL_AUDIO_STOPPED) {
            ConsoleLog("tavroline: no audio device could be opened; nothing was sent\n");
            currentStep = "SDL_Quit";
            beginStopping();
            PDL_Quit();
            SDL_Quit();
            return 1;
        }
        currentStep = "the command-line mode's wait";
        stoppedBy = sendCommandLine(text, &deviceStuck);
    } else {
        currentStep = "the main loop";
        Run(screen);
    }
    currentStep = "closing the audio device (SDL_CloseAudio)";
    beginStopping();

    ConsoleLog("Stopping...\n");
    AudioStop();
    currentStep = "releasing the sample buffer";
    SDL_Delay(kLastBlockMs);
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
    return stoppedBy != 0 ? kSignalExitBase + stoppedBy : (deviceStuck ? 1 : 0);
}
