// The application shell above the modules: the settings that the graphical
// mode reads from the environment and applies to the receiver and the font
// lookup.
#pragma once

#include <SDL_ttf.h>

#include <cstddef>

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

// Opens the font file `path` at `points` for SDL_ttf, or null (TTF_GetError
// says why). Use it for every path: SDL_ttf hands SDL's error text, which
// holds the path, to SDL_SetError as a format when SDL cannot open the file
// itself (sdl12-compat refuses a folder), so a path with "%s" would crash.
TTF_Font* OpenFontFile(const char* path, int points);

// Why `path` cannot serve as a font, after OpenFontFile failed on it: the
// system's word when the file cannot be opened at all, SDL_ttf's otherwise.
const char* FontProblem(const char* path);
