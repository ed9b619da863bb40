// Playback: blocks fed through AudioCallback the way SDL's audio thread asks
// for them (no device needed; the audio lock is harmless without one), the
// scope ring they leave behind, and pausing a real device mid-transmission.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "modulator.h"
#include "modulator_fixture.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr int kBlockBytes = 2 * kBlockSamples;  // what SDL asks for per call

void queueQuietly(const std::vector<uint8_t>& bytes) {
    CaptureStderr();
    tavroline_queueData(bytes.data(), static_cast<int32_t>(bytes.size()));
    GetCapturedStderr();
}

// Ring entry x as the trace reads it: counted from scopeStartPos.
int8_t ringFromStart(int x) { return scopeRing[(scopeStartPos + x) % kScopeEntries]; }

class Playback : public FreshModulator {
protected:
    void SetUp() override {
        FreshModulator::SetUp();
        scopeWritePos = 0;
        scopeStartPos = 0;
        std::memset(scopeRing, 0, sizeof scopeRing);
    }

    // One block through the callback, into memory that held other bytes.
    static std::vector<int16_t> block(int lengthBytes = kBlockBytes) {
        std::vector<uint8_t> stream(static_cast<size_t>(lengthBytes), 0xA5);
        AudioCallback(nullptr, stream.data(), lengthBytes);
        std::vector<int16_t> samples(static_cast<size_t>(lengthBytes / 2));
        std::memcpy(samples.data(), stream.data(), samples.size() * sizeof(int16_t));
        return samples;
    }
};

TEST_F(Playback, FourBlocksCarryA2040SampleTransmissionThenSilence) {
    queueQuietly({'h', 'i', '\n'});
    ASSERT_EQ(2040, queuedSamples);
    const std::vector<int16_t> queued(sampleBuffer, sampleBuffer + 2040);

    std::vector<int16_t> played;
    for (int k = 1; k <= 4; ++k) {
        const std::vector<int16_t> b = block();
        played.insert(played.end(), b.begin(), b.end());
        EXPECT_EQ(k < 4, tavroline_isPlaying()) << "after block " << k;
    }
    ASSERT_EQ(4u * kBlockSamples, played.size());
    EXPECT_TRUE(std::equal(queued.begin(), queued.end(), played.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + 2040, played.end(), [](int16_t s) { return s == 0; }))
        << "the fourth block ends in 8 samples of 0";
    EXPECT_EQ(2040, playPosition);

    // A finished transmission plays silence and stays finished.
    const std::vector<int16_t> after = block();
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(2040, playPosition);
}

TEST_F(Playback, NothingQueuedGivesSilenceAndAZeroRing) {
    std::memset(scopeRing, 0x33, sizeof scopeRing);
    const std::vector<int16_t> b = block();
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](int16_t s) { return s == 0; }));
    EXPECT_TRUE(std::all_of(std::begin(scopeRing), std::end(scopeRing), [](int8_t e) { return e == 0; }));
    EXPECT_EQ(0, playPosition);
    EXPECT_FALSE(tavroline_isPlaying());
}

TEST_F(Playback, RingPositionsAfterEachBlock) {
    queueQuietly(std::vector<uint8_t>(40, 0x55));
    for (int k = 1; k <= 11; ++k) {
        block();
        EXPECT_EQ(192 * (k - 1) % kScopeEntries, scopeStartPos) << "block " << k;
        EXPECT_EQ(192 * k % kScopeEntries, scopeWritePos) << "block " << k;
    }
}

// Read from scopeStartPos, the ring holds samples 320..511 of the last block
// at x = 0..191 and samples 192..319 at x = 192..319, whichever entry the
// block started at. The samples are a ramp so a misplaced one shows.
TEST_F(Playback, RingFromStartHoldsTheLastBlocksNewestSamples) {
    constexpr int kBlocks = 5;  // starts at 0, 192, 64, 256, 128
    for (int i = 0; i < kBlocks * kBlockSamples; ++i) {
        sampleBuffer[i] = static_cast<int16_t>((i % kBlockSamples) * 128 - 32768 + i / kBlockSamples);
    }
    queuedSamples = kBlocks * kBlockSamples;
    for (int k = 0; k < kBlocks; ++k) {
        const std::vector<int16_t> b = block();
        for (int x = 0; x < kScopeEntries; ++x) {
            const int sample = x < 192 ? 320 + x : x;
            EXPECT_EQ(static_cast<int8_t>(b[sample] >> 8), ringFromStart(x)) << "block " << k << ", x " << x;
        }
    }
}

