// The queue mode's backlog of waiting bytes: a fixed buffer in front of the
// encoder, so that nothing handed over is replaced, and nothing is taken
// from the socket that could not be played next. The bytes stay in arrival order; each
// transmission takes as many from the front as one holds.

#include <cstring>

#include "modulator.h"

bool queueMode = false;

namespace {

uint8_t waiting[kBacklogBytes];
int32_t waitingBytes = 0;

// Whether a call has found nothing playing since the last transmission
// started, and the time of the first that did (nowMs' clock): the end came
// no later.
bool endSeen = false;
int64_t endSeenMs = 0;

}  // namespace

int32_t tavroline_backlogRoom() { return waitingBytes < kMaxBytes ? kMaxBytes - waitingBytes : 0; }

bool tavroline_addToBacklog(const uint8_t* data, int32_t count) {
    if (count < 0 || count > kBacklogBytes - waitingBytes) {
        return false;
    }
    if (count > 0) {
        std::memcpy(waiting + waitingBytes, data, static_cast<size_t>(count));
        waitingBytes += count;
    }
    return true;
}

bool tavroline_sendData(const uint8_t* data, int32_t count) {
    if (queueMode) {
        return tavroline_addToBacklog(data, count);
    }
    tavroline_queueData(data, count);
    return true;
}

int32_t tavroline_backlogBytes() { return waitingBytes; }

void tavroline_playBacklog(int64_t atMs) {
    if (tavroline_isPlaying()) {
        endSeen = false;
        return;
    }
    if (!endSeen) {
        endSeen = true;
        endSeenMs = atMs;
    }
    if (waitingBytes == 0 || atMs - endSeenMs < kBacklogGapMs) {
        return;
    }
    endSeen = false;
    const int32_t sent = waitingBytes < kMaxBytes ? waitingBytes : kMaxBytes;
    tavroline_queueData(waiting, sent);
    std::memmove(waiting, waiting + sent, static_cast<size_t>(waitingBytes - sent));
    waitingBytes -= sent;
}
