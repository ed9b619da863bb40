// The receiver's connect and retry states with any sequence of events: a
// name whose addresses (given through the lookup's seam, or found by the
// machine's resolver on its thread) refuse, stay silent or answer on
// 127.0.0.1, a lookup that finds none or does not answer for a while,
// servers that accept, send, close and move, polls, and the receiver's clock
// pushed forward (setClock) so that the 250 ms of an address and the retry
// periods pass at once. Whatever happens, a poll never waits, a connected
// socket is non-blocking, every transmission carries 1 to 256 bytes, and
// ServerStop leaves no descriptor open. The addresses are of both families
// (127.0.0.1 and ::1, chosen per address), put in the lookup's order by
// interleaveFamilies before the seam hands them over, and that order is
// checked against the rule written out here: the families alternate from
// the first address's, each family's addresses in their order, the rest of
// one family once the other has run out. What arrives is checked against
// what was sent: each transmission carries the next bytes that the server
// sent on that connection, whole and in order, and at the end what the
// connection that is up was sent has all arrived. The first connection of
// a name given through the seam, before any address stopped listening, a
// silent one got room or the name moved, is to the first answering address
// in the interleaved order.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "fuzz_check.h"
#include "inside.h"
#include "loopback.h"
#include "modulator.h"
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

// A stream socket of `family` bound to a free port of its loopback address
// (127.0.0.1 or ::1) that does not listen yet, or -1; its address into
// `address`.
int boundOn(int family, sockaddr_storage* address, socklen_t* length) {
    std::memset(address, 0, sizeof *address);
    if (family == AF_INET6) {
        sockaddr_in6 six{};
        six.sin6_family = AF_INET6;
        six.sin6_addr = in6addr_loopback;
        std::memcpy(address, &six, sizeof six);
        *length = sizeof six;
    } else {
        const sockaddr_in four = loopbackAddress(0);
        std::memcpy(address, &four, sizeof four);
        *length = sizeof four;
    }
    const int fd = socket(family, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(address), *length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A server of `kind` (0 refuses, 1 stays silent, 2 answers) on the loopback
// of `family`, as loopback.h's for IPv4: a silent one's accept queue (of one)
// full with the first of two fillers, so the kernel drops every further SYN.
int serverOf(int kind, int family, sockaddr_storage* address, socklen_t* length, std::vector<int>* fillers) {
    const int fd = boundOn(family, address, length);
    if (fd < 0 || kind == 0) {
        return fd;
    }
    if (listen(fd, kind == 2 ? 4 : 0) != 0) {
        close(fd);
        return -1;
    }
    if (kind == 2) {
        return fd;
    }
    for (int i = 0; i < 2; ++i) {
        const int filler = socket(family, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(filler, reinterpret_cast<const sockaddr*>(address), *length);
        fillers->push_back(filler);
    }
    pollfd first{(*fillers)[fillers->size() - 2], POLLOUT, 0};
    FUZZ_CHECK(poll(&first, 1, kWaitMs) == 1);
    return fd;
}

// An address's family and port: what tells the servers apart.
using Endpoint = std::pair<int, int>;

Endpoint endpointOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET6) {
        return {AF_INET6, ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port)};
    }
    return {address.ss_family, ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port)};
}

Endpoint endpointOfSocket(int fd, bool peer) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int status = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                            : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return status == 0 ? endpointOf(address) : Endpoint{0, 0};
}

// The addresses' order once the families alternate, written out on its own:
// the first address's family first.
std::vector<size_t> interleavedOrder(const std::vector<int>& families) {
    std::vector<size_t> same;
    std::vector<size_t> other;
    for (size_t i = 0; i < families.size(); ++i) {
        (families[i] == families[0] ? same : other).push_back(i);
    }
    std::vector<size_t> order;
    for (size_t k = 0; k < same.size() || k < other.size(); ++k) {
        if (k < same.size()) {
            order.push_back(same[k]);
        }
        if (k < other.size()) {
            order.push_back(other[k]);
        }
    }
    return order;
}