// Each entry is the sample shifted right arithmetically by 8: negative
// values round towards minus infinity, not towards 0.
TEST_F(Playback, RingEntryIsTheHighByteOfEachSample) {
    const struct {
        int16_t sample;
        int8_t entry;
    } cases[] = {
        {32766, 127}, {-32766, -128}, {28377, 110}, {-28377, -111}, {0, 0},
        {255, 0},     {256, 1},       {-1, -1},     {-256, -1},     {-257, -2},
    };
    constexpr int n = sizeof cases / sizeof cases[0];
    for (int i = 0; i < n; ++i) {
        sampleBuffer[i] = cases[i].sample;
    }
    queuedSamples = n;
    // A block of fewer than 320 samples lands in order from scopeStartPos.
    block(2 * n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(cases[i].entry, ringFromStart(i)) << "sample " << cases[i].sample;
    }
}

TEST_F(Playback, NewTransmissionReplacesThePlayingOneAndItsTailIsNeverPlayed) {
    queueQuietly(std::vector<uint8_t>(10, 0x00));  // 3720 samples
    block();
    block();
    ASSERT_TRUE(tavroline_isPlaying());

    queueQuietly({'A'});  // 1560 samples; the old ones after them stay in the buffer
    EXPECT_EQ(0, playPosition);
    EXPECT_EQ(1560, queuedSamples);
    const std::vector<int16_t> queued(sampleBuffer, sampleBuffer + 1560);

    std::vector<int16_t> played;
    for (int k = 0; k < 4; ++k) {
        const std::vector<int16_t> b = block();
        played.insert(played.end(), b.begin(), b.end());
    }
    EXPECT_TRUE(std::equal(queued.begin(), queued.end(), played.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + 1560, played.end(), [](int16_t s) { return s == 0; }))
        << "the old transmission's tail was played";
    EXPECT_FALSE(tavroline_isPlaying());
}

// A real device: SDL's disk driver runs AudioCallback on its own thread at
// the device's pace and writes every block it produced to a file.
class Device : public Playback {
protected:
    void SetUp() override {
        Playback::SetUp();
        capture = testing::TempDir() + "tavroline-pause-" + std::to_string(getpid()) + ".raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "17", 1);
        ASSERT_EQ(0, SDL_Init(SDL_INIT_AUDIO | SDL_INIT_NOPARACHUTE)) << SDL_GetError();
        CaptureStderr();
        const bool opened = AudioStart();
        const std::string said = GetCapturedStderr();
        ASSERT_TRUE(opened) << said;
        ASSERT_EQ(SDL_AUDIO_PLAYING, SDL_GetAudioStatus()) << SDL_GetError();
    }
    void TearDown() override {
        AudioStop();
        SDL_Quit();
        std::remove(capture.c_str());
        Playback::TearDown();
    }

    static int32_t position() {
        SDL_LockAudio();
        const int32_t p = playPosition;
        SDL_UnlockAudio();
        return p;
    }
    // Polls until the condition holds; false if it has not after 10 s.
    template <typename Condition>
    static bool waitFor(Condition condition) {
        for (int ms = 0; ms < 10000; ++ms) {
            if (condition()) {
                return true;
            }
            SDL_Delay(1);
        }
        return false;
    }

    std::string capture;
};

struct Snapshot {
    int32_t playPosition, queuedSamples, scopeWritePos, scopeStartPos;
    std::vector<int8_t> ring;
    bool operator==(const Snapshot& o) const {
        return playPosition == o.playPosition && queuedSamples == o.queuedSamples && scopeWritePos == o.scopeWritePos &&
               scopeStartPos == o.scopeStartPos && ring == o.ring;
    }
};

