// The receiver against a real TCP server on 127.0.0.1 that each test runs
// itself, on an ephemeral port handed to the receiver through serverPort.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "inside.h"
#include "loopback.h"
#include "modulator.h"
#include "net.h"
#include "reference.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::string pollOnce() {
    CaptureStderr();
    ServerUpdate();
    return GetCapturedStderr();
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The samples that a transmission of `bytes` leaves in the buffer.
std::vector<int16_t> transmissionOf(const std::vector<uint8_t>& bytes) {
    CaptureStderr();
    tavroline_queueData(bytes.data(), static_cast<int32_t>(bytes.size()));
    GetCapturedStderr();
    return std::vector<int16_t>(sampleBuffer, sampleBuffer + queuedSamples);
}

std::vector<int16_t> queued() { return std::vector<int16_t>(sampleBuffer, sampleBuffer + queuedSamples); }

std::string chunkLog(const std::string& shown, int count) {
    return "ServerUpdate(): Received " + std::to_string(count) + " bytes: [" + shown + "]\n" +
           "tavroline_queueData()...\nQueued " + std::to_string(transmissionSamples(count)) + " samples\n";
}

// Puts one end of a socket pair with `count` bytes waiting in place of the
// receiver's socket, under its descriptor: a receiver that still reads it
// takes them. Returns the other end, or -1.
int plantWaitingBytes(int count) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0) {
        return -1;
    }
    const bool planted = dup2(pair[0], serverSocket) == serverSocket;
    close(pair[0]);
    if (!planted || !sendAll(pair[1], std::vector<uint8_t>(static_cast<size_t>(count), 'x'))) {
        close(pair[1]);
        return -1;
    }
    return pair[1];
}

// The bytes waiting on serverSocket.
int waitingBytes() {
    int waiting = -1;
    return ioctl(serverSocket, FIONREAD, &waiting) == 0 ? waiting : -1;
}

class Receiver : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CaptureStderr();
        tavroline_init();
        GetCapturedStderr();
    }
    static void TearDownTestSuite() {
        CaptureStderr();
        tavroline_stop();
        GetCapturedStderr();
    }

    void SetUp() override {
        savedHost = serverHost;
        savedPort = serverPort;
        listener = listenOn(0);
        ASSERT_GE(listener, 0) << "listening on 127.0.0.1: errno " << errno;
        serverHost = "127.0.0.1";
        serverPort = portOf(listener);
        queuedSamples = 0;
        playPosition = 0;
    }
    void TearDown() override {
        ServerStop();
        if (peer >= 0) {
            close(peer);
        }
        close(listener);
        queueMode = false;
        CaptureStderr();
        emptyQueue();
        GetCapturedStderr();
        serverHost = savedHost;
        serverPort = savedPort;
        serverRetrySeconds = 0;
    }

    std::string start() {
        CaptureStderr();
        ServerStart();
        return GetCapturedStderr();
    }

    std::string connectingLog() const {
        return "ServerStart()...\nUn-blocking socket...Connecting to 127.0.0.1:" + std::to_string(serverPort) +
               "...ERROR connecting";
    }

    std::string connectedLog() const { return "Connected to 127.0.0.1:" + std::to_string(serverPort) + "\n"; }

    // Starts the receiver and takes its connection on the server side; the
    // first poll after that says the connection is up, and only that.
    void connectReceiver() {
        EXPECT_EQ(connectingLog(), start());
        peer = acceptReceiver(listener);
        ASSERT_GE(peer, 0) << "the receiver never connected";
        // A poll on a blocking socket would hang the test instead of failing it.
        ASSERT_TRUE(isNonBlocking(serverSocket));
        ASSERT_TRUE(waitUntilSettled());
        EXPECT_EQ(connectedLog(), pollOnce());
    }

    const char* savedHost = nullptr;
    int savedPort = 0;
    int listener = -1;
    int peer = -1;
};

TEST_F(Receiver, StartsNonBlockingAndAPollWithNothingWaitingIsSilent) {
    ASSERT_NO_FATAL_FAILURE(connectReceiver());
    EXPECT_GT(serverSocket, 0);
    // Exactly O_NONBLOCK among the status flags: nothing read before is kept.
    EXPECT_EQ(O_NONBLOCK, fcntl(serverSocket, F_GETFL) & (O_NONBLOCK | O_APPEND | O_ASYNC));
    EXPECT_EQ("", pollOnce());
    EXPECT_EQ(0, queuedSamples);
}

