// The reference encoder and the walking bytes shared by tests and benchmarks.

#include "reference.h"

#include <cstddef>

#include "modulator.h"

int16_t* referenceTransmission(const uint8_t* data, int32_t count, int16_t* out) {
    out = tavroline_queueTone(out, kMarkHz, kPreambleSamples);
    for (int32_t i = 0; i < count; ++i) {
        // Start bit 0, the data bits LSB first, stop bit 1.
        const unsigned w = (static_cast<unsigned>(data[i]) << 1) | 0x200u;
        for (int cell = 0; cell < kFrameCells; ++cell) {
            out = tavroline_queueTone(out, ((w >> cell) & 1u) ? kMarkHz : kSpaceHz, kCellSamples);
        }
    }
    return tavroline_queueTone(out, kMarkHz, kPostambleSamples);
}

std::vector<uint8_t> walkingBytes(int32_t count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count < 0 ? 0 : count));
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);  // 37 is odd: every value comes round
    }
    return bytes;
}

void emptyQueue() {
    int64_t atMs = 0;
    while (tavroline_backlogBytes() > 0) {
        playPosition = queuedSamples;
        tavroline_playBacklog(atMs);
        atMs += kBacklogGapMs;
    }
    queuedSamples = 0;
    playPosition = 0;
}
