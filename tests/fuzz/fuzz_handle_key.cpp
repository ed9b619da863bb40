// HandleKey with any sequence of key symbols, against a model of the line:
// every key leaves the line as the model says, Enter and "@" queue exactly
// the bytes the model expects, and nothing else queues anything.

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "modulator.h"
#include "ui.h"

namespace {

TTF_Font* fixtureFont = nullptr;
const char kSentence[] = "The quick brown fox jumps over the lazy dog";

bool ignored(int32_t symbol) {
    switch (symbol) {
        case 27: case 229: case 231: case 304: case 305: case 307:
            return true;
        default:
            return false;
    }
}

// Mostly the symbols a keyboard gives (0..511, the special ones among them),
// now and then any 32-bit value, negative ones included.
int32_t nextSymbol(FuzzInput& in) {
    const uint32_t v = in.u16();
    if (v < 0xC000) {
        return static_cast<int32_t>(v % 512);
    }
    return static_cast<int32_t>((v << 16) | (v * 2654435761u >> 16));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0 || TTF_Init() != 0) {
        std::abort();
    }
    tavroline_init();
    screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, 0, 0);
    FUZZ_CHECK(screen != nullptr);
    fixtureFont = TTF_OpenFont(TAVROLINE_FIXTURE_FONT, kFontPoints);
    FUZZ_CHECK(fixtureFont != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    // With the font and without it (the font file may be missing).
    font = (in.byte() & 1) ? fixtureFont : nullptr;
    lineLength = 0;
    std::memset(lineBuffer, 0, sizeof lineBuffer);
    std::string line;

    while (!in.empty()) {
        const int32_t symbol = nextSymbol(in);
        queuedSamples = 0;  // a queued transmission is never shorter than 1320
        bannerFrames = 7;
        HandleKey(symbol);

        bool edits = true;
        if (symbol == 64) {
            FUZZ_CHECK(transmissionCarries(reinterpret_cast<const uint8_t*>(kSentence), 43));
            edits = false;
        } else if (symbol == 13 || symbol == 10) {
            line.push_back('\n');
            FUZZ_CHECK(transmissionCarries(reinterpret_cast<const uint8_t*>(line.data()),
                                           static_cast<int32_t>(line.size())));
            line.clear();
        } else {
            FUZZ_CHECK(queuedSamples == 0);
            if (ignored(symbol)) {
                edits = false;
            } else if (symbol == 8) {
                if (!line.empty()) {
                    line.pop_back();
                }
            } else if (line.size() < static_cast<size_t>(kLineCharacters)) {
                line.push_back(static_cast<char>(symbol & 0xFF));
            }
            if (edits && !line.empty()) {
                FUZZ_CHECK(lineBuffer[lineLength] == 0);
            }
        }
        FUZZ_CHECK(bannerFrames == (edits ? 0 : 7));
        FUZZ_CHECK(lineLength >= 0 && lineLength <= kLineCharacters);
        FUZZ_CHECK(static_cast<size_t>(lineLength) == line.size());
        FUZZ_CHECK(std::memcmp(lineBuffer, line.data(), line.size()) == 0);
        checkCounters();
    }
    return 0;
}