TEST_F(Receiver, ThreeHundredBytesArriveAs256Then44EachATransmissionOfItsOwn) {
    ASSERT_NO_FATAL_FAILURE(connectReceiver());
    std::vector<uint8_t> sent(300);
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<uint8_t>('A' + i % 26);
    }
    ASSERT_TRUE(sendAll(peer, sent));
    ASSERT_TRUE(waitUntilWaiting(300));

    const std::vector<uint8_t> first(sent.begin(), sent.begin() + 256);
    const std::vector<uint8_t> rest(sent.begin() + 256, sent.end());

    EXPECT_EQ(chunkLog(std::string(first.begin(), first.end()), 256), pollOnce());
    ASSERT_EQ(62760, queuedSamples);
    const std::vector<int16_t> firstSamples = queued();
    EXPECT_EQ(transmissionOf(first), firstSamples);

    queuedSamples = 0;
    EXPECT_EQ(chunkLog(std::string(rest.begin(), rest.end()), 44), pollOnce());
    ASSERT_EQ(11880, queuedSamples);
    const std::vector<int16_t> restSamples = queued();
    EXPECT_EQ(transmissionOf(rest), restSamples);

    EXPECT_EQ("", pollOnce()) << "all 300 bytes were taken";
}

TEST_F(Receiver, InTheQueueModeOnlyWhatTheNextTransmissionHoldsIsTakenTheRestWaitsInTheKernel) {
    ASSERT_NO_FATAL_FAILURE(connectReceiver());
    queueMode = true;
    const std::vector<uint8_t> sent = walkingBytes(1200);
    ASSERT_TRUE(sendAll(peer, sent));
    ASSERT_TRUE(waitUntilWaiting(1200));

    // Each pass's chunk logged as always, none queued as a transmission;
    // then, with the queue's room for the receiver used up, nothing taken.
    size_t taken = 0;
    for (const size_t length : {256, 256, 5, 0}) {
        const std::string shown(sent.begin() + taken, sent.begin() + taken + length);
        const std::string logged = pollOnce();
        if (length == 0) {
            EXPECT_EQ("", logged);
        } else {
            EXPECT_EQ("ServerUpdate(): Received " + std::to_string(length) + " bytes: [" +
                          shown.substr(0, shown.find('\0')) + "]\n",
                      logged);
        }
        taken += length;
        EXPECT_EQ(static_cast<int32_t>(taken), tavroline_backlogBytes());
        EXPECT_EQ(0, queuedSamples);
    }
    int waiting = 0;
    ASSERT_EQ(0, ioctl(serverSocket, FIONREAD, &waiting));
    EXPECT_EQ(1200 - kMaxBytes, waiting) << "left in the kernel's buffer";

    // The 517 bytes play as one transmission; no device takes it, so it
    // plays on while the next 517 are taken, and nothing after them. (The
    // first call may only note that nothing plays; the gap then has passed.)
    CaptureStderr();
    tavroline_playBacklog(0);
    tavroline_playBacklog(kBacklogGapMs);
    GetCapturedStderr();
    const std::vector<uint8_t> first(sent.begin(), sent.begin() + kMaxBytes);
    EXPECT_EQ(transmissionOf(first), queued());
    for (int pass = 0; pass < 4; ++pass) {
        pollOnce();
    }
    EXPECT_EQ(kMaxBytes, tavroline_backlogBytes());
    ASSERT_EQ(0, ioctl(serverSocket, FIONREAD, &waiting));
    EXPECT_EQ(1200 - 2 * kMaxBytes, waiting);
}

