// The receiver's connection and its states: the addresses of the server
// (written, or a name's as the lookup hands them over) tried in turn, the
// connection polled without ever waiting, and a new attempt after a failure
// or a loss, so the main loop never stalls on the network and no byte the
// server sent is lost.

#include "net.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// Where the connection stands. With reconnecting off a failure only ends
// in kLinkDown: one attempt, as it always was.
enum LinkState { kLinkNone, kLinkResolving, kLinkConnecting, kLinkUp, kLinkDown };
LinkState linkState = kLinkNone;
// When the current attempt began (ms on the monotonic clock); the next one
// is due serverRetrySeconds later.
int64_t attemptStartMs = 0;
// The "lost" line is written once per loss, not once per failed attempt.
bool lossReported = false;
// A kernel that refuses keepalive is named once per ServerStart.
bool keepAliveRefusalReported = false;
// The start-up's lines wait for a lookup that outlived its grace: they are
// written when its answer comes, so the console still tells what happened.
bool startUpPending = false;

// serverHost as the console shows it: an IPv6 address in brackets, so that
// the port after it reads as one.
char shownHost[kHostTextSize];

// The addresses that one attempt tries in turn; the first to connect wins.
sockaddr_storage addresses[kMaxAddresses];
socklen_t addressLengths[kMaxAddresses];
int addressCount = 0;
// The last lookup found none because no name server answered in time.
bool lookupTimedOut = false;
// The sockets of the attempt still connecting, each to addresses[tryingAddress[i]];
// serverSocket is trying[0] while the attempt lasts.
int trying[kMaxAddresses];
int tryingAddress[kMaxAddresses];
int tryingCount = 0;
// The next address to try, and when the last connect began (ms).
int nextAddress = 0;
int64_t lastStartMs = 0;
constexpr int kNextAddressMs = 250;
// The address that connected last is used until a connect to it fails:
// a retry then makes no lookup at all.
sockaddr_storage knownAddress;
socklen_t knownLength = 0;

// A lookup that does not answer at once: what ServerStart waits for it, so
// that a name in /etc/hosts (or a resolver that answers) gives the console
// of any start-up. Never longer: a silent resolver must not hold the window.
constexpr int kLookupGraceMs = 200;
constexpr int kLookupPollMs = 5;

// A vanished peer (power or link gone) is noticed by TCP keepalive: after
// kKeepIdleS s of silence, kKeepCount probes kKeepIntervalS s apart; the
// connection counts as lost when none is answered, kVanishedBoundS after the
// last sign of life. A live server's kernel answers every probe, however
// quiet the server itself is.
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 5;
constexpr int kKeepCount = 4;
static_assert(kKeepIdleS + kKeepIntervalS * kKeepCount == kVanishedBoundS, "the stated bound");

void closeTrying() {
    for (int i = 0; i < tryingCount; ++i) {
        if (trying[i] != serverSocket && trying[i] > 0) {
            close(trying[i]);
        }
    }
    tryingCount = 0;
}

void closeSocket() {
    closeTrying();
    if (serverSocket > 0) {
        close(serverSocket);
    }
    serverSocket = 0;
}

void reportUp() {
    ConsoleLog("Connected to %s:%d\n", shownHost, serverPort);
    lossReported = false;
    linkState = kLinkUp;
}

// Gives up on the socket; with reconnecting the next attempt follows
// serverRetrySeconds after the start of the last one.
void reportDown(bool wasUp) {
    closeSocket();
    linkState = kLinkDown;
    if (serverRetrySeconds > 0 && !lossReported) {
        ConsoleLog("%s %s:%d; retrying every %d s\n", wasUp ? "Lost the connection to" : "No connection to",
                   shownHost, serverPort, serverRetrySeconds);
        lossReported = true;
    }
}

// The attempt has failed; with reconnecting a new one follows in its time,
// without the socket stays as it is until ServerStop.
void attemptFailed() {
    // The address in use failed to connect: the next attempt looks it up.
    knownLength = 0;
    if (serverRetrySeconds > 0) {
        reportDown(false);
    } else {
        linkState = kLinkDown;
    }
}

// Keepalive on a socket about to connect; see kVanishedBoundS. A kernel
// that refuses it still connects: the connection works, only a vanished
// server goes unnoticed, which the console says once per ServerStart.
void keepAlive(int fd) {
    const int on = 1;
    const bool set = setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
                     setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS) == 0 &&
                     setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS) == 0 &&
                     setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount) == 0;
    if (!set && !keepAliveRefusalReported) {
        ConsoleLog("tavroline: TCP keepalive could not be set (%s); a server that vanishes may go unnoticed\n",
                   std::strerror(errno));
        keepAliveRefusalReported = true;
    }
}

// A failed connect's socket: without reconnecting, the last one is kept
// open until ServerStop, as it always was; any other is closed.
void retire(int fd) {
    if (serverRetrySeconds == 0 && tryingCount == 0 && nextAddress >= addressCount && serverSocket == 0) {
        serverSocket = fd;
    } else {
        close(fd);
    }
}

