// The command-line mode's clock: how long it waits for a transmission of n
// bytes, against playing times worked out by hand at 29400 samples a second
// and against the transmission the encoder really makes of n bytes; and that
// its wait counts only time in which the program ran, on a clock the test
// drives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app.h"
#include "clock.h"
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
    {"NoBytes", 0, 144},               // 1320 samples: 44.9 ms
    {"OneByte", 1, 153},               // 1560 samples: 53.1 ms
    {"TwoBytes", 2, 161},              // 1800 samples: 61.2 ms
    {"ExactlyTwoHundredMs", 19, 300},  // 5880 samples
    {"FortyThreeBytes", 43, 495},      // 11640 samples: 395.9 ms
    {"ExactlySixHundredMs", 68, 700},  // 17640 samples
    {"ALine", 256, 2234},              // 62760 samples: 2134.7 ms
    {"TheLongest", 517, 4365},         // 125400 samples: 4265.3 ms
};

class CommandLineWait : public testing::TestWithParam<WaitCase> {
protected:
    static void SetUpTestSuite() { tavroline_init(); }
    static void TearDownTestSuite() { tavroline_stop(); }
};

TEST_P(CommandLineWait, IsThePlayingTimeInWholeMsPlusTheMargin) {
    const WaitCase& c = GetParam();
    // The wait for the samples the encoder really queues for that many bytes.
    const std::vector<uint8_t> data(c.bytes, 'U');
    testing::internal::CaptureStderr();
    tavroline_queueData(data.data(), static_cast<int32_t>(data.size()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.ms, commandLineWaitMs(queuedSamples));
}

INSTANTIATE_TEST_SUITE_P(Lengths, CommandLineWait, testing::ValuesIn(kWaits),
                         [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// The driven clock: every wait moves it on by the time asked plus `late`,
// and the `jumpAt`th by `jump` more (the process stopped, then continued).
int64_t drivenNow = 0;
int drivenWaits = 0;
int64_t drivenLate = 0;
int drivenJumpAt = 0;
int64_t drivenJump = 0;
int64_t drivenClock() { return drivenNow; }
void drivenWait(int64_t ms) {
    drivenNow += ms + drivenLate;
    if (++drivenWaits == drivenJumpAt) {
        drivenNow += drivenJump;
    }
}

struct RunCase {
    const char* name;
    int64_t late;   // ms each wait of 5 ms returns late
    int jumpAt;     // the wait that the stop falls into (0: none)
    int64_t jump;   // ms stopped
    int64_t least;  // the driven clock at the end, at least and at most (ms)
    int64_t most;
};

// No device is open here, so the clock's 300 ms alone count: in time the
// program ran, each look's gap counted up to 50 ms.
const RunCase kRuns[] = {
    {"Running", 0, 0, 0, 300, 305},
    // A gap of 25 ms is time the program ran: all of it counts.
    {"LateWaitsCountWhole", 20, 0, 0, 300, 325},
    // Stopped for a minute in the tenth wait: only 50 ms of it count.
    {"StoppedForAMinute", 0, 10, 60000, 60000 + 300 - 50, 60000 + 300 - 50 + 5},
    {"StoppedAtOnce", 0, 1, 60000, 60000 + 300 - 50, 60000 + 300 - 50 + 5},
};

class CommandLineRunTime : public testing::TestWithParam<RunCase> {};

TEST_P(CommandLineRunTime, CountsOnlyTimeInWhichTheProgramRan) {
    const RunCase& c = GetParam();
    drivenNow = 0;
    drivenWaits = 0;
    drivenLate = c.late;
    drivenJumpAt = c.jumpAt;
    drivenJump = c.jump;
    setClock(drivenClock, drivenWait);
    bool stuck = false;
    int64_t cutMs = 0;
    const int stoppedBy = waitForDevice(300, 1000, true, &stuck, &cutMs);
    setClock(nullptr, nullptr);
    EXPECT_EQ(0, stoppedBy);
    EXPECT_FALSE(stuck);
    // No device is open and the watcher is not running: no stop is seen.
    EXPECT_EQ(0, cutMs);
    EXPECT_GE(drivenNow, c.least);
    EXPECT_LE(drivenNow, c.most);
}

INSTANTIATE_TEST_SUITE_P(Clock, CommandLineRunTime, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
