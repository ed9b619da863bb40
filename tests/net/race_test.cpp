// The receiver's lookup of a name and the race between its addresses, with
// the lookup's answer given through setLookupAnswer and every address a real
// one on 127.0.0.1: a listener that answers, a bound port that refuses, or a
// listener whose full accept queue drops the SYN and so stays silent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "clock.h"
#include "inside.h"
#include "loopback.h"
#include "net.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// What the name stands for in the tests: never asked of a name server.
constexpr const char* kName = "server.test";
// The port the console shows; each address carries its own.
constexpr int kShownPort = 9998;

enum Kind { kRefuses, kSilent, kAnswers };

std::string pollOnce() {
    CaptureStderr();
    ServerUpdate();
    return GetCapturedStderr();
}

// The port of the peer the receiver's socket is connected to, or 0.
int peerPort() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (serverSocket <= 0 || getpeername(serverSocket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return 0;
    }
    return ntohs(peer.sin_port);
}

// The descriptors open in this process.
int openDescriptors() {
    int open = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        open += isOpen(fd) ? 1 : 0;
    }
    return open;
}

bool hasPendingConnection(int listener) {
    pollfd p{listener, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// One server per address, of the kinds asked for, in that order; the
// fixture closes them all.
struct Servers {
    std::vector<int> fds;
    std::vector<int> ports;
    std::vector<int> fillers;
    bool ok = true;
};

void openServers(const std::vector<Kind>& kinds, Servers* servers) {
    for (const Kind kind : kinds) {
        const int fd = kind == kAnswers  ? listenOn(0)
                       : kind == kSilent ? silentListener(&servers->fillers)
                                         : boundOnLoopback();
        servers->ok = servers->ok && fd >= 0;
        servers->fds.push_back(fd);
        servers->ports.push_back(fd >= 0 ? portOf(fd) : 0);
    }
}

void closeServers(Servers* servers) {
    for (const int fd : servers->fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
    for (const int fd : servers->fillers) {
        close(fd);
    }
    *servers = Servers();
}

class Race : public ::testing::Test {
protected:
    void SetUp() override {
        savedHost = serverHost;
        savedPort = serverPort;
        serverHost = kName;
        serverPort = kShownPort;
    }
    void TearDown() override {
        ServerStop();
        closeServers(&servers);
        setLookupAnswer(nullptr, nullptr, -1);
        serverHost = savedHost;
        serverPort = savedPort;
        serverRetrySeconds = 0;
    }

    static std::string start() {
        CaptureStderr();
        ServerStart();
        return GetCapturedStderr();
    }

    // Polls as the main loop does, every 5 ms, until the connection is up
    // or `forMs` has passed; the console of those polls.
    static std::string pollFor(int forMs) {
        std::string log;
        const int64_t until = nowMs() + forMs;
        while (nowMs() < until && peerPort() == 0) {
            log += pollOnce();
            poll(nullptr, 0, 5);
        }
        if (peerPort() != 0) {
            log += pollOnce();
        }
        return log;
    }

    Servers servers;
    const char* savedHost = nullptr;
    int savedPort = 0;
};

const std::string kShown = std::string(kName) + ":" + std::to_string(kShownPort);
const std::string kStartLog = "ServerStart()...\nUn-blocking socket...Connecting to " + kShown + "...ERROR connecting";
const std::string kConnected = "Connected to " + kShown + "\n";

struct RaceCase {
    const char* name;
    std::vector<Kind> kinds;
    int winner;  // index into kinds; -1: none connects
    int retrySeconds;
    std::string pollLog;  // what the polls of the first 1.5 s write
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class AddressRace : public Race, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(AddressRace, TheFirstToConnectWinsWithTheLinesOfTheStart) {
    const RaceCase& c = GetParam();
    openServers(c.kinds, &servers);
    ASSERT_TRUE(servers.ok) << "a server could not be set up";
    serverRetrySeconds = c.retrySeconds;
    answerLookupWith(servers.ports);
    const int descriptors = openDescriptors();
    EXPECT_EQ(kStartLog, start());
    EXPECT_EQ(c.pollLog, pollFor(1500));
    EXPECT_EQ(c.winner < 0 ? 0 : servers.ports[static_cast<size_t>(c.winner)], peerPort());
    // Every socket of the race is the receiver's to close: none outlives it.
    ServerStop();
    EXPECT_EQ(descriptors, openDescriptors()) << "a socket of the race was left open";
    // Only the winner was ever connected to: an answering address after it
    // got no connection of its own.
    for (size_t i = 0; i < c.kinds.size(); ++i) {
        if (c.kinds[i] == kAnswers && static_cast<int>(i) != c.winner) {
            EXPECT_FALSE(hasPendingConnection(servers.fds[i])) << "address " << i << " was connected to as well";
        }
    }
}

const std::string kNoConnection = "No connection to " + kShown + "; retrying every 5 s\n";

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressRace,
    ::testing::Values(RaceCase{"OneAnswering", {kAnswers}, 0, 0, kConnected},
                      RaceCase{"TwoAnsweringTheFirstWins", {kAnswers, kAnswers}, 0, 0, kConnected},
                      RaceCase{"RefusedThenAnswering", {kRefuses, kAnswers}, 1, 0, kConnected},
                      RaceCase{"SilentThenAnswering", {kSilent, kAnswers}, 1, 0, kConnected},
                      RaceCase{"AnsweringThenSilent", {kAnswers, kSilent}, 0, 0, kConnected},
                      RaceCase{"SilentRefusedAnswering", {kSilent, kRefuses, kAnswers}, 2, 0, kConnected},
                      RaceCase{
                          "RefusedSilentRefusedAnswering", {kRefuses, kSilent, kRefuses, kAnswers}, 3, 0, kConnected},
                      RaceCase{"AllRefuse", {kRefuses, kRefuses}, -1, 0, ""},
                      RaceCase{"AllRefuseWithReconnecting", {kRefuses, kRefuses}, -1, 5, kNoConnection},
                      RaceCase{"AllSilent", {kSilent, kSilent}, -1, 0, ""},
                      // Still pending within the period: nothing to say yet.
                      RaceCase{"AllSilentWithReconnecting", {kSilent, kSilent}, -1, 5, ""}),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.name); });

TEST_F(Race, ANameWithNoAddressIsNoSuchHost) {
    answerLookupWith({});
    EXPECT_EQ("ServerStart()...\nERROR, no such host\n", start());
    EXPECT_EQ("", pollFor(100));
    EXPECT_EQ(0, peerPort());
}

TEST_F(Race, TheNextAddressIsTriedOnceTheSilentOneHasHadItsQuarterSecond) {
    openServers({kSilent, kAnswers}, &servers);
    ASSERT_TRUE(servers.ok);
    answerLookupWith(servers.ports);
    const int64_t begun = nowMs();
    EXPECT_EQ(kStartLog, start());
    int64_t tried = 0;
    while (nowMs() - begun < kWaitMs && tried == 0) {
        pollOnce();
        if (hasPendingConnection(servers.fds[1])) {
            tried = nowMs();
        }
        poll(nullptr, 0, 5);
    }
    ASSERT_NE(0, tried) << "the second address was never tried";
    // Not before the first had its 250 ms; within them once it had, with a
    // second to spare for a loaded machine's scheduling.
    EXPECT_GE(tried - begun, 250);
    EXPECT_LT(tried - begun, 250 + 1000);
}

TEST_F(Race, ANameWhoseAddressMovedIsLookedUpAnewAfterAFailedConnect) {
    serverRetrySeconds = 1;
    openServers({kAnswers, kAnswers}, &servers);
    ASSERT_TRUE(servers.ok);
    const int oldPort = servers.ports[0];
    const int newPort = servers.ports[1];
    answerLookupWith({oldPort});
    EXPECT_EQ(kStartLog, start());
    EXPECT_EQ(kConnected, pollFor(kWaitMs));
    ASSERT_EQ(oldPort, peerPort());

    // The server moves: its old address refuses, the name now gives the new.
    const int peer = acceptReceiver(servers.fds[0]);
    ASSERT_GE(peer, 0);
    close(peer);
    close(servers.fds[0]);
    servers.fds[0] = -1;
    answerLookupWith({newPort});

    // One period to notice the old address refuses, one more to the lookup.
    std::string log;
    const int64_t until = nowMs() + kWaitMs;
    while (nowMs() < until && peerPort() != newPort) {
        log += pollOnce();
        poll(nullptr, 0, 5);
    }
    log += pollOnce();
    EXPECT_EQ("Lost the connection to " + kShown + "; retrying every 1 s\n" + kConnected, log);
    EXPECT_EQ(newPort, peerPort()) << "the new address was never looked up";
}

TEST_F(Race, TheRetryPeriodIsCountedFromTheLossNotFromTheAttemptBefore) {
    serverRetrySeconds = 1;
    openServers({kAnswers}, &servers);
    ASSERT_TRUE(servers.ok);
    const int listener = servers.fds[0];
    answerLookupWith({servers.ports[0]});
    EXPECT_EQ(kStartLog, start());
    EXPECT_EQ(kConnected, pollFor(kWaitMs));
    int peer = acceptReceiver(listener);
    ASSERT_GE(peer, 0);

    // Most of a period after the attempt, the server goes away: a period
    // counted from the attempt would retry within a fifth of a second.
    poll(nullptr, 0, 800);
    close(peer);
    std::string log;
    int64_t lost = 0;
    const int64_t until = nowMs() + kWaitMs;
    while (nowMs() < until && lost == 0) {
        const int64_t before = nowMs();
        log += pollOnce();
        if (!log.empty()) {
            lost = before;
        }
        poll(nullptr, 0, 5);
    }
    ASSERT_NE(0, lost) << "the loss was never noticed";
    EXPECT_EQ("Lost the connection to " + kShown + "; retrying every 1 s\n", log);

    int64_t retried = 0;
    while (nowMs() - lost < kWaitMs && retried == 0) {
        log += pollOnce();
        if (hasPendingConnection(listener)) {
            retried = nowMs();
        }
        poll(nullptr, 0, 5);
    }
    ASSERT_NE(0, retried) << "no new attempt came";
    // The receiver's clock is this one.
    EXPECT_GE(retried - lost, 1000) << "retried on the period of the attempt before the loss";
    peer = acceptReceiver(listener);
    if (peer >= 0) {
        close(peer);
    }
}

// The receiver's clock, held still but where a test moves it: the 250 ms
// of an address and the retry period pass exactly when the test says.
int64_t heldNowMs = 0;
int64_t heldNow() { return heldNowMs; }
void heldWait(int64_t ms) { heldNowMs += ms > 0 ? ms : 0; }

class HeldClockRace : public Race {
protected:
    void SetUp() override {
        Race::SetUp();
        heldNowMs = 1000000;
        setClock(heldNow, heldWait);
    }
    void TearDown() override {
        Race::TearDown();
        setClock(nullptr, nullptr);
    }
    // Polls once `ms` after the last move of the clock; the console of it.
    static std::string pollAfter(int64_t ms) {
        heldNowMs += ms;
        return pollOnce();
    }
};

TEST_F(HeldClockRace, TheNextAddressIsTriedAtTheQuarterSecondAndNotBefore) {
    openServers({kSilent, kSilent, kAnswers}, &servers);
    ASSERT_TRUE(servers.ok);
    answerLookupWith(servers.ports);
    EXPECT_EQ(kStartLog, start());
    // The second address is silent too: only the third's listener can say
    // when the second step came, 250 ms after the first.
    EXPECT_EQ("", pollAfter(249));
    EXPECT_EQ("", pollAfter(1));
    EXPECT_EQ("", pollAfter(249));
    EXPECT_FALSE(hasPendingConnection(servers.fds[2])) << "the third address was tried before its quarter second";
    EXPECT_EQ("", pollAfter(1));
    ASSERT_TRUE(hasPendingConnection(servers.fds[2])) << "the third address was not tried at 500 ms";
    std::string log;
    for (int i = 0; i < 100 && log.empty(); ++i) {
        log += pollAfter(0);
        poll(nullptr, 0, 5);
    }
    EXPECT_EQ(kConnected, log);
    EXPECT_EQ(servers.ports[2], peerPort());
}

// With reconnecting, a name of kMaxAddresses addresses that drop the SYN:
// each attempt goes on to its last address, whatever the period, and is
// given up only a whole period after that one began.
constexpr int64_t kAddressTurnMs = 250;  // each address's time alone, as ServerStart promises

class EveryAddressWithReconnecting : public HeldClockRace, public ::testing::WithParamInterface<int> {
protected:
    // kMaxAddresses - 1 silent addresses, then one of `last`.
    void openName(Kind last) {
        std::vector<Kind> kinds(kMaxAddresses - 1, kSilent);
        kinds.push_back(last);
        openServers(kinds, &servers);
        ASSERT_TRUE(servers.ok) << "a server could not be set up";
        serverRetrySeconds = GetParam();
        answerLookupWith(servers.ports);
        EXPECT_EQ(kStartLog, start());
    }
    // The polls of the race up to the last address's start, one at each
    // address's quarter second.
    static std::string raceToTheLast() {
        std::string log;
        for (int i = 1; i < kMaxAddresses; ++i) {
            log += pollAfter(kAddressTurnMs);
        }
        return log;
    }
    std::string noConnection() const {
        return "No connection to " + kShown + "; retrying every " + std::to_string(GetParam()) + " s\n";
    }
};

TEST_P(EveryAddressWithReconnecting, TheLastAddressIsReached) {
    openName(kAnswers);
    EXPECT_EQ("", raceToTheLast()) << "the attempt was given up before its last address";
    ASSERT_TRUE(hasPendingConnection(servers.fds.back())) << "the last address was never tried";
    std::string log;
    for (int i = 0; i < 100 && log.empty(); ++i) {
        log += pollAfter(0);
        poll(nullptr, 0, 5);
    }
    EXPECT_EQ(kConnected, log);
    EXPECT_EQ(servers.ports.back(), peerPort());
}

TEST_P(EveryAddressWithReconnecting, IsGivenUpAPeriodAfterTheLastAddressBegan) {
    openName(kSilent);
    EXPECT_EQ("", raceToTheLast());
    const int64_t periodMs = GetParam() * kMsPerSecond;
    EXPECT_EQ("", pollAfter(periodMs - 1)) << "given up before the last address had its period";
    EXPECT_EQ(noConnection(), pollAfter(1));
    // The next attempt begins at once, from the first address.
    EXPECT_NE(0, serverSocket);
    EXPECT_EQ("", pollAfter(kAddressTurnMs - 1));
}

INSTANTIATE_TEST_SUITE_P(Periods, EveryAddressWithReconnecting, ::testing::Values(1, 5),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "s"; });

