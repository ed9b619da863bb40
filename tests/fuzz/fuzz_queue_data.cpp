// tavroline_queueData with any bytes and any count, interleaved with blocks
// of any length taken by AudioCallback, as the audio thread would.

#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "modulator.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavroline_init();
    return 0;
}

namespace {

void queue(FuzzInput& in) {
    // The caller's bytes: what the input has, zeros after, so any count up to
    // the buffer's capacity reads memory the caller owns.
    static uint8_t bytes[kMaxBytes];
    const int32_t count = static_cast<int32_t>(in.u32());
    std::memset(bytes, 0, sizeof bytes);
    in.take(bytes, in.byte() % (kMaxBytes + 1));

    tavroline_queueData(bytes, count);
    const int32_t sent = count < 0 ? 0 : (count > kMaxBytes ? kMaxBytes : count);
    FUZZ_CHECK(queuedSamples == 240 * sent + 1320);
    FUZZ_CHECK(playPosition == 0);
    FUZZ_CHECK(transmissionCarries(bytes, sent));
}

void takeBlock(FuzzInput& in) {
    constexpr size_t kStreamBytes = 8192;
    constexpr uint8_t kCanary = 0xA5;
    static uint8_t stream[kStreamBytes];
    const int32_t length = static_cast<int32_t>(in.u16() % kStreamBytes);
    std::memset(stream, kCanary, sizeof stream);
    const int32_t before = playPosition;
    const int32_t writeBefore = scopeWritePos;

    AudioCallback(nullptr, stream, length);

    const int32_t count = length / 2;
    const int32_t left = queuedSamples - before;
    const int32_t played = count < left ? count : left;
    FUZZ_CHECK(playPosition == before + played);
    for (int32_t i = 0; i < count; ++i) {
        int16_t sample;
        std::memcpy(&sample, stream + 2 * i, sizeof sample);
        FUZZ_CHECK(sample == (i < played ? sampleBuffer[before + i] : 0));
    }
    for (size_t i = static_cast<size_t>(2 * count); i < kStreamBytes; ++i) {
        FUZZ_CHECK(stream[i] == kCanary);
    }
    FUZZ_CHECK(scopeStartPos == writeBefore);
    FUZZ_CHECK(scopeWritePos == (writeBefore + count) % kScopeEntries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    while (!in.empty()) {
        if (in.byte() & 1) {
            takeBlock(in);
        } else {
            queue(in);
        }
        checkCounters();
    }
    return 0;
}