// What the console shows for a chunk: received bytes are text, never a
// format, and the shown text stops at a zero byte while all bytes are sent.
struct ChunkCase {
    const char* name;
    std::string bytes;
    std::string shown;
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class ReceivedChunk : public Receiver, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ReceivedChunk, IsLoggedAsTextAndQueuedWhole) {
    const ChunkCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectReceiver());
    ASSERT_TRUE(sendAll(peer, bytesOf(c.bytes)));
    ASSERT_TRUE(waitUntilWaiting(static_cast<int>(c.bytes.size())));

    const int count = static_cast<int>(c.bytes.size());
    EXPECT_EQ(chunkLog(c.shown, count), pollOnce());
    ASSERT_EQ(transmissionSamples(count), queuedSamples);
    const std::vector<int16_t> got = queued();
    EXPECT_EQ(transmissionOf(bytesOf(c.bytes)), got);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ReceivedChunk,
                         ::testing::Values(ChunkCase{"LineWithNewline", "hi\n", "hi\n"},
                                           ChunkCase{"ZeroByteInside", std::string("ab\0cd", 5), "ab"},
                                           ChunkCase{"ZeroByteFirst", std::string("\0xyz", 4), ""},
                                           ChunkCase{"FormatDirectives", "%d %s %n %x%%", "%d %s %n %x%%"},
                                           ChunkCase{"HighBytes", "\x80\xff\xe9", "\x80\xff\xe9"},
                                           ChunkCase{"Full256", std::string(256, '%'), std::string(256, '%')}),
                         [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

TEST_F(Receiver, AfterTheServerClosesEveryPollIsSilentAndTheSocketStaysOpen) {
    ASSERT_NO_FATAL_FAILURE(connectReceiver());
    ASSERT_TRUE(sendAll(peer, bytesOf("x")));
    close(peer);
    peer = -1;
    ASSERT_TRUE(waitUntilWaiting(1));
    EXPECT_EQ(chunkLog("x", 1), pollOnce());

    queuedSamples = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ("", pollOnce()) << "poll " << i << " after the close";
    }
    EXPECT_EQ(0, queuedSamples);

    const int fd = serverSocket;
    EXPECT_GT(fd, 0);
    EXPECT_TRUE(isOpen(fd)) << "no reconnection and no close before ServerStop";
    // The ended connection is no longer read: bytes under its descriptor stay.
    const int other = plantWaitingBytes(5);
    ASSERT_GE(other, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ("", pollOnce()) << "poll " << i << " after the end";
    }
    EXPECT_EQ(5, waitingBytes()) << "the ended connection was still read";
    close(other);
    ServerStop();
    EXPECT_EQ(0, serverSocket);
    EXPECT_FALSE(isOpen(fd));
}

TEST_F(Receiver, TheConnectionAsksForKeepaliveProbesThatEndWithinTheStatedBound) {
    ASSERT_NO_FATAL_FAILURE(connectReceiver());
    int on = 0, idle = 0, interval = 0, count = 0;
    socklen_t length = sizeof on;
    ASSERT_EQ(0, getsockopt(serverSocket, SOL_SOCKET, SO_KEEPALIVE, &on, &length));
    ASSERT_EQ(0, getsockopt(serverSocket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &length));
    ASSERT_EQ(0, getsockopt(serverSocket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &length));
    ASSERT_EQ(0, getsockopt(serverSocket, IPPROTO_TCP, TCP_KEEPCNT, &count, &length));
    EXPECT_EQ(1, on);
    EXPECT_GT(count, 0);
    EXPECT_LE(idle + interval * count, kVanishedBoundS);
}

// However the server ends the connection right after its last chunk, and
// whether or not the receiver had seen the connection up before: the chunk
// arrives whole, and with reconnecting the loss is told once, after it.
enum class End { Close, Reset, HalfClose };
using EndCase = std::tuple<End, bool, bool>;  // the end, seen up first, reconnecting

