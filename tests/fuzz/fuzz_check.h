// What the fuzz targets share: a check that survives release builds, reading
// the fuzzer's bytes, and reading a transmission back out of the sample
// buffer cell by cell.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modulator.h"

// The target's stderr is closed by libFuzzer (-close_fd_mask=2), so a broken
// expectation shows as the abort's stack, which names the line.
#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) {   \
            std::abort();     \
        }                     \
    } while (0)

// Takes the fuzzer's bytes from the front; past the end it yields zeros.
struct FuzzInput {
    const uint8_t* data;
    size_t size;

    bool empty() const { return size == 0; }
    uint8_t byte() {
        if (size == 0) {
            return 0;
        }
        --size;
        return *data++;
    }
    uint32_t u16() { return byte() | (static_cast<uint32_t>(byte()) << 8); }
    uint32_t u32() { return u16() | (u16() << 16); }
    // Up to `limit` bytes, fewer when the input runs out.
    size_t take(uint8_t* out, size_t limit) {
        const size_t n = limit < size ? limit : size;
        std::memcpy(out, data, n);
        data += n;
        size -= n;
        return n;
    }
};

// One bit cell of each tone as the tone generator makes it.
inline const int16_t* referenceCell(bool mark) {
    static int16_t cells[2][kCellSamples];
    static bool made = false;
    if (!made) {
        tavroline_queueTone(cells[0], kSpaceHz, kCellSamples);
        tavroline_queueTone(cells[1], kMarkHz, kCellSamples);
        made = true;
    }
    return cells[mark ? 1 : 0];
}

// The lead-in is one run of mark tone, not 49 separate cells: its phase
// drifts over the run. The tail is the same run's first 144 samples.
inline const int16_t* referenceLeadIn() {
    static int16_t run[kPreambleSamples];
    static bool made = false;
    if (!made) {
        tavroline_queueTone(run, kMarkHz, kPreambleSamples);
        made = true;
    }
    return run;
}

inline bool cellIs(const int16_t* cell, bool mark) {
    return std::memcmp(cell, referenceCell(mark), sizeof(int16_t) * kCellSamples) == 0;
}

// True when the queued transmission is lead-in, one 8N1 frame for each of
// `expected`'s bytes, and tail, every cell exactly the tone it stands for.
inline bool transmissionCarries(const uint8_t* expected, int32_t n) {
    if (queuedSamples != transmissionSamples(n)) {
        return false;
    }
    if (std::memcmp(sampleBuffer, referenceLeadIn(), sizeof(int16_t) * kPreambleSamples) != 0) {
        return false;
    }
    const int16_t* cell = sampleBuffer + kPreambleSamples;
    for (int32_t i = 0; i < n; ++i) {
        const unsigned w = (static_cast<unsigned>(expected[i]) << 1) | 0x200u;
        for (int c = 0; c < kFrameCells; ++c, cell += kCellSamples) {
            if (!cellIs(cell, ((w >> c) & 1u) != 0)) {
                return false;
            }
        }
    }
    return std::memcmp(cell, referenceLeadIn(), sizeof(int16_t) * kPostambleSamples) == 0;
}

inline void checkCounters() {
    FUZZ_CHECK(0 <= playPosition);
    FUZZ_CHECK(playPosition <= queuedSamples);
    FUZZ_CHECK(queuedSamples <= kBufferSamples);
}
