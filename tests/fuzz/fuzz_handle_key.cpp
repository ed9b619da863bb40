// HandleKey with any sequence of keys (a symbol and the character it typed),
// against a model of the line: every key leaves the line as the model says,
// Enter and "@" queue exactly the bytes the model expects, and nothing else
// queues anything. In the queue mode (chosen by the input, with the queue
// already holding up to 1020 bytes) Enter and "@" append to the queue what
// fits whole and nothing of what does not, the line then staying as typed
// ("Still sending: press Enter again"); nothing plays at once; and the
// queue, drained at the end, plays exactly the model's bytes in order.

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

// What a key does, by the model: its symbol names Backspace, Enter, or a key
// that does nothing; otherwise its character decides.
enum class Does { kNothing, kAppend, kAppendSymbol, kBackspace, kEnter, kSentence };

Does modelOf(int32_t symbol, uint16_t typed) {
    switch (symbol) {
        case 8:
            return Does::kBackspace;
        case 13:
        case 10:
            return Does::kEnter;
        case 27:
        case 304:
        case 305:
        case 307:
            return Does::kNothing;
        default:
            break;
    }
    if (typed == 0) {
        if (symbol == 64) {
            return Does::kSentence;
        }
        return symbol == 229 || symbol == 231 ? Does::kNothing : Does::kAppendSymbol;
    }
    if (typed == 64) {
        return Does::kSentence;
    }
    if (typed == 8) {
        return Does::kBackspace;
    }
    if (typed == 13 || typed == 10) {
        return Does::kEnter;
    }
    const bool printable = (typed >= 32 && typed <= 126) || (typed >= 160 && typed <= 255);
    return printable ? Does::kAppend : Does::kNothing;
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

// Mostly nothing or a Latin-1 character (the range where the rules lie), now
// and then any UCS-2 value.
uint16_t nextTyped(FuzzInput& in) {
    const uint32_t v = in.u16();
    if (v < 0x4000) {
        return 0;
    }
    if (v < 0xC000) {
        return static_cast<uint16_t>(v % 288);
    }
    return static_cast<uint16_t>(v);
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

namespace {

// Plays the queue out, transmission by transmission, each of them checked
// against the front of `expected`; empties it.
void drainQueue(std::string expected) {
    int64_t atMs = 1000000;
    for (int round = 0; round < 2 * (kBacklogBytes / kMaxBytes + 2) && !expected.empty(); ++round) {
        playPosition = queuedSamples = 0;
        tavroline_playBacklog(atMs);
        atMs += 1000;
        if (queuedSamples == 0) {
            continue;
        }
        const size_t sent = expected.size() < static_cast<size_t>(kMaxBytes) ? expected.size() : kMaxBytes;
        FUZZ_CHECK(transmissionCarries(reinterpret_cast<const uint8_t*>(expected.data()), static_cast<int32_t>(sent)));
        expected.erase(0, sent);
    }
    FUZZ_CHECK(expected.empty());
    FUZZ_CHECK(tavroline_backlogBytes() == 0);
    playPosition = queuedSamples = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    // With the font and without it (the font file may be missing); in the
    // queue mode or not.
    const uint8_t choice = in.byte();
    font = (choice & 1) ? fixtureFont : nullptr;
    queueMode = (choice & 2) != 0;
    lineLength = 0;
    std::memset(lineBuffer, 0, sizeof lineBuffer);
    std::string line;
    // What the queue holds, by the model: a start of up to 1020 bytes.
    std::string queue;
    if (queueMode) {
        queue.assign(static_cast<size_t>(in.byte()) * 4, 'Q');
        FUZZ_CHECK(
            tavroline_addToBacklog(reinterpret_cast<const uint8_t*>(queue.data()), static_cast<int32_t>(queue.size())));
    }
    const auto fits = [&](size_t bytes) { return queue.size() + bytes <= static_cast<size_t>(kBacklogBytes); };

    while (!in.empty()) {
        const int32_t symbol = nextSymbol(in);
        const uint16_t typed = nextTyped(in);
        queuedSamples = 0;  // a queued transmission is never shorter than 1320
        bannerFrames = 7;
        HandleKey(symbol, typed);

        const Does does = modelOf(symbol, typed);
        bool edits = true;
        if (queueMode && does == Does::kSentence) {
            FUZZ_CHECK(queuedSamples == 0);
            if (fits(43)) {
                queue += kSentence;
            }
            edits = false;
        } else if (queueMode && does == Does::kEnter) {
            FUZZ_CHECK(queuedSamples == 0);
            if (fits(line.size() + 1)) {
                queue += line + '\n';
                line.clear();
            }
        } else if (does == Does::kSentence) {
            FUZZ_CHECK(transmissionCarries(reinterpret_cast<const uint8_t*>(kSentence), 43));
            edits = false;
        } else if (does == Does::kEnter) {
            line.push_back('\n');
            FUZZ_CHECK(
                transmissionCarries(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int32_t>(line.size())));
            line.clear();
        } else {
            FUZZ_CHECK(queuedSamples == 0);
            if (does == Does::kNothing) {
                edits = false;
            } else if (does == Does::kBackspace) {
                if (!line.empty()) {
                    line.pop_back();
                }
            } else if (line.size() < static_cast<size_t>(kLineCharacters)) {
                line.push_back(static_cast<char>(does == Does::kAppendSymbol ? symbol : typed));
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
        FUZZ_CHECK(tavroline_backlogBytes() == static_cast<int32_t>(queue.size()));
    }
    drainQueue(queue);
    queueMode = false;
    return 0;
}
