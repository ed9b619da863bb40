// The receiver's connect and retry states with any sequence of events: a
// name whose addresses (given through the lookup's seam, or found by the
// machine's resolver on its thread) refuse, stay silent or answer on
// 127.0.0.1, a lookup that finds none or does not answer for a while,
// servers that accept, send, close and move, polls, and the receiver's clock
// pushed forward (setClock) so that the 250 ms of an address and the retry
// periods pass at once. Whatever happens, a poll never waits, a connected
// socket is non-blocking, every transmission carries 1 to 256 bytes, and
// ServerStop leaves no descriptor open.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "console.h"
#include "fuzz_check.h"
#include "loopback.h"
#include "modulator.h"
#include "inside.h"
#include "net.h"

namespace {

// How far the fuzzer has pushed the receiver's clock (ms); only ever grows,
// so the clock the receiver reads stays monotonic.
int64_t clockPushMs = 0;

int64_t realMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kMsPerSecond + now.tv_nsec / kNsPerMs;
}

// The receiver's clock: the real one and the push. Its waits (the start-up's
// look at a lookup) pass at once, as pushed time.
int64_t pushedNow() { return realMs() + clockPushMs; }
void pushedWait(int64_t ms) { clockPushMs += ms > 0 ? ms : 0; }

int openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    FUZZ_CHECK(dir != nullptr);
    int count = 0;
    while (readdir(dir) != nullptr) {
        ++count;
    }
    closedir(dir);
    return count;
}

// A poll as the main loop makes it; the transmission it queued, if any, is
// well formed.
void pollOnce() {
    queuedSamples = 0;  // no transmission is shorter than 1320 samples
    const int64_t begun = realMs();
    ServerUpdate();
    // Never waits: what a loaded machine and the sanitizers add stays far
    // below this.
    FUZZ_CHECK(realMs() - begun < 1000);
    // A blocking socket is only ever the one made before a lookup, never
    // connected, on which a receive fails at once.
    if (serverSocket > 0 && (fcntl(serverSocket, F_GETFL) & O_NONBLOCK) == 0) {
        sockaddr_storage peer;
        socklen_t length = sizeof peer;
        FUZZ_CHECK(getpeername(serverSocket, reinterpret_cast<sockaddr*>(&peer), &length) != 0);
    }
    if (queuedSamples != 0) {
        FUZZ_CHECK((queuedSamples - kOverheadSamples) % kFrameSamples == 0);
        const int32_t n = (queuedSamples - kOverheadSamples) / kFrameSamples;
        FUZZ_CHECK(n >= 1 && n <= kChunkBytes);
    }
}

void closeAll(std::vector<int>* fds) {
    for (const int fd : *fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
    fds->clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    signal(SIGPIPE, SIG_IGN);
    tavroline_init();
    setClock(pushedNow, pushedWait);
    return 0;
}

// How the name is found, from the input's second byte.
enum Lookup { kSeamAnswers, kSeamFindsNone, kSeamHeld, kRealResolver };

// The input: one byte of addresses (count 1..4 in the low two bits, then
// two bits of kind for each of the first three: refuses, silent, answers;
// a fourth is of the first's kind), one of the retry period in its low two
// bits (0: off, else 1..3 s) and the Lookup in the next two, then events of
// one byte each with an argument byte. With the real resolver the name is
// localhost (/etc/hosts: 127.0.0.1 and ::1) and the port the first
// server's; a lookup held answers when the name moves.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int descriptorsBefore = openDescriptors();
    FuzzInput in{data, size};
    const uint8_t layout = in.byte();
    const int count = 1 + (layout & 3);
    std::vector<int> listeners;
    std::vector<int> ports;
    std::vector<int> fillers;
    std::vector<int> peers;
    for (int i = 0; i < count; ++i) {
        const int kind = ((layout >> (2 + 2 * (i % 3))) & 3) % 3;
        const int fd = kind == 2 ? listenOn(0) : kind == 1 ? silentListener(&fillers) : boundOnLoopback();
        FUZZ_CHECK(fd >= 0);
        listeners.push_back(fd);
        ports.push_back(portOf(fd));
    }
    const uint8_t setting = in.byte();
    serverRetrySeconds = setting % 4;
    const Lookup lookup = static_cast<Lookup>((setting >> 2) & 3);
    serverHost = lookup == kRealResolver ? "localhost" : "server.test";
    serverPort = lookup == kRealResolver ? ports[0] : 9998;
    if (lookup == kSeamAnswers) {
        answerLookupWith(ports);
    } else if (lookup == kSeamFindsNone) {
        answerLookupWith({});
    } else if (lookup == kSeamHeld) {
        setLookupAnswer(nullptr, nullptr, kLookupHeld);
    }
    ServerStart();

    for (int events = 0; !in.empty() && events < 64; ++events) {
        const uint8_t event = in.byte();
        const uint8_t argument = in.byte();
        switch (event % 6) {
            case 0:
                pollOnce();
                break;
            case 1:
                // Time passes: up to 5 s, in steps of 20 ms.
                clockPushMs += static_cast<int64_t>(argument) * 20;
                pollOnce();
                break;
            case 2:
                // Every answering server takes what connected and sends to
                // each of its peers up to 15 bytes.
                for (const int listener : listeners) {
                    pollfd p{listener, POLLIN, 0};
                    if (poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
                        const int peer = accept(listener, nullptr, nullptr);
                        if (peer >= 0) {
                            peers.push_back(peer);
                        }
                    }
                }
                for (const int peer : peers) {
                    const std::vector<uint8_t> bytes(argument % 16, static_cast<uint8_t>('a' + argument % 26));
                    sendAll(peer, bytes);
                }
                break;
            case 3:
                // The server goes away: every connection it took closes.
                closeAll(&peers);
                break;
            case 4: {
                // The name moves: its addresses come in another order.
                const size_t shift = argument % ports.size();
                std::vector<int> moved(ports.begin() + static_cast<long>(shift), ports.end());
                moved.insert(moved.end(), ports.begin(), ports.begin() + static_cast<long>(shift));
                answerLookupWith(moved);
                break;
            }
            case 5: {
                // One address stops listening: from now on it refuses.
                int& listener = listeners[argument % listeners.size()];
                if (listener >= 0) {
                    close(listener);
                    listener = -1;
                }
                break;
            }
        }
    }

    if (lookup == kRealResolver) {
        // The resolver's thread has answered (and so holds no descriptor)
        // before they are counted; on the real clock, which it runs on.
        const int64_t until = realMs() + 5000;
        while (linkState == kLinkResolving && realMs() < until) {
            pollOnce();
            poll(nullptr, 0, 1);
        }
        FUZZ_CHECK(linkState != kLinkResolving);
    }
    ServerStop();
    FUZZ_CHECK(serverSocket == 0);
    setLookupAnswer(nullptr, nullptr, -1);
    closeAll(&peers);
    closeAll(&listeners);
    closeAll(&fillers);
    FUZZ_CHECK(openDescriptors() == descriptorsBefore);
    return 0;
}
