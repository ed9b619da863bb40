// The application shell's shared pieces: the console log and the banner texts.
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

// Where the graphical mode connects, from TAVROLINE_SERVER=HOST[:PORT]: an
// IPv4 address, an IPv6 address in brackets ([2001:db8::1]) or a host name
// (letters, digits, '-' and '.', at most 253 characters) and a port of 1 to
// 65535, defaultPort when left out. Writes the host (with its terminating
// zero; an IPv6 address without its brackets) into `host` of `hostSize`
// bytes and returns true; returns false, changing nothing, for a value that
// does not parse or a host that does not fit.
bool ParseServerSetting(const char* value, int defaultPort, char* host, size_t hostSize, int* port);

// TAVROLINE_RECONNECT=SECONDS: a whole number of 1 to 3600, written without
// sign, spaces or leading zeros, into *seconds; false, changing nothing, for
// anything else.
bool ParseRetrySetting(const char* value, int* seconds);

// Reads TAVROLINE_SERVER, TAVROLINE_RECONNECT and TAVROLINE_FONT and applies
// them to the receiver and the font lookup; the first that cannot be used
// gets one console line naming it, and the result is false. Call it before
// anything opens.
bool ApplyGraphicalSettings();

// The status font that TAVROLINE_FONT chose (checked to open), or null.
const char* StatusFontSetting();

// Why `path` cannot serve as a font, after TTF_OpenFont failed on it: the
// system's word when the file cannot be opened at all, SDL_ttf's otherwise.
const char* FontProblem(const char* path);