class ServerEnds : public Receiver, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ServerEnds, AfterEveryByteItSentAndIsToldOnce) {
    const End end = std::get<0>(GetParam());
    const bool seenUp = std::get<1>(GetParam());
    serverRetrySeconds = std::get<2>(GetParam()) ? 1 : 0;
    EXPECT_EQ(connectingLog(), start());
    peer = acceptReceiver(listener);
    ASSERT_GE(peer, 0) << "the receiver never connected";
    std::string log;
    if (seenUp) {
        ASSERT_TRUE(waitUntilSettled());
        log += pollOnce();
    }
    const std::string words = "last words, 100%s\n";
    ASSERT_TRUE(sendAll(peer, bytesOf(words)));
    if (end == End::Reset) {
        const linger now = {1, 0};
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    if (end == End::HalfClose) {
        shutdown(peer, SHUT_WR);
    } else {
        close(peer);
        peer = -1;
    }
    // The end has reached the receiver's socket before its next poll.
    pollfd p{serverSocket, POLLRDHUP, 0};
    ASSERT_EQ(1, poll(&p, 1, kWaitMs));
    for (int i = 0; i < 5; ++i) {
        log += pollOnce();
    }
    std::string expected = connectedLog() + chunkLog(words, static_cast<int>(words.size()));
    if (serverRetrySeconds > 0) {
        expected += "Lost the connection to 127.0.0.1:" + std::to_string(serverPort) + "; retrying every 1 s\n";
    }
    EXPECT_EQ(expected, log);
    EXPECT_EQ(transmissionOf(bytesOf(words)), queued());
}

const char* const kEndNames[] = {"Close", "Reset", "HalfClose"};
INSTANTIATE_TEST_SUITE_P(Ends, ServerEnds,
                         ::testing::Combine(::testing::Values(End::Close, End::Reset, End::HalfClose),
                                            ::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                             return std::string(kEndNames[static_cast<int>(std::get<0>(info.param))]) +
                                    (std::get<1>(info.param) ? "AfterUp" : "WhileConnecting") +
                                    (std::get<2>(info.param) ? "Reconnecting" : "Once");
                         });

// A server that takes the connection and resets it before the receiver
// has looked: the connect did succeed, so the console says so, and then
// that it was lost, not that there was never a connection.
TEST_F(Receiver, AServerThatAcceptsAndResetsBeforeTheFirstPollIsConnectedThenLost) {
    serverRetrySeconds = 1;
    EXPECT_EQ(connectingLog(), start());
    const int accepted = acceptReceiver(listener);
    ASSERT_GE(accepted, 0) << "the receiver never connected";
    const linger now = {1, 0};
    setsockopt(accepted, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(accepted);
    pollfd p{serverSocket, POLLRDHUP, 0};
    ASSERT_EQ(1, poll(&p, 1, kWaitMs));
    std::string log;
    for (int i = 0; i < 3; ++i) {
        log += pollOnce();
    }
    EXPECT_EQ(
        connectedLog() + "Lost the connection to 127.0.0.1:" + std::to_string(serverPort) + "; retrying every 1 s\n",
        log);
}

TEST_F(Receiver, OverIpv6TheAddressIsShownInBrackets) {
    const int listener6 = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(listener6, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    if (bind(listener6, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener6, 4) != 0) {
        close(listener6);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    socklen_t length = sizeof address;
    getsockname(listener6, reinterpret_cast<sockaddr*>(&address), &length);
    serverHost = "::1";
    serverPort = ntohs(address.sin6_port);
    const std::string shown = "[::1]:" + std::to_string(serverPort);
    EXPECT_EQ("ServerStart()...\nUn-blocking socket...Connecting to " + shown + "...ERROR connecting", start());
    peer = acceptReceiver(listener6);
    close(listener6);
    ASSERT_GE(peer, 0) << "the receiver never connected over IPv6";
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ("Connected to " + shown + "\n", pollOnce());
    ASSERT_TRUE(sendAll(peer, bytesOf("six")));
    ASSERT_TRUE(waitUntilWaiting(3));
    EXPECT_EQ(chunkLog("six", 3), pollOnce());
}

TEST_F(Receiver, AConnectThatNeverCompletesIsReplacedAfterItsPeriod) {
    // A listener whose accept queue is full drops further SYNs: the
    // receiver's connect stays pending however long it waits.
    close(listener);
    std::vector<int> fillers;
    listener = silentListener(&fillers);
    ASSERT_GE(listener, 0) << "the queue took no connection at all";
    serverPort = portOf(listener);
    serverRetrySeconds = 1;
    EXPECT_EQ(connectingLog(), start());
    const int pending = serverSocket;
    std::string log;
    timespec begun, now;
    clock_gettime(CLOCK_MONOTONIC, &begun);
    do {
        log += pollOnce();
        poll(nullptr, 0, 10);
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while (log.empty() && now.tv_sec - begun.tv_sec < 5);
    EXPECT_EQ("No connection to 127.0.0.1:" + std::to_string(serverPort) + "; retrying every 1 s\n", log);
    EXPECT_GE((now.tv_sec - begun.tv_sec) * 1000 + (now.tv_nsec - begun.tv_nsec) / 1000000, 1000)
        << "given up before its period";
    EXPECT_NE(0, serverSocket) << "the next attempt follows at once";
    EXPECT_FALSE(isOpen(pending) && pending != serverSocket) << "the pending attempt was not closed";
    for (const int filler : fillers) {
        close(filler);
    }
}

TEST_F(Receiver, WithNoServerListeningConnectingFailsAndPollsStaySilent) {
    // A bound socket that does not listen keeps the port taken and refuses.
    close(listener);
    listener = boundOnLoopback();
    ASSERT_GE(listener, 0);
    serverPort = portOf(listener);

    EXPECT_EQ(connectingLog(), start());
    ASSERT_TRUE(isNonBlocking(serverSocket));
    ASSERT_TRUE(waitUntilSettled());
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR clears it; the next poll sees the refused socket anyway.
    getsockopt(serverSocket, SOL_SOCKET, SO_ERROR, &error, &length);
    EXPECT_EQ(ECONNREFUSED, error);

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ("", pollOnce()) << "poll " << i;
    }
    EXPECT_EQ(0, queuedSamples);
    const int fd = serverSocket;
    EXPECT_TRUE(isOpen(fd));
    // The link is down and no longer read: bytes under its descriptor stay.
    const int other = plantWaitingBytes(5);
    ASSERT_GE(other, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ("", pollOnce()) << "poll " << i << " with bytes under the socket";
    }
    EXPECT_EQ(5, waitingBytes()) << "the failed attempt's socket was still read";
    close(other);
    ServerStop();
    EXPECT_EQ(0, serverSocket);
    EXPECT_FALSE(isOpen(fd));
}

// Host texts that no lookup can find. The resolver rejects the two that are
// not names on its own; 999.999.999.999 ends in a number, so it is neither
// an address nor a name and no name server is asked about it (the resolver
// would ask one, and where none can be reached, as in the tests' private
// network namespace, the line would say that instead of "no such host").
class UnresolvableHost : public Receiver, public ::testing::WithParamInterface<const char*> {};

// The line of a lookup of `host` as the machine's resolver answers it.
std::string lookupFailureLine(const char* host) {
    if (EndsInNumber(host, std::strlen(host))) {
        return "ERROR, no such host\n";
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int status = getaddrinfo(host, "9998", &hints, &list);
    if (status == 0) {
        freeaddrinfo(list);
    }
    return status == EAI_AGAIN ? "ERROR, no name server answered the name lookup\n" : "ERROR, no such host\n";
}

TEST_P(UnresolvableHost, LogsNoSuchHostAndNeverConnects) {
    serverHost = GetParam();
    EXPECT_EQ("ServerStart()...\n" + lookupFailureLine(GetParam()), start());
    const int fd = serverSocket;
    ASSERT_GT(fd, 0);
    EXPECT_FALSE(isNonBlocking(fd)) << "un-blocking comes only after a successful lookup";
    sockaddr_in address{};
    socklen_t length = sizeof address;
    EXPECT_NE(0, getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length));
    EXPECT_EQ(ENOTCONN, errno) << "no connect attempt";

    // On an unconnected socket a receive fails at once, blocking mode or not.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ("", pollOnce()) << "poll " << i;
    }
    EXPECT_EQ(0, queuedSamples);
    ServerStop();
    EXPECT_EQ(0, serverSocket);
    EXPECT_FALSE(isOpen(fd));
}

// (An IPv6 address such as ::1 is an address now, not an unknown host.)
const char* const kUnresolvableNames[] = {"DottedOutOfRange", "LeadingHyphen", "Space"};
INSTANTIATE_TEST_SUITE_P(Hosts, UnresolvableHost, ::testing::Values("999.999.999.999", "-leading.hyphen", "two words"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(kUnresolvableNames[info.index]);
                         });

TEST_F(Receiver, WithoutAFreeDescriptorTheSocketFailsAndPollsStaySilent) {
    CaptureStderr();  // opens its file before the limit
    // With the lowest free descriptor as the limit, socket() gets none.
    const int lowestFree = open("/dev/null", O_RDONLY);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    const bool limited = setrlimit(RLIMIT_NOFILE, &tight) == 0;
    if (limited) {
        ServerStart();
        setrlimit(RLIMIT_NOFILE, &saved);
    }
    const std::string log = GetCapturedStderr();
    ASSERT_TRUE(limited) << "could not limit the descriptors";

    EXPECT_EQ("ServerStart()...\nERROR opening socket", log);
    EXPECT_LT(serverSocket, 0);
    EXPECT_EQ("", pollOnce());
    ServerStop();
    EXPECT_EQ(0, serverSocket);
}

TEST(ReceiverStop, WithoutAStartOrTwiceClosesNothingElse) {
    // 0 is what a stopped receiver holds for "no socket"; closing descriptor
    // 0 would take a file away from the program.
    if (!isOpen(0)) {
        ASSERT_EQ(0, open("/dev/null", O_RDONLY));
    }
    ASSERT_EQ(0, serverSocket);
    ServerStop();
    EXPECT_EQ(0, serverSocket);
    EXPECT_TRUE(isOpen(0));

    const int listener = listenOn(0);
    ASSERT_GE(listener, 0);
    const char* host = serverHost;
    const int port = serverPort;
    serverHost = "127.0.0.1";
    serverPort = portOf(listener);
    CaptureStderr();
    ServerStart();
    GetCapturedStderr();
    const int fd = serverSocket;
    ServerStop();
    EXPECT_FALSE(isOpen(fd));
    ServerStop();
    EXPECT_EQ(0, serverSocket);
    EXPECT_TRUE(isOpen(0)) << "the second stop closed descriptor 0";

    serverHost = host;
    serverPort = port;
    close(listener);
}

}  // namespace
