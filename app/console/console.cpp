// The console log and the banner texts.

#include "console.h"

#include <cstdarg>
#include <cstdio>

const char* const bannerLines[kBannerLines] = {
    "Tavroline Test",
    "This phone connects to TCP...",
    "...and relays traffic to audio",
    ("(c) 2026 " TAVROLINE_MAKER),
    TAVROLINE_MAKER_ADDRESS,
};

void ConsoleLog(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length > 0) {
        const size_t kept = static_cast<size_t>(length) < sizeof buffer ? static_cast<size_t>(length) : sizeof buffer - 1;
        std::fwrite(buffer, 1, kept, stderr);
    }
}

void ConsoleWrite(const char* text, size_t length) { std::fwrite(text, 1, length, stderr); }
