#include <gtest/gtest.h>

#include <vector>

#include "modulator.h"

namespace {

class Encoder : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tavroline_init(); }
};

TEST_F(Encoder, MarkCellPeaksAndSpaceCellStart) {
    const uint8_t a = 'A';
    tavroline_queueData(&a, 1);
    EXPECT_EQ(queuedSamples, 1560);
    const int16_t mark[4] = {0, 32766, 0, -32766};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(sampleBuffer[i], mark[i % 4]) << i;
    const int16_t space[6] = {0, 28377, 28377, 0, -28377, -28377};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sampleBuffer[1176 + i], space[i]) << i;
}

}  // namespace
