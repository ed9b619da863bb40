#include "net.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "console.h"
#include "modulator.h"

#ifndef TAVROLINE_SERVER_HOST
#define TAVROLINE_SERVER_HOST "127.0.0.1"
#endif

int serverSocket = 0;
const char* serverHost = TAVROLINE_SERVER_HOST;
int serverPort = 9998;
int serverRetrySeconds = 0;

namespace {

// Where the connection stands, as far as reconnecting needs to know. With
// reconnecting off it is set but never read: one attempt, as it always was.
enum LinkState { kLinkNone, kLinkConnecting, kLinkUp, kLinkDown };
LinkState linkState = kLinkNone;
// When the current attempt began (ms on the monotonic clock); the next one
// is due serverRetrySeconds later.
int64_t attemptStartMs = 0;
// The "lost" line is written once per loss, not once per failed attempt.
bool lossReported = false;
// The server's address once a lookup found it: a retry then makes no lookup,
// which could hold up a frame for as long as the resolver takes.
sockaddr_in knownAddress;
bool addressKnown = false;

int64_t nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Resolves serverHost into `address`; only an IPv4 address of the expected
// size may go into the record.
bool resolve(sockaddr_in* address) {
    if (addressKnown) {
        *address = knownAddress;
        return true;
    }
    const hostent* host = gethostbyname(serverHost);
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 || host->h_addr_list[0] == nullptr) {
        return false;
    }
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<uint16_t>(serverPort));
    std::memcpy(&address->sin_addr, host->h_addr_list[0], sizeof address->sin_addr);
    knownAddress = *address;
    addressKnown = true;
    return true;
}

void closeSocket() {
    if (serverSocket > 0) {
        close(serverSocket);
    }
    serverSocket = 0;
}

void reportUp() {
    ConsoleLog("Connected to %s:%d\n", serverHost, serverPort);
    lossReported = false;
    linkState = kLinkUp;
}

// Gives up on the socket; the next attempt follows serverRetrySeconds after
// the start of the last one.
void reportDown(bool wasUp) {
    closeSocket();
    linkState = kLinkDown;
    if (!lossReported) {
        ConsoleLog("%s %s:%d; retrying every %d s\n", wasUp ? "Lost the connection to" : "No connection to",
                   serverHost, serverPort, serverRetrySeconds);
        lossReported = true;
    }
}

// A new attempt, silent: only its outcome is worth a line.
void attempt() {
    attemptStartMs = nowMs();
    sockaddr_in address;
    serverSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (serverSocket < 0 || !resolve(&address)) {
        reportDown(false);
        return;
    }
    fcntl(serverSocket, F_SETFL, O_NONBLOCK);
    if (connect(serverSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        reportUp();
    } else if (errno == EINPROGRESS) {
        linkState = kLinkConnecting;
    } else {
        reportDown(false);
    }
}

// One look at a connect in progress, without waiting for it.
void checkConnecting() {
    pollfd watch = {serverSocket, POLLOUT, 0};
    if (poll(&watch, 1, 0) == 0) {
        // Not settled; an attempt that outlives its period is replaced.
        if (nowMs() - attemptStartMs >= serverRetrySeconds * 1000LL) {
            closeSocket();
            attempt();
        }
        return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(serverSocket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
        reportUp();
    } else {
        reportDown(false);
    }
}

}  // namespace

void ServerStart() {
    ConsoleLog("ServerStart()...\n");
    addressKnown = false;
    attemptStartMs = nowMs();
    lossReported = false;
    linkState = kLinkDown;
    serverSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (serverSocket < 0) {
        ConsoleLog("ERROR opening socket");
        return;
    }

    sockaddr_in address;
    if (!resolve(&address)) {
        ConsoleLog("ERROR, no such host\n");
        return;
    }

    ConsoleLog("Un-blocking socket...");
    fcntl(serverSocket, F_SETFL, O_NONBLOCK);

    ConsoleLog("Connecting to %s:%d...", serverHost, serverPort);
    if (connect(serverSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        // Also the usual answer of a non-blocking connect still in progress.
        linkState = errno == EINPROGRESS ? kLinkConnecting : kLinkDown;
        ConsoleLog("ERROR connecting");
        return;
    }
    linkState = kLinkUp;
    ConsoleLog("OK\n");
    ConsoleLog("OK\n");
}

void ServerUpdate() {
    if (serverRetrySeconds > 0) {
        switch (linkState) {
            case kLinkNone:
                return;
            case kLinkConnecting:
                checkConnecting();
                return;
            case kLinkDown:
                // Also where ServerStart left a socket it could not use.
                if (serverSocket != 0) {
                    reportDown(false);
                }
                if (nowMs() - attemptStartMs >= serverRetrySeconds * 1000LL) {
                    attempt();
                }
                return;
            case kLinkUp:
                break;
        }
    }

    char buffer[kChunkBytes + 1];
    const ssize_t received = recv(serverSocket, buffer, kChunkBytes, 0);
    if (received <= 0) {
        // Every byte sent before the close has been taken by then: recv
        // reports the end only once the data ahead of it is gone.
        if (serverRetrySeconds > 0 && (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))) {
            reportDown(true);
            // Counted from the loss: the server that went away needs time.
            attemptStartMs = nowMs();
        }
        return;
    }
    const int count = static_cast<int>(received);
    ConsoleLog("ServerUpdate(): Received %d bytes: ", count);
    buffer[count] = '\0';
    ConsoleLog("[");
    ConsoleWrite(buffer, std::strlen(buffer));
    ConsoleLog("]\n");
    tavroline_queueData(reinterpret_cast<const uint8_t*>(buffer), count);
}

void ServerStop() {
    if (serverSocket != 0) {
        close(serverSocket);
        serverSocket = 0;
    }
    linkState = kLinkNone;
}
