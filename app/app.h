// The application shell above the modules: the settings that the graphical
// mode reads from the environment and applies to the receiver and the font
// lookup.
#pragma once

#include <SDL_ttf.h>

#include <cstddef>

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

// Opens the font file `path` at `points` without ever waiting on it: only a
// regular file is read (a FIFO, a device or a folder is refused at once, as
// the open does not block). SDL_ttf gets the open file, never the path, so
// neither the path nor an error text holding it is used as a format string
// (SDL_ttf passes SDL's "Couldn't open PATH" to SDL_SetError as one). Returns
// the font, or null with *problem set to why: the system's word when the
// file cannot be opened, "not a regular file", or SDL_ttf's reason. The text
// stays valid until the next call.
TTF_Font* OpenFontFile(const char* path, int points, const char** problem);
