// FSK encoder and sample buffer.
//
// One character frame, ten bit cells of 24 samples each, sent left to right:
//
//   cell:   0     1    2    3    4    5    6    7    8     9
//         +-----+----+----+----+----+----+----+----+----+------+
//         |start| d0 | d1 | d2 | d3 | d4 | d5 | d6 | d7 | stop |
//         |  0  |         data bits, LSB first          |  1   |
//         +-----+----+----+----+----+----+----+----+----+------+
//          space       mark = 1, space = 0                mark
//
// Cell k is bit k of w = (byte << 1) | 0x200. A transmission is 49 cells of
// mark (the 40 ms lead-in), one frame per byte with no gap, then 6 cells of
// mark. Between transmissions the device plays silence.
//
// Every tone run starts at phase 0 and its samples depend only on the index,
// so the shorter mark runs (a cell, the tail) are prefixes of the lead-in.
// The runs are computed once at start-up, and from them both halves of every
// frame: cells 0-4 (start bit, low nibble) and cells 5-9 (high nibble, stop
// bit), 16 of each. A transmission is then two fixed-size copies per byte,
// bit for bit what computing each run again would give. Copying cell by cell
// takes five times as many copies; a table of the 256 whole frames (120 KiB)
// takes fewer instructions but falls out of the L1 cache and runs slower.

#include "modulator.h"

#include <SDL.h>

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"

int16_t* sampleBuffer = nullptr;
int32_t queuedSamples = 0;
int32_t playPosition = 0;

namespace {

int16_t markRun[kPreambleSamples];  // lead-in; its prefixes are the mark cell and the tail
int16_t spaceCell[kCellSamples];

constexpr int kHalfCells = kFrameCells / 2;
constexpr int kHalfSamples = kHalfCells * kCellSamples;  // 120 samples
// Indexed by nibble: lowHalves[b & 15] then highHalves[b >> 4] is the frame of b.
int16_t lowHalves[16][kHalfSamples];
int16_t highHalves[16][kHalfSamples];

static_assert(kPostambleSamples <= kPreambleSamples && kCellSamples <= kPreambleSamples,
              "mark cell and tail are prefixes of the lead-in");

inline int16_t* copyRun(int16_t* out, const int16_t* run, int count) {
    std::memcpy(out, run, sizeof(int16_t) * count);
    return out + count;
}

// Cell k of the `cells` written is mark if bit k of `bits` is 1, else space.
int16_t* copyCells(int16_t* out, unsigned bits, int cells) {
    for (int cell = 0; cell < cells; ++cell, bits >>= 1) {
        out = copyRun(out, (bits & 1u) ? markRun : spaceCell, kCellSamples);
    }
    return out;
}

}  // namespace

int16_t* tavroline_queueTone(int16_t* out, int32_t frequencyHz, int32_t count) {
    const float step = static_cast<float>(static_cast<double>(static_cast<float>(frequencyHz)) * kTwoPi /
                                          static_cast<double>(kSampleRateHz));
    for (int32_t i = 0; i < count; ++i) {
        const float phase = static_cast<float>(i) * step;
        const int32_t value = static_cast<int32_t>(std::sin(static_cast<double>(phase)) * kAmplitude);
        *out++ = static_cast<int16_t>(value);
    }
    return out;
}

void tavroline_init() {
    sampleBuffer = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * kBufferSamples));
    if (sampleBuffer == nullptr) {
        ConsoleLog("Error creating buffer. Fatal.\n");
        std::exit(1);
    }
    ConsoleLog("Reserved %i samples of audio buffer.\n", static_cast<int>(kBufferSamples));
    tavroline_queueTone(markRun, kMarkHz, kPreambleSamples);
    tavroline_queueTone(spaceCell, kSpaceHz, kCellSamples);
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
        // Of w = (byte << 1) | 0x200, the low half is bits 0-4, the high half bits 5-9.
        copyCells(lowHalves[nibble], nibble << 1, kHalfCells);
        copyCells(highHalves[nibble], nibble | 0x10u, kHalfCells);
    }
}

void tavroline_queueData(const uint8_t* data, int32_t count) {
    assert(sampleBuffer != nullptr && "tavroline_init first");
    ConsoleLog("tavroline_queueData()...\n");

    int32_t sent = count < 0 ? 0 : count;
    if (sent > kMaxBytes) {
        sent = kMaxBytes;
    }
    const int32_t total = transmissionSamples(sent);

    // Silence the device while the buffer is rewritten; encoding runs unlocked.
    SDL_LockAudio();
    queuedSamples = 0;
    playPosition = 0;
    SDL_UnlockAudio();

    int16_t* out = copyRun(sampleBuffer, markRun, kPreambleSamples);
    for (int32_t i = 0; i < sent; ++i) {
        out = copyRun(out, lowHalves[data[i] & 15u], kHalfSamples);
        out = copyRun(out, highHalves[data[i] >> 4], kHalfSamples);
    }
    out = copyRun(out, markRun, kPostambleSamples);
    assert(out - sampleBuffer == total);

    SDL_LockAudio();
    queuedSamples = total;
    SDL_UnlockAudio();

    if (count > sent) {
        ConsoleLog("tavroline_queueData(): %d of %d bytes do not fit one transmission; sent the first %d\n",
                   static_cast<int>(count - sent), static_cast<int>(count), static_cast<int>(sent));
    }
    ConsoleLog("Queued %d samples\n", static_cast<int>(total));
}

void tavroline_stop() {
    ConsoleLog("tavroline_stop()...");
    std::free(sampleBuffer);
    sampleBuffer = nullptr;
    ConsoleLog("OK\n");
}
