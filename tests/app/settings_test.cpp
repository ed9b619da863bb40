// TAVROLINE_SERVER values: what parses, into which host and port, and what
// is refused without touching the caller's host or port.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app.h"

namespace {

// Feeds setting texts to the three parsers and checks both the returned verdict and the output
// variables. Outputs are filled beforehand with marker values that no accepted setting produces,
// or, for the two-valued queue flag, with each value in turn, so a refusal that still wrote
// something shows up. The server tests go from a table of forms to the length limits of a name and
// then to buffers too small for the result. A refused row carries placeholders for its results,
// and the loops do not compare the output with them.
struct Case {
    const char* value;
    bool parses;
    const char* host;
    int port;
};

// A row without a port expects 9998, the default the test passes in. Ports run from 1 to 65535 in
// plain digits, so 65535 parses while 65536, 0 and 080 are refused. An IPv6 address needs its
// brackets because the port separator is a colon too: in 2001:db8::1:7000 the 7000 could be the
// last group or a port.
const Case kCases[] = {
    {"127.0.0.2", true, "127.0.0.2", 9998},
    {"127.0.0.2:7000", true, "127.0.0.2", 7000},
    {"relay.example:1", true, "relay.example", 1},
    {"a-b.c0:65535", true, "a-b.c0", 65535},
    {"LOCALHOST", true, "LOCALHOST", 9998},
    {"host.", true, "host.", 9998},
    {"", false, nullptr, 0},
    {":9998", false, nullptr, 0},
    {"host:", false, nullptr, 0},
    {"host:0", false, nullptr, 0},
    {"host:65536", false, nullptr, 0},
    {"host:99999", false, nullptr, 0},
    {"host:123456", false, nullptr, 0},
    {"host:x", false, nullptr, 0},
    {"host:-1", false, nullptr, 0},
    {"host:+80", false, nullptr, 0},
    {"host:080", false, nullptr, 0},
    {"host: 80", false, nullptr, 0},
    {"host:80:81", false, nullptr, 0},
    {"ho st", false, nullptr, 0},
    {"-host", false, nullptr, 0},
    {"host-", false, nullptr, 0},
    {"a..b", false, nullptr, 0},
    {".host", false, nullptr, 0},
    {"host_name", false, nullptr, 0},
    {"%s%n", false, nullptr, 0},
    // IPv4 only as four decimal parts of 0 to 255 without leading zeros: the
    // resolver reads the old shorthand forms, octal and hex parts too, and
    // would connect elsewhere than a typo meant.
    {"0.0.0.0", true, "0.0.0.0", 9998},
    {"10.0.0.1", true, "10.0.0.1", 9998},
    {"255.255.255.255:7010", true, "255.255.255.255", 7010},
    {"192.168.1.10", true, "192.168.1.10", 9998},
    {"192.168.1.010", false, nullptr, 0},
    {"010.0.0.1", false, nullptr, 0},
    {"127.0.0.010:7010", false, nullptr, 0},
    {"127.00.0.1", false, nullptr, 0},
    {"127.1", false, nullptr, 0},
    {"127.0.1", false, nullptr, 0},
    {"2130706433", false, nullptr, 0},
    {"0x7f000001", false, nullptr, 0},
    {"0X7F.1", false, nullptr, 0},
    {"0X7F000001", false, nullptr, 0},
    {"127.0.0.0x1", false, nullptr, 0},
    {"0x", false, nullptr, 0},
    {"0", false, nullptr, 0},
    {"00", false, nullptr, 0},
    {"1.2.3.256", false, nullptr, 0},
    {"1.2.3.4.5", false, nullptr, 0},
    {"1.2.3.4.", false, nullptr, 0},
    {"1.2.3.0004", false, nullptr, 0},
    {"example.123", false, nullptr, 0},
    {"relay.0xff", false, nullptr, 0},
    // A name's last label may hold digits, just not only digits or a hex
    // number; the labels before it may be anything.
    {"1.2.3.4a", true, "1.2.3.4a", 9998},
    {"0x7f.example", true, "0x7f.example", 9998},
    {"10.0.0.example.:80", true, "10.0.0.example.", 80},
    {"relay.0xg", true, "relay.0xg", 9998},
    {"host1", true, "host1", 9998},
    {"123host", true, "123host", 9998},
    // IPv6 addresses stand in brackets; the host is the address alone.
    {"[::1]:9998", true, "::1", 9998},
    {"[::1]", true, "::1", 9998},
    {"[2001:db8::1]:7000", true, "2001:db8::1", 7000},
    {"[::ffff:192.0.2.1]:80", true, "::ffff:192.0.2.1", 80},
    {"[2001:0db8:0000:0000:0000:ffff:192.168.100.200]", true, "2001:0db8:0000:0000:0000:ffff:192.168.100.200", 9998},
    {"::1", false, nullptr, 0},
    {"2001:db8::1:7000", false, nullptr, 0},
    {"[::1", false, nullptr, 0},
    {"[::1]:", false, nullptr, 0},
    {"[::1]:0", false, nullptr, 0},
    {"[::1]7000", false, nullptr, 0},
    {"[::1]]", false, nullptr, 0},
    {"[]", false, nullptr, 0},
    {"[]:80", false, nullptr, 0},
    {"[127.0.0.1]", false, nullptr, 0},
    {"[localhost]", false, nullptr, 0},
    {"[::g]", false, nullptr, 0},
    {"[1:2:3:4:5:6:7:8:9]", false, nullptr, 0},
    {"[fe80::1%lo]", false, nullptr, 0},
    {"[ ::1]", false, nullptr, 0},
    {"[%s%n]", false, nullptr, 0},
};

TEST(ServerSetting, ParsesOrRefusesEachValue) {
    for (const Case& c : kCases) {
        char host[254];
        // The marker fill makes a write to the host visible after a refusal; the zero in the last
        // byte keeps the buffer a valid string even if nothing is written.
        std::memset(host, 'X', sizeof host);
        host[sizeof host - 1] = '\0';
        // No accepted port is negative, so -7 can only survive if the parser left the variable
        // alone.
        int port = -7;
        EXPECT_EQ(ParseServerSetting(c.value, 9998, host, sizeof host, &port), c.parses) << "value [" << c.value << "]";
        if (c.parses) {
            EXPECT_STREQ(host, c.host) << "value [" << c.value << "]";
            EXPECT_EQ(port, c.port) << "value [" << c.value << "]";
        } else {
            EXPECT_EQ(port, -7) << "value [" << c.value << "] changed the port";
            EXPECT_EQ(host[0], 'X') << "value [" << c.value << "] changed the host";
        }
    }
}

TEST(ServerSetting, HostNameLimits) {
    char host[254];
    int port = 0;
    // A label between dots may have 63 characters; the same label with one more is refused
    // although the buffer has plenty of room.
    const std::string label63(63, 'a');
    EXPECT_TRUE(ParseServerSetting(label63.c_str(), 9998, host, sizeof host, &port));
    EXPECT_FALSE(ParseServerSetting((label63 + "a").c_str(), 9998, host, sizeof host, &port));

    // 253 characters is the longest name; it fills the buffer with its zero.
    std::string longest;
    // Short labels keep the 63-character label limit out of the way, so only the total length is
    // tested. The loop stops after 63 rounds at 252 characters, since 252 + 4 is over 253, and the
    // line after it adds a single d. The name therefore ends in a letter and not in a dot.
    while (longest.size() + 4 <= 253) {
        longest += "abc.";
    }
    longest += std::string(253 - longest.size(), 'd');
    ASSERT_EQ(longest.size(), 253u);
    // The limit applies to the host alone: with its port this value is 256 characters long and
    // still parses.
    EXPECT_TRUE(ParseServerSetting((longest + ":80").c_str(), 9998, host, sizeof host, &port));
    EXPECT_EQ(std::string(host), longest);
    EXPECT_FALSE(ParseServerSetting((longest + "d").c_str(), 9998, host, sizeof host, &port));
    // Refused as a name, not for want of room.
    char roomy[300];
    EXPECT_FALSE(ParseServerSetting((longest + "d").c_str(), 9998, roomy, sizeof roomy, &port));
}

TEST(ServerSetting, NeverWritesPastASmallBuffer) {
    // Only the first 8 bytes are offered to the parser; the 4 behind them are guards that must
    // keep their Z.
    char buffer[8 + 4];
    std::memset(buffer, 'Z', sizeof buffer);
    int port = 0;
    // A valid name longer than the 8 bytes offered is refused, not cut.
    EXPECT_FALSE(ParseServerSetting("relay.example", 9998, buffer, 8, &port));
    // The address has exactly 8 characters and would need 9 bytes with its zero.
    EXPECT_FALSE(ParseServerSetting("1.2.3.45", 9998, buffer, 8, &port)) << "no room for its zero byte";
    // Compares all 12 bytes, so the two refusals above may not leave even a partial name in the
    // part they were offered.
    EXPECT_EQ(std::string(sizeof buffer, 'Z'), std::string(buffer, sizeof buffer));
    // Seven characters and the zero fill the 8 bytes exactly, the largest result that fits.
    EXPECT_TRUE(ParseServerSetting("1.2.3.4", 9998, buffer, 8, &port));
    EXPECT_STREQ(buffer, "1.2.3.4");
    for (size_t i = 8; i < sizeof buffer; ++i) {
        EXPECT_EQ(buffer[i], 'Z');
    }
    // The same for an IPv6 address: its brackets are not stored.
    EXPECT_FALSE(ParseServerSetting("[2001:db8::1]", 9998, buffer, 8, &port));
    // Without its brackets the address has 7 characters, so 7 bytes fall short by the zero alone.
    EXPECT_FALSE(ParseServerSetting("[::1:2:3]", 9998, buffer, 7, &port)) << "no room for its zero byte";
    // The value is longer than the buffer, but only the 5 characters of the address have to fit.
    EXPECT_TRUE(ParseServerSetting("[::1:2]:80", 9998, buffer, 8, &port));
    EXPECT_STREQ(buffer, "::1:2");
    for (size_t i = 8; i < sizeof buffer; ++i) {
        EXPECT_EQ(buffer[i], 'Z');
    }
    EXPECT_FALSE(ParseServerSetting(nullptr, 9998, buffer, 8, &port));
}

}  // namespace