// Starts a non-blocking connect to the next address found, and to the ones
// after it while each fails at once; true when one connected at once.
bool startNext() {
    while (nextAddress < addressCount) {
        const int i = nextAddress++;
        // Non-blocking from its creation: a socket that could not be made
        // so would stall the main loop in recv, and one that fails to be
        // made at all fails this address as a refused connect would.
        const int fd = socket(addresses[i].ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            continue;
        }
        keepAlive(fd);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addresses[i]), addressLengths[i]) == 0) {
            closeTrying();
            trying[0] = fd;
            tryingAddress[0] = i;
            tryingCount = 1;
            return true;
        }
        if (errno == EINPROGRESS) {
            trying[tryingCount] = fd;
            tryingAddress[tryingCount++] = i;
            lastStartMs = nowMs();
            return false;
        }
        retire(fd);
    }
    return false;
}

// trying[which] has connected: it is the connection, its address the one
// to use again, every other connect of the attempt is given up.
void won(int which) {
    const int winner = trying[which];
    knownAddress = addresses[tryingAddress[which]];
    knownLength = addressLengths[tryingAddress[which]];
    for (int j = 0; j < tryingCount; ++j) {
        if (j != which) {
            close(trying[j]);
        }
    }
    tryingCount = 0;
    serverSocket = winner;
    reportUp();
}

// Starts connecting to the addresses found, one after another (the next
// when the last fails, or is still pending after kNextAddressMs: a server
// on two addresses then mostly sees one connection, not two); logs the
// start-up's lines when `loud`. Ends connecting, up or down.
void connectAll(bool loud) {
    if (loud) {
        ConsoleLog("Un-blocking socket...");
        ConsoleLog("Connecting to %s:%d...", shownHost, serverPort);
    }
    // The socket made before the lookup served to find whether one could
    // be had; each address gets one of its own family.
    if (serverSocket > 0) {
        close(serverSocket);
    }
    serverSocket = 0;
    tryingCount = 0;
    nextAddress = 0;
    if (startNext()) {
        if (loud) {
            ConsoleLog("OK\n");
            ConsoleLog("OK\n");
        }
        won(0);
        return;
    }
    if (loud) {
        // Also the usual answer of a non-blocking connect still in progress.
        ConsoleLog("ERROR connecting");
    }
    if (tryingCount > 0) {
        serverSocket = trying[0];
        linkState = kLinkConnecting;
    } else {
        // No address could even be tried: the next attempt looks up anew.
        attemptFailed();
    }
}

// The lookup's answer is in `addresses`: connect, or say there is no such host.
void lookupAnswered(bool loud) {
    if (addressCount == 0) {
        if (loud) {
            // Not a name that does not exist: a retry or another name
            // server may well find it. The resolver says the same for a
            // name server that timed out and for one it could not reach.
            ConsoleLog(lookupTimedOut ? "ERROR, no name server answered the name lookup\n"
                                      : "ERROR, no such host\n");
        }
        // The socket stays as it was made, unconnected, until ServerStop or
        // the next attempt.
        linkState = kLinkDown;
        return;
    }
    connectAll(loud);
}

// One attempt: a socket, the server's address and a connect, never waiting
// for any of them. The start-up's attempt (`loud`) writes its lines as it
// always did; later ones only write their outcome.
void beginAttempt(bool loud) {
    attemptStartMs = nowMs();
    startUpPending = false;
    lookupTimedOut = false;
    serverSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (serverSocket < 0) {
        if (loud) {
            ConsoleLog("ERROR opening socket");
        }
        linkState = kLinkDown;
        return;
    }
    if (knownLength > 0) {
        addresses[0] = knownAddress;
        addressLengths[0] = knownLength;
        addressCount = 1;
        connectAll(loud);
        return;
    }
    // An address written as one needs no lookup.
    if (takeWrittenAddress(serverHost, serverPort, addresses, addressLengths, &addressCount)) {
        lookupAnswered(loud);
        return;
    }
    if (!startLookup(serverHost, serverPort)) {
        addressCount = 0;
        lookupAnswered(loud);
        return;
    }
    linkState = kLinkResolving;
    if (loud) {
        for (int waited = 0; waited < kLookupGraceMs; waited += kLookupPollMs) {
            if (takeLookupAnswer(addresses, addressLengths, &addressCount, &lookupTimedOut)) {
                lookupAnswered(true);
                return;
            }
            usleep(kLookupPollMs * kUsPerMs);
        }
        startUpPending = true;
    }
}

bool periodOver() { return nowMs() - attemptStartMs >= serverRetrySeconds * kMsPerSecond; }

// A connect that poll reported settled: true when the server accepted it,
// also when it has already reset it again (what it sent before is still to
// be read). A socket whose state cannot be read counts as refused.
bool serverAccepted(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return false;
    }
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) {
        waiting = 0;
    }
    sockaddr_storage peer;
    socklen_t peerLength = sizeof peer;
    return waiting > 0 || error == ECONNRESET || error == EPIPE ||
           (error == 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0);
}

