// The TAVROLINE_SERVER and TAVROLINE_RECONNECT grammars with any value and
// any room for the host. A refused value changes nothing; an accepted one
// reads back: the host fits its buffer, is a name of letters, digits, '-' and
// '.' or (in brackets) an IPv6 address, the port is 1 to 65535, and writing
// the result out again as HOST:PORT parses to the same host and port. A
// server value is accepted exactly when the documented grammar, written out
// here once more on its own, takes it: a name of labels of 1 to 63 letters,
// digits and '-' (none empty, none beginning or ending with '-', at most a
// final dot), 253 characters at most; or an IPv6 address in brackets; then
// nothing (the default port) or ':' and a port of 1 to 65535 without
// leading zeros; and the host must fit its room. A retry period is accepted
// exactly when it is the decimal text of 1 to 3600, the queue setting
// exactly when it is "0" or "1". A host whose last label reads as a
// number (decimal digits, or "0x" and hex digits) is no name: it is taken
// only as four decimal parts of 0 to 255 without leading zeros, so that no
// shorthand IPv4 form ("127.1", "010.0.0.1", "0x7f000001") gets through.

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app.h"
#include "fuzz_check.h"

namespace {

constexpr size_t kHostRoom = 260;  // more than the longest host name, 253
constexpr int kUntouchedPort = -7;

bool nameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool alphanumeric(char c) { return nameCharacter(c) && c != '-' && c != '.'; }

// The grammar's host name, label by label.
bool grammarName(const std::string& name) {
    if (name.empty() || name.size() > 253) {
        return false;
    }
    std::string labels = name;
    if (labels.size() > 1 && labels.back() == '.') {
        labels.pop_back();
    }
    size_t start = 0;
    for (;;) {
        const size_t dot = labels.find('.', start);
        const std::string label = labels.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (const char c : label) {
            if (!alphanumeric(c) && c != '-') {
                return false;
            }
        }
        if (dot == std::string::npos) {
            return true;
        }
        start = dot + 1;
    }
}

// Whether the last label of `host` (a final dot dropped) reads as a number.
bool lastLabelIsNumber(const std::string& host) {
    std::string labels = host;
    if (!labels.empty() && labels.back() == '.') {
        labels.pop_back();
    }
    const size_t dot = labels.rfind('.');
    const std::string label = dot == std::string::npos ? labels : labels.substr(dot + 1);
    if (label.empty()) {
        return false;
    }
    const bool hex = label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X');
    for (size_t i = hex ? 2 : 0; i < label.size(); ++i) {
        const char c = label[i];
        if (!(c >= '0' && c <= '9') && !(hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) {
            return false;
        }
    }
    return true;
}

// Four decimal parts of 0 to 255, none with a leading zero, nothing else.
bool plainIpv4(const std::string& host) {
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        size_t end = start;
        while (end < host.size() && host[end] >= '0' && host[end] <= '9') {
            ++end;
        }
        const std::string digits = host.substr(start, end - start);
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0') || std::stoi(digits) > 255) {
            return false;
        }
        if (part < 3 && (end >= host.size() || host[end] != '.')) {
            return false;
        }
        start = end + 1;
        if (part == 3 && end != host.size()) {
            return false;
        }
    }
    return true;
}

