// The FSK signal format on the audio line. Every figure a receiver needs is
// named here once; the rest is derived so the format cannot drift apart.
#pragma once

#include <cstdint>

constexpr int kSampleRateHz = 29400;    // samples per second
constexpr int kBitRate = 1225;          // bit cells per second
constexpr int kMarkHz = 7350;           // tone for bit value 1, stop bit, lead-in and tail
constexpr int kSpaceHz = 4900;          // tone for bit value 0 and the start bit
constexpr double kAmplitude = 32767.0;  // full scale of a signed 16-bit sample
// Deliberately a shortened 2*pi: peers were tuned against its exact samples.
constexpr double kTwoPi = 6.283184;

constexpr int kPreambleCells = 49;  // lead-in of mark, exactly 40 ms
constexpr int kPostambleCells = 6;  // tail of mark after the last frame
constexpr int kFrameCells = 10;     // start bit, 8 data bits, stop bit
constexpr int kMaxBytes = 517;      // longest transmission the buffer holds

constexpr int kCellSamples = kSampleRateHz / kBitRate;                  // 24 samples
constexpr int kPreambleSamples = kPreambleCells * kCellSamples;         // 1176 samples
constexpr int kPostambleSamples = kPostambleCells * kCellSamples;       // 144 samples
constexpr int kFrameSamples = kFrameCells * kCellSamples;               // 240 samples per byte
constexpr int kOverheadSamples = kPreambleSamples + kPostambleSamples;  // 1320 samples

// Samples of a transmission of n bytes (n >= 0).
constexpr int32_t transmissionSamples(int32_t n) { return kOverheadSamples + n * kFrameSamples; }

// Twice a full 256-byte chunk; 517 bytes fill 125400 of it.
constexpr int32_t kBufferSamples = 2 * transmissionSamples(256);  // 125520 samples

static_assert(kSampleRateHz % kBitRate == 0, "a bit cell is a whole number of samples");
static_assert(kCellSamples % (kSampleRateHz / kMarkHz) == 0, "mark cell holds whole periods");
static_assert(kCellSamples % (kSampleRateHz / kSpaceHz) == 0, "space cell holds whole periods");
static_assert(kPreambleSamples * 1000 == 40 * kSampleRateHz, "lead-in is exactly 40 ms");
static_assert(transmissionSamples(kMaxBytes) <= kBufferSamples, "longest transmission fits");
static_assert(transmissionSamples(kMaxBytes + 1) > kBufferSamples, "and is the longest");

// Audio device block.
constexpr int kBlockSamples = 512;  // samples per callback block
