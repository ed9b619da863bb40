// Program entry: chooses the mode from the first argument, brings SDL, the
// platform and the subsystems up in a fixed order and takes them down again
// in the reverse dependency order (the device before the buffer it reads).

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <cstring>

#include "app.h"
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
    font = TTF_OpenFont(kFontFile, kFontPoints);
    if (font == nullptr) {
        ConsoleLog("Font file %s not found in the working directory; running without status text\n", kFontFile);
    }

    ConsoleLog("Initializing SDL GUI...\n");
    screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, 0, 0);
    if (screen == nullptr) {
        ConsoleLog("Error creating surface for SDL: %s\n", SDL_GetError());
        PDL_Quit();
        SDL_Quit();
        return false;
    }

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
    ConsoleLog("%s by " TAVROLINE_MAKER ", " TAVROLINE_MAKER_ADDRESS "\n", bannerLines[0]);
    ConsoleLog("Tavroline...\n");
    tavroline_init();

    const char* text = (argc > 1 && argv[1][0] != '\0') ? argv[1] : nullptr;
    if (text != nullptr) {
        ConsoleLog("Command line arguments: [");
        ConsoleWrite(text, std::strlen(text));
        ConsoleLog("]\n");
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

    if (text != nullptr) {
        const size_t length = std::strlen(text);
        tavroline_queueData(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(length));
        SDL_Delay(commandLineWaitMs(length));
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
    return 0;
}
