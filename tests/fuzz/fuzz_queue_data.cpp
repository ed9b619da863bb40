// tavroline_queueData with any bytes and any count, interleaved with blocks
// of any length taken by AudioCallback, as the audio thread would; and the
// queue mode's bytes: handed over in any amounts, and the main loop's steps
// at any times (across the clock's wrap). The queue takes what fits in its
// 1024 bytes whole and refuses the rest whole, offers the receiver one
// transmission's room less what waits, and plays everything in the order it
// came, as many bytes at a time as one transmission holds, each once the
// last has gone to the device and kBacklogGapMs have passed since a step
// first found it so.

#include <cstdint>
#include <cstring>
#include <vector>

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

// The queue as its promises describe it: the bytes waiting, and whether a
// step has found the last transmission played out, and when.
std::vector<uint8_t> waiting;
bool endSeen = false;
int64_t endSeenMs = 0;
int64_t clockMs = 0;

// Empties the real queue, then starts a transmission so that the next step
// finds one playing: every input starts from the same state, whatever the
// last left.
void resetQueue(int64_t startMs) {
    while (tavroline_backlogBytes() > 0) {
        playPosition = queuedSamples;
        tavroline_playBacklog(clockMs);
        clockMs += kBacklogGapMs;
        tavroline_playBacklog(clockMs);
    }
    tavroline_queueData(nullptr, 0);
    clockMs = startMs;
    tavroline_playBacklog(clockMs);
    waiting.clear();
    endSeen = false;
}

void checkRoom() {
    const int32_t held = static_cast<int32_t>(waiting.size());
    FUZZ_CHECK(tavroline_backlogBytes() == held);
    FUZZ_CHECK(tavroline_backlogRoom() == (held < kMaxBytes ? kMaxBytes - held : 0));
}

void enqueue(FuzzInput& in) {
    static uint8_t bytes[kBacklogBytes + 1];
    const int32_t count = static_cast<int32_t>(in.u16() % (kBacklogBytes + 3)) - 1;
    std::memset(bytes, 0, sizeof bytes);
    in.take(bytes, count > 0 ? static_cast<size_t>(count) : 0);
    const bool fits = count >= 0 && waiting.size() + static_cast<size_t>(count) <= 1024;
    FUZZ_CHECK(tavroline_addToBacklog(bytes, count) == fits);
    if (fits) {
        waiting.insert(waiting.end(), bytes, bytes + count);
    }
    checkRoom();
}

void stepQueue(FuzzInput& in) {
    clockMs += in.byte();
    const bool playing = tavroline_isPlaying();
    const int32_t queuedBefore = queuedSamples;
    const int32_t positionBefore = playPosition;
    if (playing) {
        endSeen = false;
    } else if (!endSeen) {
        endSeen = true;
        endSeenMs = clockMs;
    }
    const bool starts = !playing && !waiting.empty() && clockMs - endSeenMs >= kBacklogGapMs;

    tavroline_playBacklog(clockMs);

    if (!starts) {
        FUZZ_CHECK(queuedSamples == queuedBefore && playPosition == positionBefore);
        checkRoom();
        return;
    }
    const size_t sent = waiting.size() < static_cast<size_t>(kMaxBytes) ? waiting.size() : kMaxBytes;
    FUZZ_CHECK(playPosition == 0);
    FUZZ_CHECK(transmissionCarries(waiting.data(), static_cast<int32_t>(sent)));
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(sent));
    endSeen = false;
    checkRoom();
}

}  // namespace

// The first four bytes are the main loop's clock at the start; then each
// byte chooses a step: a transmission queued, a block taken by the device,
// bytes handed to the queue, a step of the main loop.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    resetQueue(in.u32());
    while (!in.empty()) {
        switch (in.byte() & 3) {
            case 0:
                queue(in);
                break;
            case 1:
                takeBlock(in);
                break;
            case 2:
                enqueue(in);
                break;
            default:
                stepQueue(in);
                break;
        }
        checkCounters();
    }
    return 0;
}
