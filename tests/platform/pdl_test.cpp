// The platform stand-in: its start always succeeds and neither call says a
// word, so the console stays as the program's own lines make it.

#include <gtest/gtest.h>

#include "pdl.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(Pdl, InitSucceedsAndBothCallsAreQuiet) {
    CaptureStderr();
    EXPECT_EQ(0, PDL_Init(0));
    PDL_Quit();
    EXPECT_EQ(0, PDL_Init(~0u)) << "whatever flags it is given";
    PDL_Quit();
    EXPECT_EQ("", GetCapturedStderr());
}

}  // namespace
