// The console log and the banner texts.

#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

const char* const bannerLines[kBannerLines] = {
    "Tavroline Test",
    "This phone connects to TCP...",
    "...and relays traffic to audio",
    ("(c) 2026 " TAVROLINE_MAKER),
    TAVROLINE_MAKER_ADDRESS,
};

namespace {

// What ends a cut message: no escaped byte is ever one of these three.
constexpr char kEllipsis[] = "\xe2\x80\xa6";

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
        std::fwrite(buffer, 1, static_cast<size_t>(length), stderr);
        return;
    }
    // Cut: say so, and keep the line end that the whole message had.
    const size_t formatLength = std::strlen(format);
    const bool line = formatLength > 0 && format[formatLength - 1] == '\n';
    const size_t tail = (sizeof kEllipsis - 1) + (line ? 1 : 0);
    std::fwrite(buffer, 1, sizeof buffer - 1 - tail, stderr);
    std::fwrite(kEllipsis, 1, sizeof kEllipsis - 1, stderr);
    if (line) {
        std::fputc('\n', stderr);
    }
}

void ConsoleWrite(const char* text, size_t length) { std::fwrite(text, 1, length, stderr); }

const char* ShowValue(const char* value, char* out, size_t outSize) {
    if (outSize == 0) {
        return out;
    }
    static const char kHex[] = "0123456789abcdef";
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
            piece[pieceLength++] = '\\';
            piece[pieceLength++] = 'x';
            piece[pieceLength++] = kHex[c >> 4];
            piece[pieceLength++] = kHex[c & 0xf];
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
