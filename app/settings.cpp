// The TAVROLINE_* settings: each is checked whole before anything opens, so a
// typo ends the run instead of quietly connecting somewhere else.

#include <cstring>

#include "app.h"

namespace {

constexpr size_t kMaxHostName = 253;  // characters, as DNS allows
constexpr size_t kMaxLabel = 63;      // characters between two dots

// A host name or a dotted IPv4 address: labels of letters, digits and '-',
// none empty, none starting or ending with '-', at most a final dot. gethostbyname reads a
// dotted quad itself, so a separate address syntax is not needed.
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
