// The TAVROLINE_* settings: each is checked whole before anything opens, so a
// typo ends the run instead of quietly connecting somewhere else.

#include <SDL.h>
#include <arpa/inet.h>
#include <SDL_ttf.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app.h"
#include "console.h"
#include "modulator.h"
#include "net.h"
#include "ui.h"

namespace {

constexpr size_t kMaxHostName = kMaxHostLength;  // characters, as DNS allows
constexpr size_t kMaxLabel = 63;                 // characters between two dots
constexpr size_t kMaxIpv6Text = 45;              // INET6_ADDRSTRLEN less its zero byte
constexpr size_t kMaxIpv4Text = 15;              // INET_ADDRSTRLEN less its zero byte
constexpr int kMaxPort = 65535;                  // the largest TCP port
constexpr int kMaxRetrySeconds = 3600;
constexpr size_t kMaxWholeDigits = 5;  // digits of kMaxPort, the largest a setting takes

// `length` characters of `host` that inet_pton reads as an address of
// `family` (AF_INET or AF_INET6). For IPv4 that is four decimal parts of 0
// to 255, without leading zeros and without a final dot: the only IPv4 form
// taken (see EndsInNumber).
bool validAddress(int family, const char* host, size_t length) {
    char address[kMaxIpv6Text + 1];
    in6_addr parsed;  // room for either family's address
    if (length > (family == AF_INET ? kMaxIpv4Text : kMaxIpv6Text)) {
        return false;
    }
    std::memcpy(address, host, length);
    address[length] = '\0';
    return inet_pton(family, address, &parsed) == 1;
}

// A host name or an IPv4 address: labels of letters, digits and '-', none
// empty, none starting or ending with '-', at most a final dot; a host
// whose last label reads as a number must be an IPv4 address in its one
// plain form.
bool validHost(const char* host, size_t length) {
    if (length == 0 || length > kMaxHostName) {
        return false;
    }
    if (EndsInNumber(host, length)) {
        return validAddress(AF_INET, host, length);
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
    if (length == 0 || length > kMaxWholeDigits || text[0] == '0') {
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
    // An IPv6 address stands in brackets, so that its colons are not read
    // as the port's: [2001:db8::1]:7000, [::1].
    const bool bracketed = value[0] == '[';
    const char* hostStart = bracketed ? value + 1 : value;
    const char* hostEnd = bracketed ? std::strchr(hostStart, ']') : std::strchr(value, ':');
    if (bracketed && hostEnd == nullptr) {
        return false;
    }
    if (hostEnd == nullptr) {
        hostEnd = value + std::strlen(value);
    }
    const char* rest = bracketed ? hostEnd + 1 : hostEnd;
    if (*rest != '\0' && *rest != ':') {
        return false;
    }
    int parsedPort = defaultPort;
    if (*rest == ':' && !parseWhole(rest + 1, kMaxPort, &parsedPort)) {
        return false;
    }
    const size_t hostLength = static_cast<size_t>(hostEnd - hostStart);
    if (hostLength + 1 > hostSize) {
        return false;
    }
    if (bracketed ? !validAddress(AF_INET6, hostStart, hostLength) : !validHost(hostStart, hostLength)) {
        return false;
    }
    std::memcpy(host, hostStart, hostLength);
    host[hostLength] = '\0';
    *port = parsedPort;
    return true;
}

bool ParseRetrySetting(const char* value, int* seconds) {
    return value != nullptr && parseWhole(value, kMaxRetrySeconds, seconds);
}

bool ParseQueueSetting(const char* value, bool* queue) {
    if (value == nullptr || (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0)) {
        return false;
    }
    *queue = value[0] == '1';
    return true;
}

namespace {

// A host name fits in kMaxHostName characters; the zero byte follows.
char serverHostSetting[kMaxHostName + 1];

// Each setting's reader: true, with the value taken into the program's
// state, when `value` parses; false, changing nothing, when it does not.
bool takeServer(const char* value) {
    int port = 0;
    if (!ParseServerSetting(value, serverPort, serverHostSetting, sizeof serverHostSetting, &port)) {
        return false;
    }
    serverHost = serverHostSetting;
    serverPort = port;
    return true;
}

bool takeRetry(const char* value) { return ParseRetrySetting(value, &serverRetrySeconds); }

bool takeQueue(const char* value) { return ParseQueueSetting(value, &queueMode); }

// Hands the variable `name` to `take` when it is set; false (after one line
// naming the variable and saying what it must be, `expected`) when its
// value does not parse.
bool applySetting(const char* name, bool (*take)(const char* value), const char* expected) {
    const char* value = std::getenv(name);
    if (value == nullptr || take(value)) {
        return true;
    }
    char shown[kShownValueSize];
    ConsoleLog("tavroline: %s=\"%s\" is not %s\n", name, ShowValue(value, shown, sizeof shown), expected);
    return false;
}

// TAVROLINE_FONT when set: a font file that the user chose, checked before
// anything opens so that a wrong path is not silently replaced.
const char* fontSetting = nullptr;

// False (after one line naming the variable) when TAVROLINE_FONT is set to
// something SDL_ttf cannot open; anything but a regular file is refused
// without being waited on.
bool applyFontSetting() {
    const char* value = std::getenv("TAVROLINE_FONT");
    if (value == nullptr) {
        return true;
    }
    if (!startTextLibrary()) {
        return false;
    }
    const char* problem = "the path is empty";
    TTF_Font* probe = value[0] != '\0' ? OpenFontFile(value, kFontPoints, &problem) : nullptr;
    if (probe == nullptr) {
        char shown[kShownValueSize];
        ConsoleLog("tavroline: TAVROLINE_FONT=\"%s\" cannot be used as the status font: %s\n",
                   ShowValue(value, shown, sizeof shown), problem);
        TTF_Quit();
        return false;
    }
    TTF_CloseFont(probe);
    TTF_Quit();
    fontSetting = value;
    return true;
}

}  // namespace

bool ApplyGraphicalSettings() {
    return applySetting("TAVROLINE_SERVER", takeServer,
                        "HOST[:PORT] (an IPv4 address, an IPv6 address in brackets or a host name, and a port of 1 "
                        "to 65535)") &&
           applySetting("TAVROLINE_RECONNECT", takeRetry, "a whole number of seconds from 1 to 3600") &&
           applySetting("TAVROLINE_QUEUE", takeQueue, "0 or 1") && applyFontSetting();
}

const char* StatusFontSetting() { return fontSetting; }
