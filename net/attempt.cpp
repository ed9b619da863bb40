// The receiver's attempts and their states: a socket, the server's
// addresses (written, or a name's as the lookup hands them over), the race
// of their connects, and with reconnecting a new attempt after a failure or
// a loss; never waiting but for the start-up's short look at the lookup.

#include <cstring>

#include "clock.h"
#include "inside.h"

const char* serverHost = TAVROLINE_SERVER_HOST;
int serverPort = 9998;
int serverRetrySeconds = 0;

LinkState linkState = kLinkNone;

namespace {

// When the current attempt began, or the connection was lost (ms); the
// next attempt is due serverRetrySeconds later.
int64_t attemptStartMs = 0;
// The down line is written once per loss, not once per failed attempt.
bool lossReported = false;
// The address that connected last is used until a connect to it fails: a
// retry then makes no lookup at all.
sockaddr_storage knownAddress;
socklen_t knownLength = 0;

// A lookup that does not answer at once: what the start-up waits for it, so
// that a name in /etc/hosts (or a resolver that answers) gives the console
// of any start-up. Never longer: a silent resolver must not hold the window.
constexpr int kLookupGraceMs = 200;
constexpr int kLookupPollMs = 5;

// Gives up every socket; with reconnecting, says so once per loss.
void closeAndGoDown(bool wasUp) {
    raceClose();
    linkState = kLinkDown;
    if (serverRetrySeconds > 0 && !lossReported) {
        sayDown(wasUp);
        lossReported = true;
    }
}

// The attempt has failed: the next one looks the name up anew. With
// reconnecting its sockets are closed and a new attempt follows in its
// time; without, serverSocket stays as the attempt left it until ServerStop.
void attemptFailed() {
    knownLength = 0;
    if (serverRetrySeconds > 0) {
        closeAndGoDown(false);
    } else {
        linkState = kLinkDown;
    }
}

void connectionUp() {
    knownAddress = *raceWinner(&knownLength);
    sayUp();
    lossReported = false;
    linkState = kLinkUp;
}

// The addresses are in `addresses`: connect, or say there is none.
void addressesFound(bool nameServerSilent) {
    if (addressCount == 0) {
        sayNoAddress(nameServerSilent);
        attemptFailed();
        return;
    }
    sayConnecting();
    const RaceOutcome outcome = raceBegin();
    sayConnectOutcome(outcome == kRaceWon);
    if (outcome == kRaceWon) {
        connectionUp();
    } else if (outcome == kRacePending) {
        linkState = kLinkConnecting;
    } else {
        attemptFailed();
    }
}

// A lookup has answered when this is true; its addresses are in `addresses`.
bool lookupAnswered(bool* nameServerSilent) {
    return takeLookupAnswer(addresses, addressLengths, &addressCount, nameServerSilent);
}

// One attempt: a socket, the server's addresses and their connects, never
// waiting for any of them but for the start-up's lookup, kLookupGraceMs.
void beginAttempt() {
    attemptStartMs = nowMs();
    if (!raceOpen()) {
        sayNoSocket();
        attemptFailed();
        return;
    }
    bool nameServerSilent = false;
    if (knownLength > 0) {
        addresses[0] = knownAddress;
        addressLengths[0] = knownLength;
        addressCount = 1;
    } else if (!takeWrittenAddress(serverHost, serverPort, addresses, addressLengths, &addressCount)) {
        // Neither an address nor a name (the built-in host in a shorthand
        // form): the resolver would read it as inet_aton does.
        if (EndsInNumber(serverHost, std::strlen(serverHost)) || !startLookup(serverHost, serverPort)) {
            addressCount = 0;
        } else {
            linkState = kLinkResolving;
            // Only the start-up waits (its transcript is open); the
            // start-up's lines follow an answer that comes later.
            if (transcriptIsOpen() &&
                pollFor(kLookupGraceMs, kLookupPollMs, [&](int64_t) { return lookupAnswered(&nameServerSilent); })) {
                addressesFound(nameServerSilent);
            }
            return;
        }
    }
    addressesFound(nameServerSilent);
}

bool periodOver() { return nowMs() - attemptStartMs >= serverRetrySeconds * kMsPerSecond; }

bool lastAddressHadItsPeriod() { return nowMs() - raceLastStartMs() >= serverRetrySeconds * kMsPerSecond; }

}  // namespace

bool advanceLink() {
    switch (linkState) {
        case kLinkNone:
        case kLinkUp:
            return true;
        case kLinkResolving: {
            // A silent resolver gives up by itself (its timeout and attempts
            // in resolv.conf); a new lookup would only queue behind it, so
            // the attempt waits for its answer.
            bool nameServerSilent = false;
            if (lookupAnswered(&nameServerSilent)) {
                addressesFound(nameServerSilent);
            }
            return false;
        }
        case kLinkConnecting:
            switch (raceCheck()) {
                case kRaceWon:
                    // Up now: what came with it is taken in the same pass.
                    connectionUp();
                    return true;
                case kRaceLost:
                    attemptFailed();
                    break;
                case kRacePending:
                    // With reconnecting an attempt is replaced once each of
                    // its addresses has had its connect and the last of them
                    // a whole period: a period shorter than the race of a
                    // name's many silent addresses would otherwise begin
                    // again from the first, never reaching the last.
                    if (serverRetrySeconds > 0 && lastAddressHadItsPeriod()) {
                        attemptFailed();
                    }
                    break;
            }
            break;
        case kLinkDown:
            // Without reconnecting the socket stays as the attempt left it
            // until ServerStop, unread: a receive on it would fail at once,
            // every pass, for as long as the window runs.
            break;
    }
    if (linkState == kLinkDown && serverRetrySeconds > 0 && periodOver()) {
        beginAttempt();
    }
    return false;
}

void connectionEnded() {
    if (linkState != kLinkUp) {
        return;
    }
    if (serverRetrySeconds > 0) {
        closeAndGoDown(true);
        // Counted from the loss: the server that went away needs time.
        attemptStartMs = nowMs();
    } else {
        // Nothing more can come: the socket is kept, but no longer read.
        linkState = kLinkDown;
    }
}

void ServerStart() {
    abandonLookup();
    knownLength = 0;
    lossReported = false;
    keepAliveForget();
    transcriptOpen(serverHost);
    beginAttempt();
}

void ServerStop() {
    abandonLookup();
    raceClose();
    transcriptClose();
    linkState = kLinkNone;
}
