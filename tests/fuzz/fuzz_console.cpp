// How outside text stands in the console, with any bytes: ShowValue, with any
// room, writes a zero-terminated text of printable ASCII (and at most a final
// ellipsis) that reads back, escape by escape, to the value's first bytes,
// all of them unless it ends in the ellipsis; ConsoleLog writes a message of
// up to 511 bytes as it is, and a longer one as its first bytes, the ellipsis
// and the line end the message had, 511 bytes in all. ConsoleWrite on a
// terminal (a pseudo-terminal stands in for stderr) writes printable ASCII,
// newline, tab and every well-formed UTF-8 character from U+00A0 up as they
// are and every other byte as \xHH, whatever the text's length, so that the
// escapes meet the end of its buffer at every distance; the C library's own
// UTF-8 decoder says what is well formed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "console.h"
#include "fuzz_check.h"

namespace {

const std::string kEllipsis = "\xe2\x80\xa6";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    FUZZ_CHECK(c >= 'a' && c <= 'f');
    return c - 'a' + 10;
}

// The bytes that the shown text `shown` stands for.
std::string readBack(const std::string& shown) {
    std::string bytes;
    for (size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        FUZZ_CHECK(c >= 0x20 && c < 0x7f && c != '"');
        if (c != '\\') {
            bytes.push_back(c);
            continue;
        }
        FUZZ_CHECK(i + 1 < shown.size());
        const char e = shown[++i];
        if (e == '\\' || e == '"') {
            bytes.push_back(e);
        } else if (e == 'n' || e == 'r' || e == 't') {
            bytes.push_back(e == 'n' ? '\n' : (e == 'r' ? '\r' : '\t'));
        } else {
            FUZZ_CHECK(e == 'x' && i + 2 < shown.size());
            const int high = hexDigit(shown[i + 1]);
            const int low = hexDigit(shown[i + 2]);
            const unsigned char b = static_cast<unsigned char>(high * 16 + low);
            // Only what has no plainer form is written as \xHH.
            FUZZ_CHECK(b < 0x20 || b >= 0x7f);
            FUZZ_CHECK(b != '\n' && b != '\r' && b != '\t');
            bytes.push_back(static_cast<char>(b));
            i += 2;
        }
    }
    return bytes;
}

void checkShowValue(const std::string& value, size_t outSize) {
    static char out[kShownValueSize + 64];
    std::memset(out, 'Z', sizeof out);
    FUZZ_CHECK(ShowValue(value.c_str(), out, outSize) == out);
    for (size_t i = outSize; i < sizeof out; ++i) {
        FUZZ_CHECK(out[i] == 'Z');
    }
    if (outSize == 0) {
        return;
    }
    const size_t length = strnlen(out, outSize);
    FUZZ_CHECK(length < outSize);
    std::string shown(out, length);
    const bool cut = shown.size() >= kEllipsis.size() &&
                     shown.compare(shown.size() - kEllipsis.size(), kEllipsis.size(), kEllipsis) == 0;
    if (cut) {
        shown.resize(shown.size() - kEllipsis.size());
    }
    const std::string bytes = readBack(shown);
    FUZZ_CHECK(value.compare(0, bytes.size(), bytes) == 0);
    FUZZ_CHECK(bytes.size() <= kShownValueBytes);
    if (!cut) {
        // Whole, or no room even for the ellipsis.
        FUZZ_CHECK(bytes == value || outSize < kEllipsis.size() + 1);
    } else {
        FUZZ_CHECK(bytes.size() < value.size());
    }
    if (outSize >= kShownValueSize && !cut) {
        FUZZ_CHECK(bytes == value);
    }
    if (outSize >= kShownValueSize && value.size() > kShownValueBytes) {
        FUZZ_CHECK(cut && bytes.size() == kShownValueBytes);
    }
}

// What ConsoleLog writes for `text` in a "%s" or "%s\n" format.
void checkConsoleLog(const std::string& text, bool line) {
    char* written = nullptr;
    size_t writtenSize = 0;
    FILE* capture = open_memstream(&written, &writtenSize);
    FUZZ_CHECK(capture != nullptr);
    FILE* saved = stderr;
    stderr = capture;
    if (line) {
        ConsoleLog("%s\n", text.c_str());
    } else {
        ConsoleLog("%s", text.c_str());
    }
    stderr = saved;
    FUZZ_CHECK(std::fclose(capture) == 0);
    const std::string got(written, writtenSize);
    std::free(written);

    const std::string message = line ? text + "\n" : text;
    if (message.size() <= 511) {
        FUZZ_CHECK(got == message);
        return;
    }
    const std::string end = line ? kEllipsis + "\n" : kEllipsis;
    FUZZ_CHECK(got.size() == 511);
    FUZZ_CHECK(got.compare(got.size() - end.size(), end.size(), end) == 0);
    FUZZ_CHECK(message.compare(0, got.size() - end.size(), got, 0, got.size() - end.size()) == 0);
}

