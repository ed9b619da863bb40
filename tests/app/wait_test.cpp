// The command-line mode's clock: how long it waits for a transmission of n
// bytes, against playing times worked out by hand at 29400 samples a second
// and against the transmission the encoder really makes of n bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app.h"
#include "modulator.h"

namespace {

struct WaitCase {
    const char* name;
    size_t bytes;
    uint32_t ms;  // whole ms of playing time, plus the 100 ms margin
};

// 1320 samples of lead-in and tail and 240 for each byte; 19 and 68 bytes
// play for exactly 200 and 600 ms, where a rounding up would show.
const WaitCase kWaits[] = {
    {"NoBytes", 0, 144},         // 1320 samples: 44.9 ms
    {"OneByte", 1, 153},         // 1560 samples: 53.1 ms
    {"TwoBytes", 2, 161},        // 1800 samples: 61.2 ms
    {"ExactlyTwoHundredMs", 19, 300},   // 5880 samples
    {"ExactlySixHundredMs", 68, 700},   // 17640 samples
    {"ALine", 256, 2234},        // 62760 samples: 2134.7 ms
    {"TheLongest", 517, 4365},   // 125400 samples: 4265.3 ms
};

class CommandLineWait : public testing::TestWithParam<WaitCase> {
protected:
    static void SetUpTestSuite() { tavroline_init(); }
    static void TearDownTestSuite() { tavroline_stop(); }
};

TEST_P(CommandLineWait, IsThePlayingTimeInWholeMsPlusTheMargin) {
    const WaitCase& c = GetParam();
    EXPECT_EQ(c.ms, commandLineWaitMs(c.bytes));

    // The same time from the samples the encoder queues for that many bytes.
    const std::vector<uint8_t> data(c.bytes, 'U');
    testing::internal::CaptureStderr();
    tavroline_queueData(data.data(), static_cast<int32_t>(data.size()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.ms, static_cast<uint32_t>(static_cast<int64_t>(queuedSamples) * 1000 / kSampleRateHz) + 100);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CommandLineWait, testing::ValuesIn(kWaits),
                         [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

}  // namespace
