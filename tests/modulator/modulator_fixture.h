// A fresh modulator for each test: the buffer allocated, nothing queued, and
// its own start-up and release lines kept out of the tests' captured stderr.
#pragma once

#include <gtest/gtest.h>

#include "modulator.h"

class FreshModulator : public ::testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStderr();
        tavroline_init();
        testing::internal::GetCapturedStderr();
        queuedSamples = 0;
        playPosition = 0;
    }
    void TearDown() override {
        testing::internal::CaptureStderr();
        tavroline_stop();
        testing::internal::GetCapturedStderr();
    }
};
