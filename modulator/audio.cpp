// Audio output: the device plays the sample buffer and feeds the scope ring.

#include "modulator.h"

#include <SDL.h>

#include <cstdlib>

#include "console.h"

namespace {

// How much sound a PulseAudio server holds ahead of playback, in ms: enough
// for a busy machine, a small part of even a 1-byte transmission's 69 ms.
constexpr const char* kPulseLatencyMs = "50";

// Blocks the device is to have taken before AudioStart returns, and the most
// it waits for them, in ms. A new stream's first cycles can go unheard on a
// PipeWire server: SDL 2.32's pipewire driver on PipeWire 1.4 drops one cycle,
// now and then three (11 to 32 ms), and pipewire-pulse, on a busy machine,
// one of the 50 ms that SDL's pulseaudio driver writes at once when the
// stream opens. The command-line mode queues at once, so its lead-in would
// start in them. Five blocks (87 ms) are that first write and two blocks
// more, taken only once the stream plays.
constexpr int kStartBlocks = 5;
constexpr int kStartWaitMs = 300;

// Blocks AudioCallback has filled since the device opened, up to
// kStartBlocks; under the audio lock.
int32_t blocksFilled = 0;

}  // namespace

int8_t scopeRing[kScopeEntries];
int32_t scopeWritePos = 0;
int32_t scopeStartPos = 0;

void AudioStart() {
    ConsoleLog("AudioSpec...\n");
    SDL_AudioSpec desired = {};
    desired.freq = kSampleRateHz;
    desired.format = AUDIO_S16LSB;
    desired.channels = 1;
    desired.samples = kBlockSamples;
    desired.callback = AudioCallback;
    desired.userdata = nullptr;
    ConsoleLog("AudioSpecs (desired): %i Hz, %i BitMode, %i Channels, %i Samples\n", desired.freq,
               static_cast<int>(desired.format), static_cast<int>(desired.channels),
               static_cast<int>(desired.samples));

    ConsoleLog("OpenAudio...\n");
    // Through a PulseAudio server (PipeWire's too) SDL asks for a buffer of
    // one block or less: 9 ms on sdl12-compat, 18 ms on classic SDL. A busy
    // machine then lets it run dry in mid-transmission, and a dropout of a
    // few ms loses a byte. libpulse reads this variable when the stream is
    // made, so it holds for every PulseAudio client of the process; a
    // user's own value wins.
    setenv("PULSE_LATENCY_MSEC", kPulseLatencyMs, 0);
    SDL_AudioSpec obtained = {};
    if (SDL_OpenAudio(&desired, &obtained) != 0) {
        ConsoleLog("SDL_OpenAudio failed: %s\n", SDL_GetError());
        return;
    }
    ConsoleLog("AudioSpecs (obtained): %i Hz, %i BitMode, %i Channels, %i Samples\n", obtained.freq,
               static_cast<int>(obtained.format), static_cast<int>(obtained.channels),
               static_cast<int>(obtained.samples));

    ConsoleLog("Play...\n");
    SDL_LockAudio();
    blocksFilled = 0;
    SDL_UnlockAudio();
    SDL_PauseAudio(0);
    for (int ms = 0; ms < kStartWaitMs; ++ms) {
        SDL_LockAudio();
        const bool started = blocksFilled >= kStartBlocks;
        SDL_UnlockAudio();
        if (started) {
            break;
        }
        SDL_Delay(1);
    }
}

void tavroline_fillAudio(int16_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        out[i] = playPosition < queuedSamples ? sampleBuffer[playPosition++] : 0;
    }
}

void AudioCallback(void* /*userData*/, uint8_t* stream, int32_t lengthBytes) {
    SDL_LockAudio();
    int16_t* samples = reinterpret_cast<int16_t*>(stream);
    const int32_t count = lengthBytes >> 1;
    tavroline_fillAudio(samples, count);
    scopeStartPos = scopeWritePos;
    for (int32_t i = 0; i < count; ++i) {
        scopeRing[scopeWritePos] = static_cast<int8_t>(samples[i] >> 8);
        scopeWritePos = (scopeWritePos + 1) % kScopeEntries;
    }
    if (blocksFilled < kStartBlocks) {
        ++blocksFilled;
    }
    SDL_UnlockAudio();
}

bool tavroline_isPlaying() {
    SDL_LockAudio();
    const bool playing = playPosition < queuedSamples;
    SDL_UnlockAudio();
    return playing;
}

void AudioStop() { SDL_CloseAudio(); }
