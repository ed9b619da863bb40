// The audio thread for real: SDL's dummy driver runs AudioCallback on its own
// thread while this (main) thread queues, asks and draws, as the program does.
// Built with -fsanitize=thread this is where a missing lock shows up.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modulator.h"
#include "reference.h"
#include "ui.h"

namespace {

// Reads the playback counters the way the audio thread sees them.
void expectCountersValid() {
    SDL_LockAudio();
    const int32_t position = playPosition;
    const int32_t queued = queuedSamples;
    SDL_UnlockAudio();
    EXPECT_LE(0, position);
    EXPECT_LE(position, queued);
    EXPECT_LE(queued, kBufferSamples);
}

class AudioThread : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The dummy audio driver runs the callback on a thread at real-time pace.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(0, SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE)) << SDL_GetError();
        tavroline_init();
        screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, 0, 0);
        ASSERT_NE(nullptr, screen) << SDL_GetError();
        AudioStart();
        ASSERT_EQ(SDL_AUDIO_PLAYING, SDL_GetAudioStatus()) << "the dummy device did not start";
    }
    static void TearDownTestSuite() {
        AudioStop();
        tavroline_stop();
        SDL_Quit();
    }
};

// Everything a transmission goes through is touched from both threads at
// once: each count of bytes from nothing to past the buffer, queued over a
// transmission that is still playing, while frames copy the scope ring.
TEST_F(AudioThread, QueueingAskingAndDrawingWhileTheCallbackPlays) {
    const std::vector<uint8_t> walking = walkingBytes(kMaxBytes + 64);
    const uint8_t* bytes = walking.data();
    const int32_t counts[] = {0, 1, 3, 256, kMaxBytes, kMaxBytes + 40, -5, 17};
    const Uint32 start = SDL_GetTicks();
    for (int round = 0; SDL_GetTicks() - start < 1500 || round < 40; ++round) {
        const int32_t count = counts[round % (sizeof counts / sizeof counts[0])];
        tavroline_queueData(bytes, count);
        // A long one is cut short by the next; a short one (under 0.2 s) is
        // drawn until the callback has played it out.
        const bool playOut = count <= 3;
        const Uint32 queuedAt = SDL_GetTicks();
        for (int frame = 0; frame < 3 || (playOut && tavroline_isPlaying()); ++frame) {
            expectCountersValid();
            DrawScreen();
            SDL_Delay(5);
            if (SDL_GetTicks() - queuedAt > 3000) {
                break;
            }
        }
        if (playOut) {
            EXPECT_FALSE(tavroline_isPlaying()) << "a transmission of " << count << " bytes never ended";
        }
    }
}

// A pause from the main thread stops the advance and a resume goes on from
// the same sample, while the callback may be halfway through a block.
TEST_F(AudioThread, PauseAndResumeWhilePlaying) {
    static const uint8_t bytes[kMaxBytes] = {};
    for (int round = 0; round < 20; ++round) {
        tavroline_queueData(bytes, kMaxBytes);
        SDL_Delay(10);
        SDL_PauseAudio(1);
        SDL_LockAudio();  // waits out a callback that is running
        const int32_t pausedAt = playPosition;
        SDL_UnlockAudio();
        SDL_Delay(30);
        SDL_LockAudio();
        EXPECT_EQ(pausedAt, playPosition);
        SDL_UnlockAudio();
        expectCountersValid();
        DrawScreen();
        SDL_PauseAudio(0);
    }
    // Once resumed, playback does come to its end.
    tavroline_queueData(bytes, 0);
    const Uint32 start = SDL_GetTicks();
    while (tavroline_isPlaying() && SDL_GetTicks() - start < 5000) {
        SDL_Delay(5);
    }
    EXPECT_FALSE(tavroline_isPlaying());
    expectCountersValid();
}

}  // namespace
