// The console log, its escaping and the standard streams' guard.

#include "console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// What ends a cut message: no escaped byte is ever one of these three.
constexpr char kEllipsis[] = "\xe2\x80\xa6";

constexpr char kHex[] = "0123456789abcdef";

// Writes c as \xHH into piece; returns its length.
size_t hexEscape(unsigned char c, char* piece) {
    piece[0] = '\\';
    piece[1] = 'x';
    piece[2] = kHex[c >> 4];
    piece[3] = kHex[c & 0xf];
    return 4;
}

// How many bytes from `in` (of `left`) a terminal may be given as they are:
// 1 for printable ASCII, newline and tab; the whole sequence for a
// well-formed UTF-8 character that is not a C1 control (U+0080 to U+009F,
// which terminals take as ESC and a letter); 0 for any other byte.
size_t showableBytes(const unsigned char* in, size_t left) {
    const unsigned char c = in[0];
    if (c < 0x80) {
        return (c >= 0x20 && c < 0x7f) || c == '\n' || c == '\t' ? 1 : 0;
    }
    // The lead byte's length and the range of the byte after it, which
    // rules out overlong forms, surrogates and code points past U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
        if (c == 0xc2) {
            low = 0xa0;
        }
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        low = c == 0xe0 ? 0xa0 : 0x80;
        high = c == 0xed ? 0x9f : 0xbf;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf;
    }
    if (length == 0 || left < length || in[1] < low || in[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (in[i] < 0x80 || in[i] > 0xbf) {
            return 0;
        }
    }
    return length;
}

// A reader of standard error that stops reading (a pager left in the
// background, a stalled log collector, Ctrl+S on a terminal) must not hold
// the program: a blocking write would stop the relay and the start-up. So
// every write first waits for standard error to take one piece, at most
// kConsoleWaitMs, and a piece it will not take is dropped with the rest of
// its text. The descriptor stays blocking: O_NONBLOCK would be set on the
// open file description the caller's shell and terminal share.
constexpr int kConsoleWaitMs = 100;
// No more than a pipe takes whole once poll finds it writable (PIPE_BUF),
// so a piece never waits in write.
constexpr size_t kConsolePieceBytes = 512;

// Lines that lost bytes since the console last took a write, and whether
// the one being written has; whether the console is known not to be read
// (the next write then waits not at all); whether the last byte written
// ended a line.
int droppedLines = 0;
bool lineCut = false;
bool stalled = false;
bool atLineStart = true;
// Held while a text is written, so that ConsoleEnd returns with none half
// written; `ended`, under it, once the process is ending with a line of its
// own. (pthread's own: std::mutex would link the C++ library in.)
pthread_mutex_t writing = PTHREAD_MUTEX_INITIALIZER;
bool ended = false;

