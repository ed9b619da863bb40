// The queue mode's waiting bytes: what is handed over plays whole, in order,
// each transmission after the last has gone to the device, and the queue
// never holds more than its fixed room.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modulator.h"
#include "modulator_fixture.h"
#include "reference.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class Queue : public FreshModulator {
protected:
    void SetUp() override {
        FreshModulator::SetUp();
        drain();
    }
    void TearDown() override {
        drain();
        FreshModulator::TearDown();
    }

    static void drain() {
        CaptureStderr();
        emptyQueue();
        GetCapturedStderr();
    }

    // The samples of one transmission of `bytes`, as the encoder writes them.
    static std::vector<int16_t> encoded(const std::vector<uint8_t>& bytes) {
        CaptureStderr();
        tavroline_queueData(bytes.data(), static_cast<int32_t>(bytes.size()));
        GetCapturedStderr();
        std::vector<int16_t> samples(sampleBuffer, sampleBuffer + queuedSamples);
        queuedSamples = 0;
        playPosition = 0;
        return samples;
    }

    // The main loop's step at `atMs` and what it logged.
    static std::string stepAt(int64_t atMs) {
        CaptureStderr();
        tavroline_playBacklog(atMs);
        return GetCapturedStderr();
    }

    // Steps once the gap has passed: a step that notes the end, one after.
    static std::string step() {
        std::string logged = stepAt(clockMs);
        clockMs += kBacklogGapMs;
        logged += stepAt(clockMs);
        return logged;
    }

    static int64_t clockMs;

    // Everything the device takes until the transmission has played.
    static std::vector<int16_t> playOut() {
        std::vector<int16_t> played;
        while (tavroline_isPlaying()) {
            int16_t block[kBlockSamples];
            tavroline_fillAudio(block, kBlockSamples);
            played.insert(played.end(), block, block + kBlockSamples);
        }
        return played;
    }
};

int64_t Queue::clockMs = 1000;

std::vector<uint8_t> bytesFrom(uint8_t first, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i * 7);
    }
    return bytes;
}

TEST_F(Queue, WhatComesWhileOnePlaysIsJoinedIntoTheNextNoneReplaced) {
    const std::vector<uint8_t> first = bytesFrom(1, 3), second = bytesFrom(50, 2), third = bytesFrom(90, 4);
    std::vector<uint8_t> joined(second);
    joined.insert(joined.end(), third.begin(), third.end());
    const std::vector<int16_t> firstSamples = encoded(first), joinedSamples = encoded(joined);

    EXPECT_EQ("", step()) << "nothing waits, nothing starts";
    ASSERT_TRUE(tavroline_addToBacklog(first.data(), 3));
    EXPECT_EQ("tavroline_queueData()...\nQueued 2040 samples\n", step());
    EXPECT_EQ(0, tavroline_backlogBytes());

    int16_t block[kBlockSamples];
    tavroline_fillAudio(block, kBlockSamples);
    ASSERT_TRUE(tavroline_addToBacklog(second.data(), 2));
    ASSERT_TRUE(tavroline_addToBacklog(third.data(), 4));
    EXPECT_EQ("", step()) << "started while the first still plays";
    EXPECT_EQ(6, tavroline_backlogBytes());

    std::vector<int16_t> played(block, block + kBlockSamples);
    const std::vector<int16_t> rest = playOut();
    played.insert(played.end(), rest.begin(), rest.end());
    EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + 2040), firstSamples);

    EXPECT_EQ("tavroline_queueData()...\nQueued 2760 samples\n", step());
    EXPECT_EQ(std::vector<int16_t>(sampleBuffer, sampleBuffer + queuedSamples), joinedSamples);
    EXPECT_EQ(0, tavroline_backlogBytes());
}

