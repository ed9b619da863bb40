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
#include "banner.h"
#include "clock.h"
#include "console.h"
#include "modulator.h"
#include "net.h"
#include "pdl.h"
#include "ui.h"

namespace {

// How long the shutdown lets the device's last block go before the buffer it
// was read from is released: one block's playing time, in whole ms.
constexpr uint32_t kLastBlockMs = static_cast<uint32_t>(playingMs(kBlockSamples));
static_assert(kLastBlockMs == 17, "512 samples at 29400 Hz");

// What main has brought up so far: the one shutdown takes down these and
// nothing else.
bool bufferTaken = false;
bool sdlUp = false;  // SDL_Init and PDL_Init
bool serverStarted = false;
bool ttfUp = false;
bool audioOpen = false;

// Whether the shutdown under way writes its lines (shutDown's `announced`).
bool announcing = false;

// One of the shutdown's lines, where it writes them.
void announce(const char* line) {
    if (announcing) {
        ConsoleLog("%s", line);
    }
}

// Takes down whatever is up, the device before the buffer it reads. A run
// that got as far as its mode (`announced`) writes the shutdown lines and
// releases the buffer, whose release writes lines of its own; a start-up
// that failed has said why in its last line and keeps it last, the buffer
// going with the process.
// Stopping begins first, so that no stop signal puts a quit event in SDL's
// queue as SDL_Quit empties it.
void shutDown(bool announced) {
    announcing = announced;
    currentStep = audioOpen ? "closing the audio device (SDL_CloseAudio)" : "releasing the sample buffer";
    beginStopping();
    announce("Stopping...\n");
    if (audioOpen) {
        AudioStop();
        audioOpen = false;
        currentStep = "releasing the sample buffer";
        waitMs(kLastBlockMs);
    }
    if (announced && bufferTaken) {
        tavroline_stop();
        bufferTaken = false;
    }
    announce("GUI quit...");
    if (serverStarted || ttfUp) {
        currentStep = "closing the connection and SDL_ttf (TTF_Quit)";
    }
    if (serverStarted) {
        ServerStop();
        serverStarted = false;
    }
    if (ttfUp) {
        announce("TTF...");
        TTF_Quit();
        ttfUp = false;
    }
    if (sdlUp) {
        announce("PDL...");
        currentStep = "PDL_Quit";
        PDL_Quit();
        announce("SDL...");
        currentStep = "SDL_Quit";
        SDL_Quit();
        sdlUp = false;
    }
    stoppingDone();
    announce("OK\nGood bye.\n");
}

// Connection, text library, font, screen and the title; false on a failure
// that ends the program.
bool guiStart() {
    ConsoleLog("Server...\n");
    currentStep = "starting the connection (ServerStart)";
    ServerStart();
    serverStarted = true;

    ConsoleLog("Loading TTF support...\n");
    currentStep = "TTF_Init";
    if (!startTextLibrary()) {
        return false;
    }
    ttfUp = true;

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
        ConsoleLog("Error creating surface for SDL: %s\n",
                   reasonOr(SDL_GetError(), "the video driver refused the window and gave no reason"));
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

// The start both modes share once their own checks have passed: the title's
// line, "Tavroline..." and the sample buffer.
void startProgram() {
    ConsoleLog("%s by " TAVROLINE_MAKER ", " TAVROLINE_MAKER_ADDRESS "\n", bannerLines[0]);
    ConsoleLog("Tavroline...\n");
    currentStep = "allocating the sample buffer (tavroline_init)";
    tavroline_init();
    bufferTaken = true;
}

// SDL and the platform, for both modes; false, after SDL's line, when
// SDL_Init fails.
bool startSdl() {
    ConsoleLog("SDL_Init...\n");
    currentStep = "SDL_Init";
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0) {
        ConsoleLog("SDL Error: %s\n", SDL_GetError());
        return false;
    }
    ConsoleLog("PDL_Init...\n");
    currentStep = "PDL_Init";
    PDL_Init(0);
    sdlUp = true;
    return true;
}

// The audio device, the last of both modes' start-ups.
void startAudio() {
    ConsoleLog("Starting audio...\n");
    currentStep = "opening the audio device (SDL_OpenAudio)";
    audioOpen = AudioStart();
}

// The command-line mode: `text` sent once, without screen or network (it
// connects nowhere and reads no settings); its exit status.
int runCommandLine(const char* text) {
    startUpBound();
    startProgram();
    ConsoleLog("Command line arguments: [");
    ConsoleWrite(text, std::strlen(text));
    ConsoleLog("]\n");
    chooseNoDisplay();
    if (!startSdl()) {
        shutDown(false);
        return 1;
    }
    startAudio();
    currentStep = "the command-line mode's wait";
    const int status = sendCommandLine(text, audioOpen);
    shutDown(true);
    return status;
}

// The graphical mode: the settings, the window and the main loop until a
// quit; its exit status.
int runWindow() {
    if (!ApplyGraphicalSettings() || !chooseDisplay()) {
        return 1;
    }
    startProgram();
    preferSoftwarePresentation();
    if (!startSdl()) {
        explainDisplayFailure();
        shutDown(false);
        return 1;
    }
    sendQuitOnStop();
    if (!guiStart()) {
        shutDown(false);
        return 1;
    }
    startAudio();
    if (!audioOpen && queueMode) {
        // Nothing ever plays, so the queue fills and stays full: the
        // relay is stalled for good, and a user must be told why.
        ConsoleLog("tavroline: no audio device could be opened; in the queue mode nothing plays, and the server "
                   "is held back once the queue is full\n");
    }
    currentStep = "the main loop";
    Run(screen);
    shutDown(true);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!guardStandardStreams()) {
        return 1;
    }
    int answered = 0;
    if (AnswerCommandLineQuery(argc, argv, &answered)) {
        return answered;
    }
    if (!watchStopSignals(stopSignals())) {
        ConsoleLog("tavroline: the thread that takes SIGINT and SIGTERM could not be started\n");
        return 1;
    }
    if (!CheckDeviceNames()) {
        return 1;
    }
    const char* text = CommandLineText(argc, argv);
    return text != nullptr ? runCommandLine(text) : runWindow();
}