namespace {

TEST(RetrySetting, WholeSecondsFromOneTo3600) {
    const struct {
        const char* value;
        int seconds;  // 0: refused
    } cases[] = {
        {"1", 1},  {"5", 5},  {"3600", 3600}, {"0", 0},  {"3601", 0}, {"x", 0},     {"", 0},       {"-5", 0},
        {"+5", 0}, {"05", 0}, {"5 ", 0},      {" 5", 0}, {"1.5", 0},  {"99999", 0}, {"123456", 0},
    };
    for (const auto& c : cases) {
        int seconds = -7;
        EXPECT_EQ(ParseRetrySetting(c.value, &seconds), c.seconds != 0) << "value [" << c.value << "]";
        // Zero can mark a refusal in the table because 0 is itself not an accepted period. For
        // 3601 the variable must still hold -7, while for 3600 it must hold 3600.
        EXPECT_EQ(seconds, c.seconds != 0 ? c.seconds : -7) << "value [" << c.value << "]";
    }
    int seconds = -7;
    EXPECT_FALSE(ParseRetrySetting(nullptr, &seconds));
}

TEST(QueueSetting, OnlyZeroAndOne) {
    const struct {
        const char* value;
        int queue;  // -1: refused
    } cases[] = {
        {"1", 1},   {"0", 0},   {"", -1},    {"2", -1},    {"01", -1},
        {"1 ", -1}, {" 1", -1}, {"yes", -1}, {"true", -1}, {"-1", -1},
    };
    for (const auto& c : cases) {
        // Starting from both values tells a write from a lucky match: a parser that accepted 1
        // without storing it would pass if the flag were already true, but not if it began as
        // false.
        for (const bool before : {false, true}) {
            bool queue = before;
            EXPECT_EQ(ParseQueueSetting(c.value, &queue), c.queue >= 0) << "value [" << c.value << "]";
            // An accepted text decides the flag whatever it was before; a refused one must leave
            // the starting value.
            EXPECT_EQ(queue, c.queue >= 0 ? c.queue == 1 : before) << "value [" << c.value << "]";
        }
    }
    // Starts as true so that a null value resetting the flag to false would be noticed.
    bool queue = true;
    EXPECT_FALSE(ParseQueueSetting(nullptr, &queue));
    EXPECT_TRUE(queue);
}

}  // namespace