TEST_F(Queue, RoomForTheReceiverIsOneTransmissionAndTheQueueNeverOverflows) {
    const std::vector<uint8_t> bytes = bytesFrom(3, kBacklogBytes + 1);
    const struct {
        int32_t add;
        bool taken;
        int32_t waiting;  // after it
        int32_t room;
    } steps[] = {
        {0, true, 0, kMaxBytes},
        {100, true, 100, kMaxBytes - 100},
        {kMaxBytes - 100, true, kMaxBytes, 0},
        {kBacklogBytes - kMaxBytes + 1, false, kMaxBytes, 0},
        {kBacklogBytes - kMaxBytes, true, kBacklogBytes, 0},
        {1, false, kBacklogBytes, 0},
        {-1, false, kBacklogBytes, 0},
    };
    int32_t offset = 0;
    for (const auto& s : steps) {
        const int32_t add = s.add > 0 ? s.add : 0;
        EXPECT_EQ(s.taken, tavroline_addToBacklog(bytes.data() + offset, s.add)) << "adding " << s.add;
        EXPECT_EQ(s.waiting, tavroline_backlogBytes()) << "after adding " << s.add;
        EXPECT_EQ(s.room, tavroline_backlogRoom()) << "after adding " << s.add;
        if (s.taken) {
            offset += add;
        }
    }

    // Each transmission the longest there is, taken from the front in order.
    const std::vector<uint8_t> taken(bytes.begin(), bytes.begin() + kBacklogBytes);
    const int32_t lengths[] = {kMaxBytes, kBacklogBytes - kMaxBytes};
    int32_t from = 0;
    for (const int32_t length : lengths) {
        const std::vector<uint8_t> expected(taken.begin() + from, taken.begin() + from + length);
        const std::vector<int16_t> samples = encoded(expected);
        EXPECT_EQ("tavroline_queueData()...\nQueued " + std::to_string(transmissionSamples(length)) + " samples\n",
                  step());
        EXPECT_EQ(std::vector<int16_t>(sampleBuffer, sampleBuffer + queuedSamples), samples)
            << "the transmission of bytes " << from << " to " << from + length;
        from += length;
        EXPECT_EQ(kBacklogBytes - from, tavroline_backlogBytes());
        playPosition = queuedSamples;
    }
    EXPECT_EQ(kMaxBytes, tavroline_backlogRoom());
}

// An end a step noted counts for the transmission that was playing then: one
// that starts after it (queued directly, as outside the queue mode) has an
// end of its own, and the gap runs from the first step that finds that one.
TEST_F(Queue, AStepThatFindsATransmissionPlayingForgetsTheEndItNotedBefore) {
    const uint8_t byte = 'y';
    EXPECT_EQ("", stepAt(7000)) << "nothing waits: the end is only noted";
    CaptureStderr();
    tavroline_queueData(&byte, 1);
    GetCapturedStderr();
    EXPECT_EQ("", stepAt(7005)) << "playing";
    ASSERT_TRUE(tavroline_addToBacklog(&byte, 1));
    playPosition = queuedSamples;
    EXPECT_EQ("", stepAt(7100)) << "the gap after 7000 is long past, but this end is new";
    EXPECT_EQ("", stepAt(7100 + kBacklogGapMs - 1));
    EXPECT_EQ("tavroline_queueData()...\nQueued 1560 samples\n", stepAt(7100 + kBacklogGapMs));
    playPosition = queuedSamples;
}

// The room the queue states (1024 bytes in all, as docs/behaviour.md says:
// a transmission's 517 beyond the one playing and a typed line beside them),
// counted in bytes handed over, not in the constant the other tests use.
TEST_F(Queue, HoldsItsStated1024BytesAndNotOneMore) {
    const std::vector<uint8_t> bytes = bytesFrom(5, 1025);
    EXPECT_EQ(517, tavroline_backlogRoom());
    EXPECT_TRUE(tavroline_addToBacklog(bytes.data(), 1024));
    EXPECT_EQ(1024, tavroline_backlogBytes());
    EXPECT_FALSE(tavroline_addToBacklog(bytes.data() + 1024, 1));
    EXPECT_EQ(1024, tavroline_backlogBytes());
}

// The next transmission waits until the silence after the last has lasted
// kBacklogGapMs, counted from the first step that found it ended; a step
// that finds it still playing starts the count again. The clock's ms do not
// fit 32 bits after 49 days of uptime.
TEST_F(Queue, TheNextStartsOnlyAfterTheGapFromTheFirstStepThatFoundTheLastEnded) {
    const uint8_t byte = 'x';
    const int64_t wide = (int64_t{1} << 32) + 5;
    const struct {
        const char* what;
        int64_t endedMs;    // the first step that finds nothing playing
        int64_t startedMs;  // the first step that starts the next
    } cases[] = {
        {"at 5000", 5000, 5000 + kBacklogGapMs},
        {"past 32 bits of ms", wide, wide + kBacklogGapMs},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(tavroline_addToBacklog(&byte, 1));
        EXPECT_EQ("tavroline_queueData()...\nQueued 1560 samples\n", step()) << c.what;
        ASSERT_TRUE(tavroline_addToBacklog(&byte, 1));
        EXPECT_EQ("", stepAt(c.endedMs - 1)) << c.what << ": still playing";
        playPosition = queuedSamples;
        EXPECT_EQ("", stepAt(c.endedMs)) << c.what;
        EXPECT_EQ("", stepAt(c.startedMs - 1)) << c.what;
        EXPECT_EQ("tavroline_queueData()...\nQueued 1560 samples\n", stepAt(c.startedMs)) << c.what;
        EXPECT_EQ(0, tavroline_backlogBytes()) << c.what;
        playPosition = queuedSamples;
    }
}

}  // namespace