Snapshot snapshot() {
    SDL_LockAudio();
    Snapshot s{playPosition, queuedSamples, scopeWritePos, scopeStartPos,
               std::vector<int8_t>(std::begin(scopeRing), std::end(scopeRing))};
    SDL_UnlockAudio();
    return s;
}

TEST_F(Device, PauseHoldsEverythingAndResumeContinuesWithTheNextSample) {
    queueQuietly(std::vector<uint8_t>(20, 0x5C));  // 6120 samples, 12 blocks
    const int32_t total = queuedSamples;
    const std::vector<int16_t> queued(sampleBuffer, sampleBuffer + total);
    ASSERT_TRUE(waitFor([] { return position() >= 2 * kBlockSamples; }));

    SDL_PauseAudio(1);
    SDL_Delay(60);  // a block already under way finishes
    const Snapshot paused = snapshot();
    ASSERT_LT(paused.playPosition, total) << "the transmission ended before the pause";
    SDL_Delay(120);  // about seven blocks' time
    EXPECT_TRUE(paused == snapshot()) << "something moved while paused";
    EXPECT_TRUE(tavroline_isPlaying());

    SDL_PauseAudio(0);
    ASSERT_TRUE(waitFor([] { return !tavroline_isPlaying(); }));
    SDL_Delay(60);  // a few blocks of silence after it
    AudioStop();

    // sdl12-compat (1.2.50 and later) hands the blocks to SDL 2, whose disk
    // device writes them resampled to 44100 Hz stereo: not the samples
    // themselves. The end-to-end tests decode its captures instead.
    const SDL_version* linked = SDL_Linked_Version();
    if (SDL_VERSIONNUM(linked->major, linked->minor, linked->patch) >= SDL_VERSIONNUM(1, 2, 50)) {
        GTEST_SKIP() << "sdl12-compat " << int(linked->major) << "." << int(linked->minor) << "." << int(linked->patch)
                     << ": the disk device's file is resampled";
    }

    // Every block the device played: silence while idle or paused, the
    // transmission otherwise. Without the silent blocks it is the
    // transmission once, in order, then the rest of its last block.
    FILE* f = std::fopen(capture.c_str(), "rb");
    ASSERT_NE(nullptr, f) << capture;
    std::vector<int16_t> sound;
    std::vector<int16_t> b(kBlockSamples);
    int silentBlocks = 0;
    while (std::fread(b.data(), sizeof(int16_t), b.size(), f) == b.size()) {
        if (std::all_of(b.begin(), b.end(), [](int16_t s) { return s == 0; })) {
            ++silentBlocks;
        } else {
            sound.insert(sound.end(), b.begin(), b.end());
        }
    }
    std::fclose(f);
    EXPECT_GE(silentBlocks, 3) << "the pause played no silence";
    ASSERT_EQ((total + kBlockSamples - 1) / kBlockSamples * kBlockSamples, static_cast<int32_t>(sound.size()));
    EXPECT_TRUE(std::equal(queued.begin(), queued.end(), sound.begin()));
    EXPECT_TRUE(std::all_of(sound.begin() + total, sound.end(), [](int16_t s) { return s == 0; }));
}

// A new stream's first cycles can go unheard on a sound server, so what the
// command-line mode queues right after AudioStart has five blocks of silence
// before it on the device.
TEST_F(Device, WhatIsQueuedAtOnceFollowsFiveBlocksOfSilence) {
    queueQuietly({'h', 'i', '\n'});  // 2040 samples
    ASSERT_TRUE(waitFor([] { return !tavroline_isPlaying(); }));
    SDL_Delay(60);
    AudioStop();

    FILE* f = std::fopen(capture.c_str(), "rb");
    ASSERT_NE(nullptr, f) << capture;
    std::vector<int16_t> b(kBlockSamples);
    int leadingSilentBlocks = 0;
    bool sound = false;
    while (!sound && std::fread(b.data(), sizeof(int16_t), b.size(), f) == b.size()) {
        sound = std::any_of(b.begin(), b.end(), [](int16_t s) { return s != 0; });
        leadingSilentBlocks += sound ? 0 : 1;
    }
    std::fclose(f);
    ASSERT_TRUE(sound) << "the transmission never reached the device";
    EXPECT_GE(leadingSilentBlocks, 5);
}

}  // namespace
