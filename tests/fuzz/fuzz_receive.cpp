// The receive path with any sequence of chunks: the fuzzer is the server at
// the far end of a real stream socket pair, ServerUpdate polls the near end.
// Whatever the chunking, every byte written comes out once, in order, in
// transmissions of 1 to 256 bytes; after the peer closes nothing comes. From
// an op of 0xFE on, the queue mode: a poll takes no more than the queue's
// room for the receiver, and what it took plays in turn as transmissions of
// up to kMaxBytes once the fuzzer lets the queue play.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "inside.h"
#include "modulator.h"
#include "net.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    signal(SIGPIPE, SIG_IGN);
    tavroline_init();
    return 0;
}

namespace {

struct Stream {
    std::vector<uint8_t> written;
    size_t taken = 0;      // by the receiver's polls
    size_t delivered = 0;  // in transmissions
};

// The transmission in the sample buffer, if any, carries the next bytes of
// the stream; returns their number.
size_t checkTransmission(Stream& stream, int32_t most) {
    if (queuedSamples == 0) {
        return 0;
    }
    FUZZ_CHECK((queuedSamples - kOverheadSamples) % kFrameSamples == 0);
    const int32_t n = (queuedSamples - kOverheadSamples) / kFrameSamples;
    FUZZ_CHECK(n >= 1 && n <= most);
    FUZZ_CHECK(stream.delivered + static_cast<size_t>(n) <= stream.written.size());
    FUZZ_CHECK(transmissionCarries(stream.written.data() + stream.delivered, n));
    FUZZ_CHECK(playPosition == 0);
    stream.delivered += static_cast<size_t>(n);
    return static_cast<size_t>(n);
}

// One poll; returns the number of bytes it took (0 when nothing came).
size_t poll(Stream& stream) {
    queuedSamples = 0;  // no transmission is shorter than 1320 samples
    const int32_t waitingBefore = tavroline_backlogBytes();
    const int32_t room = tavroline_backlogRoom();
    ServerUpdate();
    if (!queueMode) {
        const size_t n = checkTransmission(stream, kChunkBytes);
        stream.taken += n;
        return n;
    }
    // The queue mode replaces nothing and never takes more than its room.
    FUZZ_CHECK(queuedSamples == 0);
    const int32_t n = tavroline_backlogBytes() - waitingBefore;
    FUZZ_CHECK(n >= 0 && n <= room && n <= kChunkBytes);
    stream.taken += static_cast<size_t>(n);
    return static_cast<size_t>(n);
}

// The queue plays all it holds, each transmission to its end and the gap
// after it on the queue's clock.
int64_t queueClockMs = 0;
void playBacklog(Stream& stream) {
    while (tavroline_backlogBytes() > 0) {
        queuedSamples = 0;
        playPosition = 0;
        queueClockMs += kBacklogGapMs;
        tavroline_playBacklog(queueClockMs);
        queueClockMs += kBacklogGapMs;
        tavroline_playBacklog(queueClockMs);
        FUZZ_CHECK(checkTransmission(stream, kMaxBytes) > 0);
        playPosition = queuedSamples;  // played whole
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ends[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0);
    FUZZ_CHECK(fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0);
    serverSocket = ends[0];
    int peer = ends[1];

    FuzzInput in{data, size};
    Stream stream;
    while (!in.empty() && peer >= 0) {
        const uint8_t op = in.byte();
        if (op == 0xFF) {
            close(peer);  // the server goes away mid-stream
            peer = -1;
            break;
        }
        if (op == 0xFE) {
            queueMode = true;
            continue;
        }
        uint8_t chunk[256];
        const size_t length = in.take(chunk, op);
        size_t done = 0;
        while (done < length) {
            const ssize_t n = write(peer, chunk + done, length - done);
            FUZZ_CHECK(n > 0);
            done += static_cast<size_t>(n);
        }
        stream.written.insert(stream.written.end(), chunk, chunk + length);
        // Leave data waiting now and then, so more than a chunk piles up.
        const uint8_t polls = in.byte();
        for (int i = polls % 4; i > 0; --i) {
            poll(stream);
        }
        if ((polls & 4) != 0) {
            playBacklog(stream);
        }
    }
    while (poll(stream) > 0 || tavroline_backlogBytes() > 0) {
        playBacklog(stream);
    }
    FUZZ_CHECK(stream.taken == stream.written.size());
    FUZZ_CHECK(stream.delivered == stream.written.size());
    if (peer < 0) {
        // Closed by the server: polls stay silent, the socket stays open.
        FUZZ_CHECK(poll(stream) == 0);
        FUZZ_CHECK(serverSocket == ends[0]);
    }

    ServerStop();
    FUZZ_CHECK(serverSocket == 0);
    ServerStop();
    queueMode = false;
    if (peer >= 0) {
        close(peer);
    }
    return 0;
}
