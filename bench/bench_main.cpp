// Sets up what the program would have at run time (sample buffer, a 320x480
// screen on SDL's dummy video driver, a transmission playing) and runs the
// benchmarks. With --once it instead calls the shipped encoder and the
// one-sine-per-sample form once each on the longest transmission, for an
// instruction count under callgrind (--toggle-collect on the two functions).
//
// The encoder writes two lines to stderr per call. stderr is made fully
// buffered here so that a call costs no write system calls; run with stderr
// sent to /dev/null (scripts/bench does) so the buffer drains cheaply.

#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "baseline.h"
#include "modulator.h"
#include "reference.h"
#include "ui.h"

namespace {

char stderrBuffer[1 << 16];

// Any TrueType font gives the status line its real cost; without one the
// frame is drawn without it, as the program does.
constexpr char kStatusFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool setUpScreen() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0) {
        std::fprintf(stdout, "SDL_Init: %s\n", SDL_GetError());
        return false;
    }
    screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, 32, SDL_SWSURFACE);
    if (screen == nullptr) {
        std::fprintf(stdout, "SDL_SetVideoMode: %s\n", SDL_GetError());
        return false;
    }
    if (TTF_Init() == 0) {
        font = TTF_OpenFont(kStatusFont, kFontPoints);
        SetStatusText(&statusSurface, "Received 3 bytes", kTextWhite);
    }
    // No device is open, so nothing advances playPosition: the transmission
    // stays playing. One block through the callback fills the scope ring.
    const std::vector<uint8_t> bytes = walkingBytes(256);
    tavroline_queueData(bytes.data(), 256);
    uint8_t block[2 * kBlockSamples];
    AudioCallback(nullptr, block, sizeof block);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stderr, stderrBuffer, _IOFBF, sizeof stderrBuffer);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    tavroline_init();

    if (argc == 2 && std::strcmp(argv[1], "--once") == 0) {
        const std::vector<uint8_t> bytes = walkingBytes(kMaxBytes);
        tavroline_queueData(bytes.data(), kMaxBytes);
        baselineQueueData(bytes.data(), kMaxBytes);
        tavroline_stop();
        return 0;
    }

    if (!setUpScreen()) {
        return 1;
    }
    benchmark::AddCustomContext("screen", std::to_string(screen->w) + "x" + std::to_string(screen->h) + ", " +
                                              std::to_string(screen->format->BitsPerPixel) + " bits per pixel" +
                                              (statusSurface != nullptr ? ", with status text" : ""));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (statusSurface != nullptr) {
        SDL_FreeSurface(statusSurface);
    }
    if (font != nullptr) {
        TTF_CloseFont(font);
    }
    TTF_Quit();
    SDL_Quit();
    tavroline_stop();
    return 0;
}
