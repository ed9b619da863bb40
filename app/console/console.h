// The program's own texts and the console they go to: the leaf that every
// module uses, so it depends on none of them.
#pragma once

#include <cstddef>

// The five banner lines; index 0 is the title. Never modified or released.
constexpr int kBannerLines = 5;
extern const char* const bannerLines[kBannerLines];

// The maker's credit, in the first console line and the last two banner lines.
#define TAVROLINE_MAKER "Kestrel Wavecraft"
#define TAVROLINE_MAKER_ADDRESS "www.kestrel-wavecraft.example"

// printf-style message to stderr, formatted into a 512-byte buffer: a message
// longer than 511 characters is cut there. Nothing is added (no newline).
// Main thread only. Never pass outside text as the format: use ConsoleWrite.
void ConsoleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes `length` bytes of outside text to stderr exactly as they are, whole.
void ConsoleWrite(const char* text, size_t length);
