/*
 * Clamps the byte count, then fills the shared sampleBuffer through referenceTransmission and
 * publishes its length in queuedSamples.
 */
#include "baseline.h"

#include <SDL.h>

#include <cstdio>

#include "modulator.h"
#include "reference.h"

void baselineQueueData(const uint8_t* data, int32_t count) {
    std::fputs("tavroline_queueData()...\n", stderr);
    int32_t sent = count < 0 ? 0 : count;
    if (sent > kMaxBytes) {
        sent = kMaxBytes;
    }

    // With both counters at 0 the audio callback yields silence, so it cannot read sampleBuffer
    // half written.
    SDL_LockAudio();
    queuedSamples = 0;
    playPosition = 0;
    SDL_UnlockAudio();

    const int16_t* out = referenceTransmission(data, sent, sampleBuffer);

    SDL_LockAudio();
    queuedSamples = static_cast<int32_t>(out - sampleBuffer);
    SDL_UnlockAudio();
    std::fprintf(stderr, "Queued %d samples\n", static_cast<int>(queuedSamples));
}
