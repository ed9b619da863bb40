// The application shell's shared pieces: the console log and the banner texts.
#pragma once

#include <cstddef>

struct _TTF_Font;
typedef struct _TTF_Font TTF_Font;

// The five banner lines; index 0 is the title. Never modified or released.
constexpr int kBannerLines = 5;
extern const char* const bannerLines[kBannerLines];

// The maker's credit, in the first console line and the last two banner lines.
#define TAVROLINE_MAKER "Kestrel Wavecraft"
#define TAVROLINE_MAKER_ADDRESS "www.kestrel-wavecraft.example"

// printf-style message to stderr, formatted into a 512-byte buffer. Nothing
// is added to a message that fits; one longer than 511 bytes is cut and ends
// in "\xe2\x80\xa6" (an ellipsis), and in a newline when its format does, so a
// line stays a line. Main thread only. Never pass outside text as the
// format: use ConsoleWrite, or ShowValue inside a line.
void ConsoleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// How much of an outside value a console line shows, in bytes of the value,
// and the room ShowValue needs for that: four bytes for each shown byte, an
// ellipsis of three and the zero byte.
constexpr size_t kShownValueBytes = 64;
constexpr size_t kShownValueSize = 4 * kShownValueBytes + 4;

// Writes `value` into `out` (`outSize` bytes, always zero-terminated) as it
// may stand between double quotes in one console line: printable ASCII as it
// is, a backslash and a double quote after a backslash, newline, carriage
// return and tab as \n, \r and \t, every other byte (control bytes, escape
// sequences, bytes of 128 and more) as \xHH. At most the first
// kShownValueBytes bytes are shown, followed by an ellipsis (UTF-8, which no
// escaped byte can be) when the value is longer or `out` is too small for
// more. Returns out.
const char* ShowValue(const char* value, char* out, size_t outSize);

// Writes `length` bytes of outside text to stderr exactly as they are, whole.
void ConsoleWrite(const char* text, size_t length);

// Where the graphical mode connects, from TAVROLINE_SERVER=HOST[:PORT]: an
// IPv4 address or a host name (letters, digits, '-' and '.', at most 253
// characters) and a port of 1 to 65535, defaultPort when left out. Writes
// the host (with its terminating zero) into `host` of `hostSize` bytes and
// returns true; returns false, changing nothing, for a value that does not
// parse or a host that does not fit.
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

// Opens the font file `path` at `points` without ever waiting on it: only a
// regular file is read (a FIFO, a device or a folder is refused at once, as
// the open does not block). SDL_ttf gets the open file, never the path, so
// neither the path nor an error text holding it is used as a format string
// (SDL_ttf passes SDL's "Couldn't open PATH" to SDL_SetError as one). Returns
// the font, or null with *problem set to why: the system's word when the
// file cannot be opened, "not a regular file", or SDL_ttf's reason. The text
// stays valid until the next call.
TTF_Font* OpenFontFile(const char* path, int points, const char** problem);
