// The connection's console lines: the start-up's transcript, which the first
// attempt writes as it goes, and the one line of each change of the link.

#include <cstdio>
#include <cstring>

#include "console.h"
#include "inside.h"

namespace {

// serverHost as the lines show it, set by transcriptOpen.
char shownHost[kHostTextSize];
bool inTranscript = false;

}  // namespace

const char* ShowHost(const char* host, char* out, size_t size) {
    std::snprintf(out, size, std::strchr(host, ':') != nullptr ? "[%s]" : "%s", host);
    return out;
}

void transcriptOpen(const char* host) {
    ShowHost(host, shownHost, sizeof shownHost);
    ConsoleLog("ServerStart()...\n");
    inTranscript = true;
}

bool transcriptIsOpen() { return inTranscript; }

void transcriptClose() { inTranscript = false; }

void sayNoSocket() {
    if (inTranscript) {
        ConsoleLog("ERROR opening socket");
    }
    inTranscript = false;
}

void sayNoAddress(bool nameServerSilent) {
    if (inTranscript) {
        // Not a name that does not exist: a retry or another name server may
        // well find it. The resolver says the same for a name server that
        // timed out and for one it could not reach.
        ConsoleLog(nameServerSilent ? "ERROR, no name server answered the name lookup\n" : "ERROR, no such host\n");
    }
    inTranscript = false;
}

void sayConnecting() {
    if (inTranscript) {
        ConsoleLog("Un-blocking socket...");
        ConsoleLog("Connecting to %s:%d...", shownHost, serverPort);
    }
}

void sayConnectOutcome(bool connectedAtOnce) {
    if (inTranscript && connectedAtOnce) {
        ConsoleLog("OK\n");
        ConsoleLog("OK\n");
    } else if (inTranscript) {
        // Also the usual answer of a non-blocking connect still in progress.
        ConsoleLog("ERROR connecting");
    }
    inTranscript = false;
}

void sayUp() { ConsoleLog("Connected to %s:%d\n", shownHost, serverPort); }

void sayDown(bool wasUp) {
    ConsoleLog("%s %s:%d; retrying every %d s\n", wasUp ? "Lost the connection to" : "No connection to", shownHost,
               serverPort, serverRetrySeconds);
}