// What a retry after a loss connects to: the address that connected, with
// no new lookup (the name then finds nothing at all).
struct RetryCase {
    const char* name;
    std::vector<Kind> kinds;
    int winner;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryAfterLoss : public HeldClockRace, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryAfterLoss, GoesBackToTheAddressThatWorkedWithoutALookup) {
    const RetryCase& c = GetParam();
    serverRetrySeconds = 1;
    openServers(c.kinds, &servers);
    ASSERT_TRUE(servers.ok);
    answerLookupWith(servers.ports);
    EXPECT_EQ(kStartLog, start());
    std::string log;
    for (int i = 0; i < 400 && log.empty(); ++i) {
        log += pollAfter(5);
        poll(nullptr, 0, 1);
    }
    ASSERT_EQ(kConnected, log);
    const int winnerPort = servers.ports[static_cast<size_t>(c.winner)];
    ASSERT_EQ(winnerPort, peerPort());
    const int listener = servers.fds[static_cast<size_t>(c.winner)];
    const int peer = acceptReceiver(listener);
    ASSERT_GE(peer, 0);
    answerLookupWith({});
    close(peer);
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ("Lost the connection to " + kShown + "; retrying every 1 s\n", pollAfter(0));
    EXPECT_EQ("", pollAfter(999));
    EXPECT_FALSE(hasPendingConnection(listener)) << "retried before the period";
    pollAfter(1);
    log.clear();
    for (int i = 0; i < 100 && log.empty(); ++i) {
        log += pollAfter(0);
        poll(nullptr, 0, 5);
    }
    EXPECT_EQ(kConnected, log) << "not the address that worked, or a lookup made";
    EXPECT_EQ(winnerPort, peerPort());
}

