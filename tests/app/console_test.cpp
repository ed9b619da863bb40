// How outside values stand in a console line (ShowValue), and that a
// message longer than the console's buffer is cut visibly and stays a line.
#include <gtest/gtest.h>

#include <string>

#include "console.h"

namespace {

// Checks ShowValue against a table of exact results and a sweep over buffer sizes, then ConsoleLog
// against messages on both sides of its length limit. The sweep looks only at bounds and whole
// pieces, while the log test rebuilds the uncut message and derives the expected cut from it.
// Every case fills its own buffers, so the order of cases does not matter.
struct ShownCase {
    std::string value;
    std::string shown;
};

const std::string kEllipsis = "\xe2\x80\xa6";

// The limit counts 64 bytes of input, not of output: 64 newlines come out as 128 characters before
// the ellipsis. Some literals are split because a hex escape takes every hex digit after it, so
// \x9b31 would be read as one number.
const ShownCase kShownCases[] = {
    {"", ""},
    {"127.0.0.1:9998", "127.0.0.1:9998"},
    {"100% %s %n", "100% %s %n"},
    {"x\ntavroline: Connected to 127.0.0.1:9998", "x\\ntavroline: Connected to 127.0.0.1:9998"},
    {"a\rb\tc", "a\\rb\\tc"},
    {"\x1b[2J\x1b]0;t\x07", "\\x1b[2J\\x1b]0;t\\x07"},
    {"q\"uote\\", "q\\\"uote\\\\"},
    {"\x7f\x01\x1f", "\\x7f\\x01\\x1f"},
    {"Gr\xc3\xbc\xc3\x9f" "e \x9b" "31m", "Gr\\xc3\\xbc\\xc3\\x9fe \\x9b31m"},
    {std::string(64, 'a'), std::string(64, 'a')},
    {std::string(65, 'a'), std::string(64, 'a') + kEllipsis},
    {std::string(600, 'b'), std::string(64, 'b') + kEllipsis},
    {std::string(64, '\n') + "x", [] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\\n";
         return s + kEllipsis;
     }()},
    {std::string(100, '\x1b'), [] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\\x1b";
         return s + kEllipsis;
     }()},
};

TEST(ShowValue, EscapesAndShortens) {
    for (const ShownCase& c : kShownCases) {
        char out[kShownValueSize];
        EXPECT_EQ(c.shown, std::string(ShowValue(c.value.c_str(), out, sizeof out))) << "value: " << c.value;
    }
}

TEST(ShowValue, NeverWritesPastTheBuffer) {
    const std::string value(300, '\x01');
    for (size_t size = 1; size <= kShownValueSize; ++size) {
        std::string out(size + 8, '#');
        ShowValue(value.c_str(), &out[0], size);
        EXPECT_EQ(std::string(8, '#'), out.substr(size)) << "size " << size;
        const size_t length = std::string(out.c_str()).size();
        // A missing zero byte would let the count run on into the guard characters and reach size
        // or more.
        EXPECT_LT(length, size) << "size " << size;
        // Whole escapes only, and the ellipsis whenever something was left out.
        if (size >= 4 + 4) {
            // Eight bytes are the least that hold one four-byte escape, the three-byte ellipsis
            // and the zero.
            EXPECT_EQ(kEllipsis, out.substr(length - 3, 3)) << "size " << size;
            EXPECT_EQ(0u, (length - 3) % 4) << "size " << size;
        }
    }
}

struct LogCase {
    size_t valueLength;
    bool newline;
};

TEST(ConsoleLog, ALongMessageIsCutVisiblyAndStaysALine) {
    const LogCase cases[] = {{10, true}, {497, true}, {498, true}, {600, true}, {2000, true}, {600, false}};
    for (const LogCase& c : cases) {
        const std::string value(c.valueLength, 'v');
        testing::internal::CaptureStderr();
        if (c.newline) {
            ConsoleLog("tavroline: X=\"%s\"\n", value.c_str());
        } else {
            ConsoleLog("tavroline: X=\"%s\"", value.c_str());
        }
        const std::string written = testing::internal::GetCapturedStderr();
        const std::string whole = "tavroline: X=\"" + value + "\"" + (c.newline ? "\n" : "");
        if (whole.size() <= 511) {
            EXPECT_EQ(whole, written);
            continue;
        }
        // With a line end the cut message is 507 bytes of text, 3 of ellipsis and the newline, 511
        // in all; without one it is 508 and 3.
        const std::string end = kEllipsis + (c.newline ? "\n" : "");
        // Stops the test here, because substr below would throw on a text that is too short.
        ASSERT_EQ(511u, written.size()) << c.valueLength;
        EXPECT_EQ(whole.substr(0, 511 - end.size()), written.substr(0, 511 - end.size()));
        EXPECT_EQ(end, written.substr(511 - end.size())) << c.valueLength;
    }
}

}  // namespace