// The connects of trying[] marked in `failed` are given up: retired, the
// rest kept in their order; serverSocket is 0 until the caller sets it.
void dropFailed(const bool* failed) {
    int kept = 0;
    int given[kMaxAddresses];
    int givenCount = 0;
    for (int i = 0; i < tryingCount; ++i) {
        if (failed[i]) {
            given[givenCount++] = trying[i];
        } else {
            tryingAddress[kept] = tryingAddress[i];
            trying[kept++] = trying[i];
        }
    }
    tryingCount = kept;
    serverSocket = 0;
    for (int j = 0; j < givenCount; ++j) {
        retire(given[j]);
    }
}

// One poll of the connects in progress, without waiting: the index in
// trying[] of one the server accepted (serverAccepted), or -1, those that
// were refused then given up (dropFailed).
int pollConnects() {
    pollfd watch[kMaxAddresses];
    for (int i = 0; i < tryingCount; ++i) {
        watch[i] = {trying[i], POLLOUT, 0};
    }
    if (poll(watch, static_cast<nfds_t>(tryingCount), 0) <= 0) {
        return -1;
    }
    bool failed[kMaxAddresses] = {};
    for (int i = 0; i < tryingCount; ++i) {
        if (watch[i].revents == 0) {
            continue;
        }
        if (serverAccepted(trying[i])) {
            return i;
        }
        failed[i] = true;
    }
    dropFailed(failed);
    return -1;
}

// One look at the connects in progress, without waiting for them; true
// when the connection is up now.
bool checkConnecting() {
    const int accepted = pollConnects();
    if (accepted >= 0) {
        won(accepted);  // closes the failed ones with the rest
        return true;
    }
    // The next address when the last failed or is slow to answer.
    if (nextAddress < addressCount && (tryingCount == 0 || nowMs() - lastStartMs >= kNextAddressMs)) {
        serverSocket = 0;
        if (startNext()) {
            won(0);
            return true;
        }
    }
    if (tryingCount == 0) {
        attemptFailed();
        return false;
    }
    serverSocket = trying[0];
    // Not settled; with reconnecting an attempt that outlives its period
    // is replaced.
    if (serverRetrySeconds > 0 && periodOver()) {
        attemptFailed();
        beginAttempt(false);
    }
    return false;
}

// A lookup in flight: its answer, when it has come. A silent resolver gives
// up by itself (its timeout and attempts in resolv.conf); a new lookup
// would only queue behind it, so the attempt waits for its answer.
void checkResolving() {
    if (!takeLookupAnswer(addresses, addressLengths, &addressCount, &lookupTimedOut)) {
        return;
    }
    const bool loud = startUpPending;
    startUpPending = false;
    lookupAnswered(loud);
}

}  // namespace

void ServerStart() {
    ConsoleLog("ServerStart()...\n");
    abandonLookup();
    knownLength = 0;
    lossReported = false;
    keepAliveRefusalReported = false;
    tryingCount = 0;
    std::snprintf(shownHost, sizeof shownHost, std::strchr(serverHost, ':') != nullptr ? "[%s]" : "%s", serverHost);
    beginAttempt(true);
}

void ServerUpdate() {
    switch (linkState) {
        case kLinkNone:
            // No attempt of ours: a socket put in serverSocket (a test's
            // socket pair) is polled as it is.
            break;
        case kLinkResolving:
            checkResolving();
            return;
        case kLinkConnecting:
            // Up now: what came with it is taken in the same pass.
            if (!checkConnecting()) {
                return;
            }
            break;
        case kLinkDown:
            if (serverRetrySeconds > 0) {
                // Also where an attempt left a socket it could not use.
                if (serverSocket != 0) {
                    reportDown(false);
                }
                if (periodOver()) {
                    beginAttempt(false);
                }
                return;
            }
            // Without reconnecting the socket stays as the attempt left it,
            // polled as before: a receive on it fails at once.
            break;
        case kLinkUp:
            break;
    }

    if (serverSocket == 0) {
        return;
    }
    // In the queue mode only what the next transmission can hold is taken:
    // the rest stays in the kernel's buffer, and TCP's flow control holds
    // the server back for as long as the audio lags behind it.
    const int32_t wanted = queueMode ? std::min(tavroline_queueRoom(), kChunkBytes) : kChunkBytes;
    if (wanted == 0) {
        return;
    }
    char buffer[kChunkBytes + 1];
    const ssize_t received = recv(serverSocket, buffer, static_cast<size_t>(wanted), 0);
    if (received <= 0) {
        // Every byte sent before the close or reset has been taken by then:
        // recv reports the end only once the data ahead of it is gone.
        if (serverRetrySeconds > 0 && linkState == kLinkUp &&
            (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))) {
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
    if (queueMode) {
        // Fits: no more was taken than the queue has room for.
        tavroline_enqueueData(reinterpret_cast<const uint8_t*>(buffer), count);
    } else {
        tavroline_queueData(reinterpret_cast<const uint8_t*>(buffer), count);
    }
}

void ServerStop() {
    abandonLookup();
    closeTrying();
    if (serverSocket != 0) {
        close(serverSocket);
        serverSocket = 0;
    }
    startUpPending = false;
    linkState = kLinkNone;
}