INSTANTIATE_TEST_SUITE_P(Addresses, RetryAfterLoss,
                         ::testing::Values(RetryCase{"TheOnlyOne", {kAnswers}, 0},
                                           RetryCase{"TheSecondAfterARefusal", {kRefuses, kAnswers}, 1},
                                           RetryCase{"TheThirdAfterASilentOne", {kSilent, kRefuses, kAnswers}, 2}),
                         [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// A race in which the first connect fails late, while the second is still
// pending: the second wins, and it is the one a retry goes back to. Both
// listeners start silent (their SYNs dropped); then the first stops
// listening, so its connect is refused at the kernel's first retransmission
// (1 s), and the second gets room, so its connect is taken at its own
// (1 s after it began, 250 ms later).
TEST_F(Race, AfterAnEarlierConnectFailedLateTheWinnerIsTheAddressRemembered) {
    // A period longer than the race, which must not be cut short.
    serverRetrySeconds = 2;
    openServers({kSilent, kSilent}, &servers);
    ASSERT_TRUE(servers.ok);
    ASSERT_EQ(4u, servers.fillers.size());
    answerLookupWith(servers.ports);
    EXPECT_EQ(kStartLog, start());
    std::string log;
    const int64_t begun = nowMs();
    while (nowMs() - begun < 300) {
        log += pollOnce();
        poll(nullptr, 0, 5);
    }
    ASSERT_EQ("", log);
    close(servers.fds[0]);
    servers.fds[0] = -1;
    // The second listener's queue: its waiting filler taken, the other's
    // connect abandoned before it can retransmit.
    close(servers.fillers[3]);
    servers.fillers[3] = socket(AF_INET, SOCK_STREAM, 0);
    const int filler = acceptReceiver(servers.fds[1]);
    ASSERT_GE(filler, 0);
    close(filler);
    log += pollFor(kWaitMs);
    ASSERT_EQ(kConnected, log);
    ASSERT_EQ(servers.ports[1], peerPort());

    const int peer = acceptReceiver(servers.fds[1]);
    ASSERT_GE(peer, 0);
    answerLookupWith({});
    close(peer);
    log.clear();
    const int64_t until = nowMs() + kWaitMs;
    while (nowMs() < until && log.find("Connected") == std::string::npos) {
        log += pollOnce();
        poll(nullptr, 0, 5);
    }
    EXPECT_EQ("Lost the connection to " + kShown + "; retrying every 2 s\n" + kConnected, log)
        << "the retry did not go back to the winner";
    EXPECT_EQ(servers.ports[1], peerPort());
}

// An address whose family the kernel makes no socket for (as a kernel
// without IPv6 refuses an IPv6 one) is passed over: the race goes on to the
// addresses after it.
TEST_F(Race, AnAddressWithNoSocketOfItsFamilyIsPassedOver) {
    openServers({kAnswers}, &servers);
    ASSERT_TRUE(servers.ok);
    sockaddr_storage given[2] = {};
    socklen_t lengths[2] = {sizeof(sockaddr_in6), sizeof(sockaddr_in)};
    // A family number past every one the kernel knows: socket() says
    // EAFNOSUPPORT, as for IPv6 on a kernel built without it.
    given[0].ss_family = AF_MAX;
    const sockaddr_in answering = loopbackAddress(servers.ports[0]);
    std::memcpy(&given[1], &answering, sizeof answering);
    setLookupAnswer(given, lengths, 2);
    EXPECT_EQ(kStartLog, start());
    EXPECT_EQ(kConnected, pollFor(kWaitMs));
    EXPECT_EQ(servers.ports[0], peerPort()) << "the address after the one with no socket was never tried";
}

// A connect that completes at once (a local stream socket's does; TCP's on
// Linux never quite) writes the start-up's two OK lines, and the line that
// the connection is up.
TEST_F(Race, AConnectThatCompletesAtOnceWritesBothOkLines) {
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // In the abstract namespace: nothing on the file system.
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    const std::string name = "tavroline-race-" + std::to_string(getpid());
    std::memcpy(local.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(0, bind(listener, reinterpret_cast<const sockaddr*>(&local), length));
    ASSERT_EQ(0, listen(listener, 4));
    servers.fds.push_back(listener);
    sockaddr_storage given{};
    std::memcpy(&given, &local, sizeof local);
    setLookupAnswer(&given, &length, 1);
    const std::string log = start();
    // A local socket takes no TCP keepalive: its one line comes before.
    const std::string head = "ServerStart()...\nUn-blocking socket...Connecting to " + kShown + "...";
    const std::string tail = "a server that vanishes may go unnoticed\nOK\nOK\n" + kConnected;
    EXPECT_EQ(head, log.substr(0, head.size())) << log;
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(tail, log.substr(log.size() - tail.size())) << log;
    EXPECT_TRUE(hasPendingConnection(listener)) << "not connected";
}

// The race's sockets that the kernel reports settled in error (refused),
// polled without taking their error; the descriptors in `notOurs` are the
// tests' own.
int refusedSockets(const std::vector<int>& notOurs) {
    int refused = 0;
    for (int fd = 3; fd < 4096; ++fd) {
        struct stat status = {};
        bool theirs = false;
        for (const int other : notOurs) {
            theirs = theirs || other == fd;
        }
        if (theirs || fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) {
            continue;
        }
        pollfd p{fd, 0, 0};
        refused += poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0 ? 1 : 0;
    }
    return refused;
}

// Two connects refused in the same poll, with one after them still
// pending: both are given up and the pending one is kept, and wins once
// its server answers. All three start silent (their SYNs dropped); the
// first two then stop listening, so both are refused at the kernel's first
// retransmission, 1 s in; only then is the receiver polled again.
TEST_F(HeldClockRace, TwoConnectsRefusedInOnePollLeaveTheOneStillPending) {
    openServers({kSilent, kSilent, kSilent}, &servers);
    ASSERT_TRUE(servers.ok);
    ASSERT_EQ(6u, servers.fillers.size());
    answerLookupWith(servers.ports);
    EXPECT_EQ(kStartLog, start());
    EXPECT_EQ("", pollAfter(250));
    EXPECT_EQ("", pollAfter(250));
    for (int i = 0; i < 2; ++i) {
        close(servers.fds[static_cast<size_t>(i)]);
        servers.fds[static_cast<size_t>(i)] = -1;
    }
    std::vector<int> ours = servers.fillers;
    ours.push_back(servers.fds[2]);
    int refused = 0;
    for (int tries = 0; tries < 2 * kWaitMs / 5 && refused < 2; ++tries) {
        poll(nullptr, 0, 5);
        refused = refusedSockets(ours);
    }
    ASSERT_EQ(2, refused) << "the first two connects were not refused";
    EXPECT_EQ("", pollAfter(0));
    // The third server gets room: its waiting filler taken, the other's
    // connect abandoned before it can retransmit.
    close(servers.fillers[5]);
    servers.fillers[5] = socket(AF_INET, SOCK_STREAM, 0);
    const int filler = acceptReceiver(servers.fds[2]);
    ASSERT_GE(filler, 0);
    close(filler);
    std::string log;
    for (int i = 0; i < 2 * kWaitMs / 5 && log.empty(); ++i) {
        log += pollAfter(0);
        poll(nullptr, 0, 5);
    }
    EXPECT_EQ(kConnected, log) << "the connect still pending was given up with the refused ones";
    EXPECT_EQ(servers.ports[2], peerPort());
}

// With reconnecting, only the start-up waits its 200 ms for a lookup: a
// retry's lookup, behind a silent name server, holds no pass of the loop.
TEST_F(HeldClockRace, ARetrysLookupHoldsNoPassOfTheLoop) {
    serverRetrySeconds = 1;
    openServers({kRefuses}, &servers);
    ASSERT_TRUE(servers.ok);
    setLookupAnswer(nullptr, nullptr, kLookupHeld);
    const int64_t before = heldNowMs;
    EXPECT_EQ("ServerStart()...\n", start());
    EXPECT_EQ(200, heldNowMs - before) << "the start-up did not wait its 200 ms for the lookup";
    answerLookupWith(servers.ports);
    std::string log;
    for (int i = 0; i < 2 * kWaitMs / 5 && log.find("No connection") == std::string::npos; ++i) {
        log += pollAfter(0);
        poll(nullptr, 0, 5);
    }
    ASSERT_EQ("Un-blocking socket...Connecting to " + kShown + "...ERROR connecting" + "No connection to " + kShown +
                  "; retrying every 1 s\n",
              log);
    setLookupAnswer(nullptr, nullptr, kLookupHeld);
    heldNowMs += 1000;
    const int64_t retried = heldNowMs;
    EXPECT_EQ("", pollOnce());
    EXPECT_EQ(retried, heldNowMs) << "the retry's pass waited for the lookup";
}

}  // namespace

// A host in one of IPv4's shorthand forms (the built-in one, which no
// setting checks) is neither an address nor a name: getaddrinfo would read
// it as inet_aton does and connect to 127.0.0.1, so it is no such host, and
// no name server is asked either.
class ShorthandHost : public Race, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShorthandHost, IsNoSuchHostAndNothingIsConnectedTo) {
    openServers({kAnswers}, &servers);
    ASSERT_TRUE(servers.ok);
    serverHost = GetParam();
    serverPort = servers.ports[0];
    setLookupAnswer(nullptr, nullptr, kLookupHeld);
    EXPECT_EQ("ServerStart()...\nERROR, no such host\n", start());
    EXPECT_EQ("", pollFor(100));
    EXPECT_FALSE(hasPendingConnection(servers.fds[0])) << serverHost << " was read as 127.0.0.1";
}

INSTANTIATE_TEST_SUITE_P(Forms, ShorthandHost,
                         ::testing::Values("127.1", "127.0.1", "2130706433", "0x7f000001", "0x7f.1", "0177.0.0.1",
                                           "127.0.0.01", "127.0.0.1."));