// Whether standard error takes a write now or within `ms`: a reader that
// has gone counts as taking it, as its write fails at once.
bool consoleTakes(int ms) {
    pollfd console = {STDERR_FILENO, POLLOUT, 0};
    int ready = 0;
    do {
        ready = poll(&console, 1, ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Writes the `length` bytes that standard error has room for; false when it
// failed (a reader gone, a full disk), which loses the rest.
bool writePiece(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t done = write(STDERR_FILENO, text, length);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        atLineStart = text[done - 1] == '\n';
        text += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

// Says, once standard error takes writes again, how many lines it lost.
void reportDropped() {
    char notice[128];
    const int length = std::snprintf(notice, sizeof notice,
                                     droppedLines == 1 ? "%stavroline: %d console line was dropped: standard error "
                                                         "was not being read\n"
                                                       : "%stavroline: %d console lines were dropped: standard error "
                                                         "was not being read\n",
                                     atLineStart ? "" : "\n", droppedLines);
    droppedLines = 0;
    if (length > 0) {
        writePiece(notice, static_cast<size_t>(length) < sizeof notice ? static_cast<size_t>(length) : 0);
    }
}

// Writes all `length` bytes to stderr, piece by piece, each within the
// bound; a console that is gone or full loses them, one that is not read
// drops them and counts the line. Under `writing`.
void writeHeld(const char* text, size_t length) {
    const bool endsLine = text[length - 1] == '\n';
    while (length > 0) {
        if (!consoleTakes(stalled ? 0 : kConsoleWaitMs)) {
            stalled = true;
            if (!lineCut) {
                lineCut = true;
                ++droppedLines;
            }
            break;
        }
        stalled = false;
        if (droppedLines > 0) {
            reportDropped();
        }
        const size_t piece = length < kConsolePieceBytes ? length : kConsolePieceBytes;
        if (!writePiece(text, piece)) {
            break;
        }
        text += piece;
        length -= piece;
    }
    if (endsLine) {
        lineCut = false;
    }
}

// writeHeld, unless the process is ending with a line of its own.
void writeConsole(const char* text, size_t length) {
    if (length == 0) {
        return;
    }
    pthread_mutex_lock(&writing);
    if (!ended) {
        writeHeld(text, length);
    }
    pthread_mutex_unlock(&writing);
}

extern "C" void onBrokenConsole(int) {}

}  // namespace

void ConsoleLog(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length <= 0) {
        return;
    }
    if (static_cast<size_t>(length) < sizeof buffer) {
        writeConsole(buffer, static_cast<size_t>(length));
        return;
    }
    // Cut: say so, and keep the line end that the whole message had.
    const size_t formatLength = std::strlen(format);
    const bool line = formatLength > 0 && format[formatLength - 1] == '\n';
    const size_t tail = (sizeof kEllipsis - 1) + (line ? 1 : 0);
    // One write, so that a console not read drops the line whole.
    std::memcpy(buffer + sizeof buffer - 1 - tail, kEllipsis, sizeof kEllipsis - 1);
    if (line) {
        buffer[sizeof buffer - 2] = '\n';
    }
    writeConsole(buffer, sizeof buffer - 1);
}

void ConsoleEnd() {
    pthread_mutex_lock(&writing);
    ended = true;
    pthread_mutex_unlock(&writing);
}

void ConsoleWrite(const char* text, size_t length) {
    if (isatty(STDERR_FILENO) == 0) {
        writeConsole(text, length);
        return;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    char out[256];
    size_t used = 0;
    for (size_t at = 0; at < length;) {
        // Room for the longest piece, an escape or a character of four.
        if (used + 4 > sizeof out) {
            writeConsole(out, used);
            used = 0;
        }
        const size_t showable = showableBytes(in + at, length - at);
        if (showable > 0) {
            std::memcpy(out + used, in + at, showable);
            used += showable;
            at += showable;
        } else {
            used += hexEscape(in[at], out + used);
            ++at;
        }
    }
    writeConsole(out, used);
}

bool guardStandardStreams() {
    // A console write to a reader that has gone then fails with EPIPE
    // instead of ending the process; a handler, unlike SIG_IGN, is not
    // passed on to programs that a library starts. One the caller ignores
    // stays ignored.
    struct sigaction current;
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        struct sigaction action = {};
        action.sa_handler = onBrokenConsole;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGPIPE, &action, nullptr) != 0) {
            ConsoleLog(
                "tavroline: SIGPIPE could not be caught (%s); a console reader that goes away ends the program\n",
                std::strerror(errno));
        }
    }
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor, which is fd: those below are open.
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened >= 0) {
                close(opened);
            }
            ConsoleLog("tavroline: standard stream %d is closed and /dev/null cannot stand in for it\n", fd);
            return false;
        }
    }
    return true;
}

const char* reasonOr(const char* said, const char* fallback) {
    return said != nullptr && said[0] != '\0' ? said : fallback;
}

const char* ShowValue(const char* value, char* out, size_t outSize) {
    if (outSize == 0) {
        return out;
    }
    size_t used = 0;
    size_t shown = 0;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(value);
    // Room is kept for an ellipsis and the zero byte at every step.
    const size_t reserve = sizeof kEllipsis;
    for (; in[shown] != '\0'; ++shown) {
        const unsigned char c = in[shown];
        char piece[4];
        size_t pieceLength = 0;
        if (c == '\\' || c == '"') {
            piece[pieceLength++] = '\\';
            piece[pieceLength++] = static_cast<char>(c);
        } else if (c == '\n' || c == '\r' || c == '\t') {
            piece[pieceLength++] = '\\';
            piece[pieceLength++] = c == '\n' ? 'n' : (c == '\r' ? 'r' : 't');
        } else if (c >= 0x20 && c < 0x7f) {
            piece[pieceLength++] = static_cast<char>(c);
        } else {
            pieceLength = hexEscape(c, piece);
        }
        if (shown == kShownValueBytes || used + pieceLength + reserve > outSize) {
            break;
        }
        std::memcpy(out + used, piece, pieceLength);
        used += pieceLength;
    }
    if (in[shown] != '\0' && used + reserve <= outSize) {
        std::memcpy(out + used, kEllipsis, sizeof kEllipsis - 1);
        used += sizeof kEllipsis - 1;
    }
    out[used < outSize ? used : outSize - 1] = '\0';
    return out;
}
