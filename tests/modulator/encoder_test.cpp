// The FSK signal as a receiver sees it: exact sample values, the tone of
// every bit cell, transmission lengths (including the ones that do not fit),
// the modulator's messages, and bit-identity with computing each tone run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "modulator.h"
#include "modulator_fixture.h"
#include "reference.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::string queueCapturing(const uint8_t* data, int32_t count) {
    CaptureStderr();
    tavroline_queueData(data, count);
    return GetCapturedStderr();
}

std::vector<int16_t> tone(int32_t frequencyHz, int32_t count) {
    std::vector<int16_t> samples(static_cast<size_t>(count));
    tavroline_queueTone(samples.data(), frequencyHz, count);
    return samples;
}

// A transmission assembled the slow way: every tone run computed on its own.
std::vector<int16_t> slowTransmission(const uint8_t* data, int32_t count) {
    std::vector<int16_t> samples(static_cast<size_t>(transmissionSamples(count)));
    referenceTransmission(data, count, samples.data());
    return samples;
}

// Index of the first sample where the buffer differs from `expected`, or -1.
long firstMismatch(const int16_t* actual, const std::vector<int16_t>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        if (actual[i] != expected[i]) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// M or S for each 24-sample cell of a frame, ? for a cell that is neither.
std::string cellTones(const int16_t* frame) {
    const std::vector<int16_t> mark = tone(kMarkHz, kCellSamples);
    const std::vector<int16_t> space = tone(kSpaceHz, kCellSamples);
    std::string tones;
    for (int cell = 0; cell < kFrameCells; ++cell) {
        const int16_t* c = frame + cell * kCellSamples;
        if (std::equal(mark.begin(), mark.end(), c)) {
            tones += 'M';
        } else if (std::equal(space.begin(), space.end(), c)) {
            tones += 'S';
        } else {
            tones += '?';
        }
    }
    return tones;
}

using Encoder = FreshModulator;

TEST_F(Encoder, MarkCellIsFourSamplePeriodsWithPeaksOf32766) {
    const uint8_t byte = 0xFF;
    queueCapturing(&byte, 1);
    const int16_t period[4] = {0, 32766, 0, -32766};
    // The first cell of the lead-in and the stop bit of the frame.
    for (const int first : {0, kPreambleSamples + 9 * kCellSamples}) {
        for (int i = 0; i < kCellSamples; ++i) {
            EXPECT_EQ(period[i % 4], sampleBuffer[first + i]) << "cell at " << first << ", sample " << i;
        }
    }
}

TEST_F(Encoder, SpaceCellStartsWithItsExactPeriodAndLaterHolds28376) {
    const uint8_t byte = 0x00;
    queueCapturing(&byte, 1);
    const int16_t* start = sampleBuffer + kPreambleSamples;  // the start bit
    const int16_t firstPeriod[6] = {0, 28377, 28377, 0, -28377, -28377};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(firstPeriod[i], start[i]) << i;
    }
    bool later28376 = false;
    for (int i = 6; i < kCellSamples; ++i) {
        later28376 = later28376 || start[i] == 28376 || start[i] == -28376;
    }
    EXPECT_TRUE(later28376);
}

TEST_F(Encoder, LeadInEndsWithTheAccumulatedPhaseError) {
    queueCapturing(nullptr, 0);
    const int16_t last[8] = {-13, 32766, 13, -32766, -12, 32766, 12, -32766};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(last[i], sampleBuffer[kPreambleSamples - 8 + i]) << i;
    }
}

// Lead-in and tail are single runs whose zero crossings drift; every cell of
// a frame is a run of its own and starts again at phase 0, as does the tail.
TEST_F(Encoder, EveryFrameCellAndTheTailStartAtExactlyZero) {
    const std::vector<uint8_t> bytes = walkingBytes(40);
    queueCapturing(bytes.data(), 40);
    ASSERT_EQ(transmissionSamples(40), queuedSamples);
    EXPECT_NE(0, sampleBuffer[kPreambleSamples - 8]);
    for (int32_t i = kPreambleSamples; i <= queuedSamples - kPostambleSamples; i += kCellSamples) {
        EXPECT_EQ(0, sampleBuffer[i]) << "cell starting at sample " << i;
    }
}

TEST_F(Encoder, FramesAreStartBitDataLsbFirstAndStopBit) {
    const struct {
        uint8_t byte;
        const char* tones;  // cells 0-9
    } cases[] = {
        {0x00, "SSSSSSSSSM"},
        {0xFF, "SMMMMMMMMM"},
        {0x41, "SMSSSSSMSM"},
        {0x80, "SSSSSSSSMM"},
    };
    for (const auto& c : cases) {
        queueCapturing(&c.byte, 1);
        EXPECT_EQ(c.tones, cellTones(sampleBuffer + kPreambleSamples)) << "byte " << int{c.byte};
    }
    // Frames follow one another with no gap.
    const uint8_t two[2] = {0x41, 0x80};
    queueCapturing(two, 2);
    EXPECT_EQ("SMSSSSSMSM", cellTones(sampleBuffer + kPreambleSamples));
    EXPECT_EQ("SSSSSSSSMM", cellTones(sampleBuffer + kPreambleSamples + kFrameSamples));
}