// The grammar's port: 1 to 65535 in decimal, no sign, no leading zero.
bool grammarPort(const std::string& text, int* port) {
    if (text.empty() || text.size() > 5 || text[0] == '0') {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    *port = std::stoi(text);
    return *port <= 65535;
}

// Whether the grammar takes `value` with `hostSize` bytes of room, and the
// host and port it then stands for.
bool grammarServer(const std::string& value, size_t hostSize, int defaultPort, std::string* host, int* port) {
    std::string rest;
    if (!value.empty() && value[0] == '[') {
        const size_t close = value.find(']');
        if (close == std::string::npos) {
            return false;
        }
        *host = value.substr(1, close - 1);
        rest = value.substr(close + 1);
        in6_addr parsed;
        if (host->size() > 45 || inet_pton(AF_INET6, host->c_str(), &parsed) != 1) {
            return false;
        }
    } else {
        const size_t colon = value.find(':');
        *host = value.substr(0, colon);
        rest = colon == std::string::npos ? "" : value.substr(colon);
        if (lastLabelIsNumber(*host) ? !plainIpv4(*host) : !grammarName(*host)) {
            return false;
        }
    }
    *port = defaultPort;
    if (!rest.empty() && (rest[0] != ':' || !grammarPort(rest.substr(1), port))) {
        return false;
    }
    return host->size() + 1 <= hostSize;
}

void checkServer(const std::string& value, size_t hostSize, int defaultPort) {
    char host[kHostRoom];
    std::memset(host, 'Z', sizeof host);
    int port = kUntouchedPort;
    std::string grammarHost;
    int grammarPortNumber = 0;
    const bool expected = grammarServer(value, hostSize, defaultPort, &grammarHost, &grammarPortNumber);
    const bool accepted = ParseServerSetting(value.c_str(), defaultPort, host, hostSize, &port);
    FUZZ_CHECK(accepted == expected);
    if (accepted) {
        FUZZ_CHECK(grammarHost == std::string(host, strnlen(host, hostSize)));
        FUZZ_CHECK(grammarPortNumber == port);
    }
    if (!accepted) {
        FUZZ_CHECK(port == kUntouchedPort);
        for (char c : host) {
            FUZZ_CHECK(c == 'Z');
        }
        return;
    }
    FUZZ_CHECK(port >= 1 && port <= 65535);
    const size_t length = strnlen(host, hostSize);
    FUZZ_CHECK(length > 0 && length < hostSize);
    for (size_t i = hostSize; i < sizeof host; ++i) {
        FUZZ_CHECK(host[i] == 'Z');
    }
    const bool ipv6 = std::memchr(host, ':', length) != nullptr;
    if (ipv6) {
        in6_addr parsed;
        FUZZ_CHECK(inet_pton(AF_INET6, host, &parsed) == 1);
    } else {
        FUZZ_CHECK(length <= 253);
        for (size_t i = 0; i < length; ++i) {
            FUZZ_CHECK(nameCharacter(host[i]));
        }
    }
    // The value is the host (bracketed when IPv6), then ":PORT" or nothing
    // and the default port.
    const std::string written = ipv6 ? "[" + std::string(host) + "]" : std::string(host);
    if (value.size() == written.size()) {
        FUZZ_CHECK(value == written);
        FUZZ_CHECK(port == defaultPort);
    } else {
        FUZZ_CHECK(value == written + ":" + std::to_string(port));
    }
    char again[kHostRoom];
    int againPort = kUntouchedPort;
    FUZZ_CHECK(ParseServerSetting((written + ":" + std::to_string(port)).c_str(), 1, again, sizeof again, &againPort));
    FUZZ_CHECK(againPort == port);
    FUZZ_CHECK(std::strcmp(again, host) == 0);
}

void checkRetry(const std::string& value) {
    // The decimal text of a whole number, by the value's own digits.
    bool digits = !value.empty() && value.size() <= 4;
    for (char c : value) {
        digits = digits && c >= '0' && c <= '9';
    }
    const int number = digits ? std::stoi(value) : 0;
    const bool expected = digits && number >= 1 && number <= 3600 && value == std::to_string(number);
    int seconds = kUntouchedPort;
    const bool accepted = ParseRetrySetting(value.c_str(), &seconds);
    FUZZ_CHECK(accepted == expected);
    FUZZ_CHECK(seconds == (accepted ? number : kUntouchedPort));
}

void checkQueue(const std::string& value) {
    // Both results, so that a refusal is seen to change neither.
    for (const bool before : {false, true}) {
        bool queue = before;
        const bool accepted = ParseQueueSetting(value.c_str(), &queue);
        FUZZ_CHECK(accepted == (value == "0" || value == "1"));
        FUZZ_CHECK(queue == (accepted ? value == "1" : before));
    }
}

}  // namespace

// The first byte sets the host's room (1 to 256 bytes), the next two the
// default port; the rest, up to its first zero byte, is the value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    const size_t hostSize = 1 + in.byte();
    const int defaultPort = 1 + static_cast<int>(in.u16() % 65535);
    const std::string value(reinterpret_cast<const char*>(in.data),
                            strnlen(reinterpret_cast<const char*>(in.data), in.size));
    checkServer(value, hostSize, defaultPort);
    checkRetry(value);
    checkQueue(value);
    return 0;
}
