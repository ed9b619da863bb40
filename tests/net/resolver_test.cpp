// Names with many addresses through the machine's own resolver: run with
// many.hosts as /etc/hosts (tests/support/with_etc.sh), where many.test stands
// for 127.0.0.1 to 127.0.0.70 in that order, and mixed.test for three IPv4
// and three IPv6 addresses of the loopback.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <cstring>
#include <string>
#include <vector>

#include "clock.h"
#include "inside.h"
#include "loopback.h"
#include "net.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr int kNamedAddresses = 70;

// 127.0.0.`n`.
in_addr_t loopbackNumber(int n) { return htonl((127u << 24) | static_cast<uint32_t>(n)); }

struct ManyCase {
    const char* name;
    int listening;  // the server's address: 127.0.0.listening
    bool reached;
};

void PrintTo(const ManyCase& c, std::ostream* os) { *os << c.name; }

class ManyAddresses : public ::testing::TestWithParam<ManyCase> {
protected:
    void SetUp() override {
        savedHost = serverHost;
        savedPort = serverPort;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        ASSERT_EQ(0, getaddrinfo("many.test", nullptr, &hints, &list)) << "run with many.hosts as /etc/hosts";
        int found = 0;
        for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
            ++found;
        }
        freeaddrinfo(list);
        ASSERT_EQ(kNamedAddresses, found) << "run with many.hosts as /etc/hosts";
    }
    void TearDown() override {
        ServerStop();
        if (listener >= 0) {
            close(listener);
        }
        serverHost = savedHost;
        serverPort = savedPort;
        serverRetrySeconds = 0;
    }

    const char* savedHost = nullptr;
    int savedPort = 0;
    int listener = -1;
};

TEST_P(ManyAddresses, EveryKeptAddressIsTriedInTurn) {
    const ManyCase& c = GetParam();
    listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = loopbackNumber(c.listening);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 4));
    serverHost = "many.test";
    serverPort = portOf(listener);
    // With reconnecting an attempt that found nothing says so.
    serverRetrySeconds = 1;
    const std::string shown = "many.test:" + std::to_string(serverPort);

    CaptureStderr();
    ServerStart();
    std::string log = GetCapturedStderr();
    EXPECT_EQ("ServerStart()...\nUn-blocking socket...Connecting to " + shown + "...ERROR connecting", log);
    // Each refused address gives way to the next within a pass or two.
    log.clear();
    const int64_t until = nowMs() + kWaitMs;
    while (nowMs() < until && log.empty()) {
        CaptureStderr();
        ServerUpdate();
        log += GetCapturedStderr();
        poll(nullptr, 0, 2);
    }
    pollfd p{listener, POLLIN, 0};
    if (c.reached) {
        EXPECT_EQ("Connected to " + shown + "\n", log);
        EXPECT_EQ(1, poll(&p, 1, 0)) << "the server on 127.0.0." << c.listening << " was not connected to";
    } else {
        EXPECT_EQ("No connection to " + shown + "; retrying every 1 s\n", log);
        EXPECT_EQ(0, poll(&p, 1, 0)) << "an address past the bound was tried";
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ManyAddresses,
                         ::testing::Values(ManyCase{"TheFirst", 1, true}, ManyCase{"TheFifth", 5, true},
                                           ManyCase{"TheFiftieth", 50, true},
                                           ManyCase{"TheLastKept", kMaxAddresses, true},
                                           ManyCase{"OnePastTheBound", kMaxAddresses + 1, false},
                                           ManyCase{"TheLastNamed", kNamedAddresses, false}),
                         [](const ::testing::TestParamInfo<ManyCase>& info) { return std::string(info.param.name); });

// The resolver's first address of mixed.test stays silent, every other one
// answers: the second address tried, a quarter second later, is the
// other family's first, wherever the resolver put it.
TEST(MixedFamilies, TheSecondAddressTriedIsTheOtherFamilysFirst) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    ASSERT_EQ(0, getaddrinfo("mixed.test", "1", &hints, &list)) << "run with many.hosts as /etc/hosts";
    // Each address as the IPv4 one it reaches, in the resolver's order.
    std::vector<in_addr_t> reached;
    std::vector<int> families;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        families.push_back(a->ai_family);
        if (a->ai_family == AF_INET) {
            reached.push_back(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        } else {
            in_addr_t mapped;
            std::memcpy(&mapped, &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr.s6_addr[12], 4);
            reached.push_back(mapped);
        }
    }
    freeaddrinfo(list);
    ASSERT_EQ(6u, reached.size());
    size_t otherFirst = 0;
    while (otherFirst < families.size() && families[otherFirst] == families[0]) {
        ++otherFirst;
    }
    ASSERT_EQ(3u, otherFirst) << "the resolver no longer gives one family first; the case shows nothing";

    // One listener per address on the same port; the first one's accept
    // queue full, so that it drops the receiver's SYN.
    std::vector<int> listeners;
    std::vector<int> fillers;
    int port = 0;
    for (size_t i = 0; i < reached.size(); ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        listeners.push_back(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = reached[i];
        address.sin_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(0, bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
        ASSERT_EQ(0, listen(fd, i == 0 ? 0 : 4));
        port = portOf(fd);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (i == 0) {
            for (int f = 0; f < 2; ++f) {
                const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                fillers.push_back(filler);
            }
            pollfd first{fillers[0], POLLOUT, 0};
            ASSERT_EQ(1, poll(&first, 1, kWaitMs));
        }
    }
    const char* savedHost = serverHost;
    const int savedPort = serverPort;
    serverHost = "mixed.test";
    serverPort = port;
    CaptureStderr();
    ServerStart();
    std::string log;
    const int64_t until = nowMs() + kWaitMs;
    while (nowMs() < until && log.find("Connected") == std::string::npos) {
        ServerUpdate();
        poll(nullptr, 0, 5);
        log = GetCapturedStderr();
        CaptureStderr();
    }
    GetCapturedStderr();
    ServerStop();
    serverHost = savedHost;
    serverPort = savedPort;
    EXPECT_NE(std::string::npos, log.find("Connected to mixed.test:")) << log;
    for (size_t i = 1; i < listeners.size(); ++i) {
        pollfd p{listeners[i], POLLIN, 0};
        EXPECT_EQ(i == otherFirst ? 1 : 0, poll(&p, 1, 0)) << "address " << i << " of the resolver's order";
    }
    for (const int fd : listeners) {
        close(fd);
    }
    for (const int fd : fillers) {
        close(fd);
    }
}

}  // namespace