// What a terminal must be shown for `text`.
std::string terminalForm(const std::string& text) {
    std::string shown;
    std::mbstate_t state{};
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        size_t length = 0;
        if (c < 0x80) {
            length = (c >= 0x20 && c < 0x7f) || c == '\n' || c == '\t' ? 1 : 0;
        } else {
            wchar_t wide = 0;
            state = std::mbstate_t{};
            const size_t n = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
            // glibc decodes up to 0x7fffffff; Unicode, and UTF-8, end at U+10FFFF.
            const bool character = n != static_cast<size_t>(-1) && n != static_cast<size_t>(-2) && n > 0;
            length = character && wide >= 0xa0 && wide <= 0x10ffff ? n : 0;
        }
        if (length > 0) {
            shown.append(text, at, length);
            at += length;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
            ++at;
        }
    }
    return shown;
}

// The pseudo-terminal, in raw mode so that what is read is what was written.
int terminalMaster = -1;
int terminalSlave = -1;

void openTerminal() {
    terminalMaster = posix_openpt(O_RDWR | O_NOCTTY);
    FUZZ_CHECK(terminalMaster >= 0 && grantpt(terminalMaster) == 0 && unlockpt(terminalMaster) == 0);
    terminalSlave = open(ptsname(terminalMaster), O_RDWR | O_NOCTTY);
    FUZZ_CHECK(terminalSlave >= 0);
    termios mode;
    FUZZ_CHECK(tcgetattr(terminalSlave, &mode) == 0);
    cfmakeraw(&mode);
    FUZZ_CHECK(tcsetattr(terminalSlave, TCSANOW, &mode) == 0);
}

// Longer texts would fill the terminal's buffer before it is read.
constexpr size_t kTerminalText = 900;

// A byte the console never writes as it is: written after the text, it
// marks where the console's output ends, however late the terminal hands
// it on.
constexpr char kEnd = '\x01';

void checkTerminal(const std::string& text) {
    const std::string expected = terminalForm(text) + kEnd;
    const int saved = dup(STDERR_FILENO);
    FUZZ_CHECK(saved >= 0 && dup2(terminalSlave, STDERR_FILENO) == STDERR_FILENO);
    // libFuzzer's -timeout alarm (SIGALRM, without SA_RESTART) would make a
    // write to the terminal fail with EINTR, and the console drops what a
    // failed write held: a fault of the harness, not of the console. Held
    // off while the console writes, it comes right after.
    sigset_t alarm;
    sigset_t before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    FUZZ_CHECK(pthread_sigmask(SIG_BLOCK, &alarm, &before) == 0);
    ConsoleWrite(text.data(), text.size());
    FUZZ_CHECK(pthread_sigmask(SIG_SETMASK, &before, nullptr) == 0);
    FUZZ_CHECK(dup2(saved, STDERR_FILENO) == STDERR_FILENO);
    close(saved);
    // The harness's own calls are tried again when the alarm interrupts them.
    ssize_t wrote = 0;
    do {
        wrote = write(terminalSlave, &kEnd, 1);
    } while (wrote < 0 && errno == EINTR);
    FUZZ_CHECK(wrote == 1);
    std::string got;
    char buffer[4096];
    pollfd watch = {terminalMaster, POLLIN, 0};
    while (got.empty() || got.back() != kEnd) {
        const int ready = poll(&watch, 1, 5000);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready != 1) {
            break;
        }
        const ssize_t n = read(terminalMaster, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        FUZZ_CHECK(n > 0);
        got.append(buffer, static_cast<size_t>(n));
    }
    FUZZ_CHECK(got == expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FUZZ_CHECK(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr);
    openTerminal();
    return 0;
}

// The first byte chooses ShowValue's room (0 to 318 bytes) and whether the
// message is a line; the rest, up to its first zero byte, is the text,
// repeated when the second byte's top bit is set so that the cut is reached.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    const uint8_t first = in.byte();
    const uint8_t second = in.byte();
    std::string text(reinterpret_cast<const char*>(in.data), strnlen(reinterpret_cast<const char*>(in.data), in.size));
    if ((second & 0x80) != 0 && !text.empty()) {
        const size_t times = 1 + (second & 0x7f);
        std::string repeated;
        for (size_t i = 0; i < times; ++i) {
            repeated += text;
        }
        text = repeated;
    }
    checkShowValue(text, (static_cast<size_t>(first) * 5 / 4) % (kShownValueSize + 61));
    checkConsoleLog(text, (first & 1) != 0);
    checkTerminal(text.substr(0, kTerminalText));
    return 0;
}
