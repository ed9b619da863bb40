#include "baseline.h"

#include <SDL.h>

#include <cstdio>

#include "modulator.h"

void baselineQueueData(const uint8_t* data, int32_t count) {
    std::fputs("tavroline_queueData()...\n", stderr);
    int32_t sent = count < 0 ? 0 : count;
    if (sent > kMaxBytes) {
        sent = kMaxBytes;
    }

    SDL_LockAudio();
    queuedSamples = 0;
    playPosition = 0;
    SDL_UnlockAudio();

    int16_t* out = tavroline_queueTone(sampleBuffer, kMarkHz, kPreambleSamples);
    for (int32_t i = 0; i < sent; ++i) {
        unsigned w = (static_cast<unsigned>(data[i]) << 1) | 0x200u;
        for (int cell = 0; cell < kFrameCells; ++cell, w >>= 1) {
            out = tavroline_queueTone(out, (w & 1u) ? kMarkHz : kSpaceHz, kCellSamples);
        }
    }
    out = tavroline_queueTone(out, kMarkHz, kPostambleSamples);

    SDL_LockAudio();
    queuedSamples = static_cast<int32_t>(out - sampleBuffer);
    SDL_UnlockAudio();
    std::fprintf(stderr, "Queued %d samples\n", static_cast<int>(queuedSamples));
}
