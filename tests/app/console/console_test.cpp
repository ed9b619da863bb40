// How outside values stand in a console line (ShowValue), that a message
// longer than the console's buffer is cut visibly and stays a line, and that
// outside text (ConsoleWrite) reaches a terminal harmless and a pipe as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "console.h"

namespace {

struct ShownCase {
    std::string value;
    std::string shown;
};

const std::string kEllipsis = "\xe2\x80\xa6";

// clang-format off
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
// clang-format on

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
        EXPECT_LT(length, size) << "size " << size;
        // Whole escapes only, and the ellipsis whenever something was left out.
        if (size >= 4 + 4) {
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
    // The message is the value and 15 bytes (16 with its line end): 495 and
    // 496 make one of 511 and of 512 bytes with a line end, 496 and 497 without.
    const LogCase cases[] = {{10, true},  {495, true},  {496, true},  {497, true},  {498, true},
                             {600, true}, {2000, true}, {496, false}, {497, false}, {600, false}};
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
        const std::string end = kEllipsis + (c.newline ? "\n" : "");
        ASSERT_EQ(511u, written.size()) << c.valueLength;
        EXPECT_EQ(whole.substr(0, 511 - end.size()), written.substr(0, 511 - end.size()));
        EXPECT_EQ(end, written.substr(511 - end.size())) << c.valueLength;
    }
}

struct WrittenCase {
    std::string text;
    std::string onTerminal;
};

// clang-format off
const WrittenCase kWrittenCases[] = {
    {"hello world\n", "hello world\n"},
    {"tab\there 100% %s", "tab\there 100% %s"},
    {"\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J"},
    {"over\rwritten\b\x7f", "over\\x0dwritten\\x08\\x7f"},
    {std::string("a\0b", 3), "a\\x00b"},
    // UTF-8 text stays readable; C1 controls (CSI as U+009B or a lone 0x9b)
    // and what is not well-formed UTF-8 do not reach the terminal.
    {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x93\xbb", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x93\xbb"},
    {"\xc2\x9b" "2J \x9b" "31m \xc2\xa0", "\\xc2\\x9b2J \\x9b31m \xc2\xa0"},
    {"\xc3", "\\xc3"},
    {"\xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xf8",
     "\\xc0\\xaf \\xe0\\x80\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xf8"},
    {std::string(300, '\x1b'), [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "\\x1b";
         return s;
     }()},
};
// clang-format on

// What ConsoleWrite of `text` puts on the descriptor that stands in for
// stderr, read back from `reader`.
std::string writtenThrough(int writer, int reader, const std::string& text, size_t expected) {
    const int saved = dup(STDERR_FILENO);
    dup2(writer, STDERR_FILENO);
    ConsoleWrite(text.data(), text.size());
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string got;
    char buffer[4096];
    pollfd watch = {reader, POLLIN, 0};
    // The write has returned, so its bytes are there; a text shorter than
    // expected is not waited for long.
    while (got.size() < expected && poll(&watch, 1, got.empty() ? 2000 : 200) == 1) {
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// A pseudo-terminal in raw mode, so that its master reads the bytes as they
// were written (no newline made into CR LF). False where none can be had.
bool openRawTerminal(int* master, int* terminal) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) {
        return false;
    }
    *terminal = open(ptsname(*master), O_RDWR | O_NOCTTY);
    termios mode;
    if (*terminal < 0 || tcgetattr(*terminal, &mode) != 0) {
        return false;
    }
    cfmakeraw(&mode);
    return tcsetattr(*terminal, TCSANOW, &mode) == 0;
}

TEST(ConsoleWrite, EscapesWhatWouldDriveATerminal) {
    int master = -1;
    int terminal = -1;
    ASSERT_TRUE(openRawTerminal(&master, &terminal));
    for (const WrittenCase& c : kWrittenCases) {
        EXPECT_EQ(c.onTerminal, writtenThrough(terminal, master, c.text, c.onTerminal.size())) << c.onTerminal;
    }
    close(terminal);
    close(master);
}

// The console escapes into a buffer of 256 bytes and writes it out when the
// next piece might not fit: an escape (four bytes) or a character of two to
// four bytes then stands at every distance from its end. Each text is a run
// of plain letters, to put the pieces after it at each alignment, and ten
// pieces of one kind.
TEST(ConsoleWrite, PiecesThatCrossTheEndOfItsBufferAtEveryAlignment) {
    int master = -1;
    int terminal = -1;
    ASSERT_TRUE(openRawTerminal(&master, &terminal));
    const WrittenCase pieces[] = {
        {"\x1b", "\\x1b"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"\xe2\x82\xac", "\xe2\x82\xac"},
        {"\xf0\x9f\x93\xbb", "\xf0\x9f\x93\xbb"},
        {"\xc2\x9b", "\\xc2\\x9b"},
    };
    for (const WrittenCase& piece : pieces) {
        for (size_t letters = 240; letters <= 260; ++letters) {
            std::string text(letters, 'a');
            std::string shown(letters, 'a');
            for (int i = 0; i < 10; ++i) {
                text += piece.text;
                shown += piece.onTerminal;
            }
            text += "z";
            shown += "z";
            EXPECT_EQ(shown, writtenThrough(terminal, master, text, shown.size()))
                << letters << " letters before " << piece.onTerminal;
        }
    }
    close(terminal);
    close(master);
}

TEST(ConsoleWrite, LeavesAPipeByteForByte) {
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    for (const WrittenCase& c : kWrittenCases) {
        EXPECT_EQ(c.text, writtenThrough(ends[1], ends[0], c.text, c.text.size())) << c.onTerminal;
    }
    close(ends[0]);
    close(ends[1]);
}

// A library that failed without a word gets the caller's words instead:
// an empty text is no reason.
TEST(ReasonOr, TakesWhatWasSaidUnlessItIsEmpty) {
    const char* const fallback = "it gave no reason";
    const struct {
        const char* said;
        const char* expected;
    } cases[] = {
        {"No available audio device", "No available audio device"},
        {" ", " "},
        {"", fallback},
        {nullptr, fallback},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.expected, reasonOr(c.said, fallback)) << (c.said != nullptr ? c.said : "(null)");
    }
}

}  // namespace

// Once a thread is ending the process with its own last line, no other line
// follows it: the main loop's, written while that line waits for stderr.
TEST(ConsoleEnd, NoLineComesAfterIt) {
    EXPECT_EXIT(
        {
            ConsoleLog("before\n");
            ConsoleEnd();
            ConsoleLog("SDL_QUIT received, exiting loop...\n");
            ConsoleWrite("text\n", 5);
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0), "^before\n$");
}