// What one connection's server sent, and how much of it the receiver has
// queued as transmissions, by the connection's two ends (the receiver's,
// then the server's): a port of the receiver's may come again, with
// another server.
struct Stream {
    std::string sent;
    size_t arrived = 0;
};
using Ends = std::pair<Endpoint, Endpoint>;
std::map<Ends, Stream> streams;

// The receiver's socket's connection, or a server's peer's, as its two ends.
Ends receiverEnds(int fd) { return {endpointOfSocket(fd, false), endpointOfSocket(fd, true)}; }
Ends peerEnds(int fd) { return {endpointOfSocket(fd, true), endpointOfSocket(fd, false)}; }

// The transmission the last poll queued carries the next bytes of the
// connection it came from.
void checkArrived() {
    if (queuedSamples == 0) {
        return;
    }
    const int32_t n = (queuedSamples - kOverheadSamples) / kFrameSamples;
    Stream& stream = streams[receiverEnds(serverSocket)];
    FUZZ_CHECK(stream.arrived + static_cast<size_t>(n) <= stream.sent.size());
    FUZZ_CHECK(transmissionCarries(reinterpret_cast<const uint8_t*>(stream.sent.data()) + stream.arrived, n));
    stream.arrived += static_cast<size_t>(n);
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
// bits (0: off, else 1..3 s), the Lookup in the next two and in the high
// four the family of each address (set: IPv6), then events of one byte
// each with an argument byte. With the real resolver the name is localhost
// (/etc/hosts: 127.0.0.1 and ::1) and the port the first server's; a lookup
// held answers when the name moves.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int descriptorsBefore = openDescriptors();
    FuzzInput in{data, size};
    const uint8_t layout = in.byte();
    const uint8_t setting = in.byte();
    const int count = 1 + (layout & 3);
    const Lookup lookup = static_cast<Lookup>((setting >> 2) & 3);
    std::vector<int> listeners;
    std::vector<int> kinds;
    std::vector<int> families;
    std::vector<sockaddr_storage> addresses;
    std::vector<socklen_t> lengths;
    std::vector<int> fillers;
    std::vector<int> peers;
    for (int i = 0; i < count; ++i) {
        const int kind = ((layout >> (2 + 2 * (i % 3))) & 3) % 3;
        // The real resolver's localhost: the first server's port on both.
        const int family = lookup != kRealResolver && ((setting >> (4 + i)) & 1) != 0 ? AF_INET6 : AF_INET;
        sockaddr_storage address;
        socklen_t length = 0;
        const int fd = serverOf(kind, family, &address, &length, &fillers);
        FUZZ_CHECK(fd >= 0);
        listeners.push_back(fd);
        kinds.push_back(kind);
        families.push_back(family);
        addresses.push_back(address);
        lengths.push_back(length);
    }
    serverRetrySeconds = setting % 4;
    serverHost = lookup == kRealResolver ? "localhost" : "server.test";
    serverPort = lookup == kRealResolver ? endpointOf(addresses[0]).second : 9998;
    // The name's addresses as the lookup hands them over, the families
    // interleaved (interleaveFamilies, checked against the order written out
    // here); the seam takes them as they are.
    const std::vector<size_t> order = interleavedOrder(families);
    std::vector<sockaddr_storage> interleaved = addresses;
    std::vector<socklen_t> interleavedLengths = lengths;
    interleaveFamilies(interleaved.data(), interleavedLengths.data(), count);
    for (size_t k = 0; k < order.size(); ++k) {
        FUZZ_CHECK(endpointOf(interleaved[k]) == endpointOf(addresses[order[k]]));
        FUZZ_CHECK(interleavedLengths[k] == lengths[order[k]]);
    }
    if (lookup == kSeamAnswers) {
        setLookupAnswer(interleaved.data(), interleavedLengths.data(), count);
    } else if (lookup == kSeamFindsNone) {
        setLookupAnswer(nullptr, nullptr, 0);
    } else if (lookup == kSeamHeld) {
        setLookupAnswer(nullptr, nullptr, kLookupHeld);
    }
    // The winner of the first connection, while nothing has changed the
    // race: the first answering address in the interleaved order.
    bool raceAsGiven = lookup == kSeamAnswers;
    bool firstUpSeen = false;
    Endpoint expectedWinner{0, 0};
    for (const size_t i : order) {
        if (kinds[i] == 2) {
            expectedWinner = endpointOf(addresses[i]);
            break;
        }
    }
    const auto checkWinner = [&]() {
        if (firstUpSeen || linkState != kLinkUp) {
            return;
        }
        firstUpSeen = true;
        if (raceAsGiven) {
            FUZZ_CHECK(endpointOfSocket(serverSocket, true) == expectedWinner);
        }
    };
    streams.clear();
    ServerStart();
    checkWinner();

    for (int events = 0; !in.empty() && events < 64; ++events) {
        const uint8_t event = in.byte();
        const uint8_t argument = in.byte();
        switch (event % 6) {
            case 0:
                pollOnce();
                checkArrived();
                checkWinner();
                break;
            case 1:
                // Time passes: up to 5 s, in steps of 20 ms.
                clockPushMs += static_cast<int64_t>(argument) * 20;
                pollOnce();
                checkArrived();
                checkWinner();
                break;
            case 2:
                // Every answering server takes what connected and sends to
                // each of its peers up to 15 bytes.
                for (size_t i = 0; i < listeners.size(); ++i) {
                    pollfd p{listeners[i], POLLIN, 0};
                    if (poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
                        const int peer = accept(listeners[i], nullptr, nullptr);
                        if (peer >= 0) {
                            peers.push_back(peer);
                        }
                        // A silent server's filler taken: its queue has room,
                        // and it may answer from now on.
                        raceAsGiven = raceAsGiven && kinds[i] != 1;
                    }
                }
                // Bytes that differ along the stream, so that their order shows.
                for (const int peer : peers) {
                    Stream& stream = streams[peerEnds(peer)];
                    std::vector<uint8_t> bytes;
                    for (int i = 0; i < argument % 16; ++i) {
                        bytes.push_back(static_cast<uint8_t>('!' + (stream.sent.size() + bytes.size()) % 90));
                    }
                    if (sendAll(peer, bytes)) {
                        stream.sent.append(bytes.begin(), bytes.end());
                    }
                }
                break;
            case 3:
                // The server goes away: every connection it took closes.
                closeAll(&peers);
                break;
            case 4: {
                // The name moves: its addresses come in another order.
                const size_t shift = argument % addresses.size();
                std::vector<sockaddr_storage> moved(addresses.begin() + static_cast<long>(shift), addresses.end());
                moved.insert(moved.end(), addresses.begin(), addresses.begin() + static_cast<long>(shift));
                std::vector<socklen_t> movedLengths(lengths.begin() + static_cast<long>(shift), lengths.end());
                movedLengths.insert(movedLengths.end(), lengths.begin(), lengths.begin() + static_cast<long>(shift));
                setLookupAnswer(moved.data(), movedLengths.data(), count);
                raceAsGiven = false;
                break;
            }
            case 5: {
                // One address stops listening: from now on it refuses.
                raceAsGiven = false;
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
    // Whatever the connection that is up was sent arrives, on the real
    // clock that the kernel's loopback runs on.
    if (linkState == kLinkUp && serverSocket > 0) {
        const Ends mine = receiverEnds(serverSocket);
        const int64_t until = realMs() + 5000;
        while (streams[mine].arrived < streams[mine].sent.size() && linkState == kLinkUp && realMs() < until) {
            pollOnce();
            checkArrived();
            if (queuedSamples == 0) {
                poll(nullptr, 0, 1);
            }
        }
        FUZZ_CHECK(streams[mine].arrived == streams[mine].sent.size());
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
