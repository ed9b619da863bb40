// The TAVROLINE_* settings: each is checked whole before anything opens, so a
// typo ends the run instead of quietly connecting somewhere else.

#include <SDL.h>
#include <SDL_ttf.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app.h"
#include "console.h"
#include "net.h"
#include "ui.h"

namespace {

constexpr size_t kMaxHostName = 253;  // characters, as DNS allows
constexpr size_t kMaxLabel = 63;      // characters between two dots

// A host name or a dotted IPv4 address: labels of letters, digits and '-',
// none empty, none starting or ending with '-', at most a final dot.
// gethostbyname reads a dotted quad itself, so an address needs no syntax of
// its own.
bool validHost(const char* host, size_t length) {
    if (length == 0 || length > kMaxHostName) {
        return false;
    }
    // A fully qualified name may end in the root's dot.
    if (length > 1 && host[length - 1] == '.') {
        --length;
    }
    size_t label = 0;
    for (size_t i = 0; i <= length; ++i) {
        const char c = i < length ? host[i] : '.';
        if (c == '.') {
            if (label == 0 || host[i - 1] == '-') {
                return false;
            }
            label = 0;
            continue;
        }
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !(c == '-' && label > 0)) {
            return false;
        }
        if (++label > kMaxLabel) {
            return false;
        }
    }
    return true;
}

// Decimal digits only, 1 to `largest`; no sign, no spaces, no leading zeros
// that would make "09998" look like a port it is not.
bool parseWhole(const char* text, int largest, int* result) {
    const size_t length = std::strlen(text);
    if (length == 0 || length > 5 || text[0] == '0') {
        return false;
    }
    int value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    if (value > largest) {
        return false;
    }
    *result = value;
    return true;
}

}  // namespace

bool ParseServerSetting(const char* value, int defaultPort, char* host, size_t hostSize, int* port) {
    if (value == nullptr) {
        return false;
    }
    const char* colon = std::strchr(value, ':');
    const size_t hostLength = colon != nullptr ? static_cast<size_t>(colon - value) : std::strlen(value);
    int parsedPort = defaultPort;
    if (colon != nullptr && !parseWhole(colon + 1, 65535, &parsedPort)) {
        return false;
    }
    if (!validHost(value, hostLength) || hostLength + 1 > hostSize) {
        return false;
    }
    std::memcpy(host, value, hostLength);
    host[hostLength] = '\0';
    *port = parsedPort;
    return true;
}

bool ParseRetrySetting(const char* value, int* seconds) {
    return value != nullptr && parseWhole(value, 3600, seconds);
}

namespace {

// A host name fits in 253 characters; the zero byte follows.
char serverHostSetting[254];

// Points the receiver at TAVROLINE_SERVER when it is set; false (after one
// line naming the variable) when its value does not parse.
bool applyServerSetting() {
    const char* value = std::getenv("TAVROLINE_SERVER");
    if (value == nullptr) {
        return true;
    }
    int port = 0;
    if (!ParseServerSetting(value, serverPort, serverHostSetting, sizeof serverHostSetting, &port)) {
        ConsoleLog("tavroline: TAVROLINE_SERVER=\"%s\" is not HOST[:PORT] (an IPv4 address or a host name, "
                   "and a port of 1 to 65535)\n",
                   value);
        return false;
    }
    serverHost = serverHostSetting;
    serverPort = port;
    return true;
}

// Sets the receiver's retry period from TAVROLINE_RECONNECT when it is set;
// false (after one line naming the variable) when its value does not parse.
bool applyRetrySetting() {
    const char* value = std::getenv("TAVROLINE_RECONNECT");
    if (value == nullptr) {
        return true;
    }
    int seconds = 0;
    if (!ParseRetrySetting(value, &seconds)) {
        ConsoleLog("tavroline: TAVROLINE_RECONNECT=\"%s\" is not a whole number of seconds from 1 to 3600\n", value);
        return false;
    }
    serverRetrySeconds = seconds;
    return true;
}

// TAVROLINE_FONT when set: a font file that the user chose, checked before
// anything opens so that a wrong path is not silently replaced.
const char* fontSetting = nullptr;

// False (after one line naming the variable) when TAVROLINE_FONT is set to
// something SDL_ttf cannot open.
bool applyFontSetting() {
    const char* value = std::getenv("TAVROLINE_FONT");
    if (value == nullptr) {
        return true;
    }
    if (TTF_Init() == -1) {
        ConsoleLog("Unable to initialize SDL_ttf: %s \n", SDL_GetError());
        return false;
    }
    TTF_Font* probe = value[0] != '\0' ? OpenFontFile(value, kFontPoints) : nullptr;
    if (probe == nullptr) {
        ConsoleLog("tavroline: TAVROLINE_FONT=\"%s\" cannot be used as the status font: %s\n", value,
                   value[0] != '\0' ? FontProblem(value) : "the path is empty");
        TTF_Quit();
        return false;
    }
    TTF_CloseFont(probe);
    TTF_Quit();
    fontSetting = value;
    return true;
}

}  // namespace

bool ApplyGraphicalSettings() { return applyServerSetting() && applyRetrySetting() && applyFontSetting(); }

const char* StatusFontSetting() { return fontSetting; }

TTF_Font* OpenFontFile(const char* path, int points) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        TTF_SetError("%s", std::strerror(errno));
        return nullptr;
    }
    SDL_RWops* source = SDL_RWFromFP(file, 1);
    if (source == nullptr) {
        std::fclose(file);
        return nullptr;
    }
    return TTF_OpenFontRW(source, 1, points);
}

const char* FontProblem(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return std::strerror(errno);
    }
    std::fclose(file);
    return TTF_GetError();
}