TEST_F(Encoder, LengthsMessagesAndTheBytesThatDoNotFit) {
    const struct {
        int32_t count;
        int32_t samples;
        int32_t leftOut;  // bytes beyond the buffer; 0 when all fit
    } cases[] = {
        {0, 1320, 0},     {1, 1560, 0},      {3, 2040, 0},  {256, 62760, 0}, {517, 125400, 0},
        {518, 125400, 1}, {600, 125400, 83}, {-1, 1320, 0}, {-600, 1320, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const std::vector<uint8_t> bytes = walkingBytes(c.count);
        playPosition = 7;
        const std::string log = queueCapturing(bytes.data(), c.count);
        EXPECT_EQ(c.samples, queuedSamples);
        EXPECT_EQ(0, playPosition);

        const std::string first = "tavroline_queueData()...\n";
        const std::string last = "Queued " + std::to_string(c.samples) + " samples\n";
        if (c.leftOut == 0) {
            EXPECT_EQ(first + last, log);
            continue;
        }
        ASSERT_GE(log.size(), first.size() + last.size());
        EXPECT_EQ(first, log.substr(0, first.size()));
        EXPECT_EQ(last, log.substr(log.size() - last.size()));
        const std::string middle = log.substr(first.size(), log.size() - first.size() - last.size());
        EXPECT_EQ(1, std::count(middle.begin(), middle.end(), '\n')) << middle;
        EXPECT_EQ('\n', middle.back()) << middle;
        EXPECT_TRUE(std::regex_search(middle, std::regex("\\b" + std::to_string(c.leftOut) + "\\b")))
            << "does not say how many bytes were left out: " << middle;
    }
}

TEST(EncoderLifecycle, MessagesOfInitAndStopAndAStopWithoutBuffer) {
    CaptureStderr();
    tavroline_init();
    EXPECT_EQ("Reserved 125520 samples of audio buffer.\n", GetCapturedStderr());
    ASSERT_NE(nullptr, sampleBuffer);
    for (int round = 0; round < 2; ++round) {
        CaptureStderr();
        tavroline_stop();
        EXPECT_EQ("tavroline_stop()...OK\n", GetCapturedStderr()) << "stop " << round + 1;
        EXPECT_EQ(nullptr, sampleBuffer);
    }
}

// The encoder writes into a buffer of the real size followed by a guard, so
// a write past the end shows without a sanitizer too.
class BitIdentity : public Encoder {
protected:
    static constexpr int kGuard = 4096;
    static constexpr int16_t kGuardValue = 0x7A5A;

    void SetUp() override {
        Encoder::SetUp();
        owned = sampleBuffer;
        guarded.assign(kBufferSamples + kGuard, kGuardValue);
        sampleBuffer = guarded.data();
    }
    void TearDown() override {
        sampleBuffer = owned;
        Encoder::TearDown();
    }
    bool guardIntact() const {
        return std::all_of(guarded.begin() + kBufferSamples, guarded.end(), [](int16_t s) { return s == kGuardValue; });
    }

    int16_t* owned = nullptr;
    std::vector<int16_t> guarded;
};

TEST_F(BitIdentity, EveryByteValueAsOneByteTransmission) {
    for (int value = 0; value < 256; ++value) {
        const uint8_t byte = static_cast<uint8_t>(value);
        queueCapturing(&byte, 1);
        ASSERT_EQ(transmissionSamples(1), queuedSamples);
        EXPECT_EQ(-1, firstMismatch(sampleBuffer, slowTransmission(&byte, 1))) << "byte " << value;
    }
}

TEST_F(BitIdentity, EveryLengthUpToTheLongestAndTheClippedOne) {
    const std::vector<uint8_t> bytes = walkingBytes(kMaxBytes + 50);
    const std::vector<int16_t> longest = slowTransmission(bytes.data(), kMaxBytes);
    const std::vector<int16_t> tail = tone(kMarkHz, kPostambleSamples);
    CaptureStderr();
    for (int32_t count = 0; count <= kMaxBytes + 50; count += (count < kMaxBytes ? 1 : 50)) {
        tavroline_queueData(bytes.data(), count);
        const int32_t sent = count < kMaxBytes ? count : kMaxBytes;
        // Preamble and frames are a prefix of the longest transmission; the tail follows.
        std::vector<int16_t> expected(longest.begin(), longest.begin() + kPreambleSamples + sent * kFrameSamples);
        expected.insert(expected.end(), tail.begin(), tail.end());
        ASSERT_EQ(static_cast<int32_t>(expected.size()), queuedSamples) << count << " bytes";
        EXPECT_EQ(-1, firstMismatch(sampleBuffer, expected)) << count << " bytes";
        ASSERT_TRUE(guardIntact()) << "written past the buffer for " << count << " bytes";
    }
    GetCapturedStderr();
}

}  // namespace
