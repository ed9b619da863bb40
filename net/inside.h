// The receiver's parts as its files share them: the attempt and its states
// (net/attempt.cpp), the race of an attempt's addresses (net/race.cpp),
// keepalive (net/keepalive.cpp), the connection's console lines
// (net/transcript.cpp) and the receive pass (net/receive.cpp). Main thread.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "net.h"

// ---- The attempt (net/attempt.cpp) ----

// Where the connection stands; the states in order of an attempt's life.
enum LinkState {
    kLinkNone,        // no attempt of ours: a socket put in serverSocket (a test's pair) is read as it is
    kLinkResolving,   // the name's lookup has not answered yet
    kLinkConnecting,  // the race of its addresses is under way
    kLinkUp,          // serverSocket is the connection
    kLinkDown,        // the attempt failed or the connection was lost
};
extern LinkState linkState;

// The attempt's part of a pass: it advances the lookup or the race and
// begins a new attempt when one is due. True when serverSocket is to be
// read in this pass (also a connection that has come up in it); never
// while the link is down.
bool advanceLink();

// The receive pass saw the connection end (a close or a reset, once all it
// delivered was taken): with reconnecting, it is given up and told once;
// without, it is down, its socket kept until ServerStop but no longer read.
void connectionEnded();

// ---- The race of an attempt's addresses (net/race.cpp) ----

// The addresses the attempt tries in turn, the first `addressCount`.
extern sockaddr_storage addresses[kMaxAddresses];
extern socklen_t addressLengths[kMaxAddresses];
extern int addressCount;

enum RaceOutcome { kRaceWon, kRacePending, kRaceLost };

// Closes every socket the race holds, serverSocket included, and makes the
// attempt's first: an IPv4 stream socket, blocking until connecting begins,
// which stays in serverSocket unconnected when no address is found. False
// (serverSocket the negative result, errno set) when the kernel gives none.
bool raceOpen();

// Starts connecting to addresses[0], and to the next ones while each fails
// at once. kRaceWon: serverSocket is the connection.
RaceOutcome raceBegin();

// One look at the connects in progress, without waiting, and the next
// address once the last has failed or has had kNextAddressMs: kRaceWon
// (serverSocket the connection), kRacePending, or kRaceLost once every
// address has failed (its last socket stays in serverSocket, unconnected).
RaceOutcome raceCheck();

// When the attempt's latest connect in progress began (ms). While
// addresses remain one begins every kNextAddressMs, so a period of a second
// or more counted from here ends only after the last address began.
int64_t raceLastStartMs();

// The address that won the race last.
const sockaddr_storage* raceWinner(socklen_t* length);

// Closes every socket of the race, the connection too; serverSocket is 0.
void raceClose();

// A connect not settled after this long is left running and the next
// address is tried beside it (ms).
constexpr int64_t kNextAddressMs = 250;

// ---- Keepalive (net/keepalive.cpp) ----

// Asks the kernel to probe the connection on `fd` (see kVanishedBoundS);
// a kernel that refuses is named once until keepAliveForget.
void keepAlive(int fd);
void keepAliveForget();

// ---- The connection's console lines (net/transcript.cpp) ----

// The start-up's transcript: opened by ServerStart with its first line, it
// writes the first attempt's lines (a lookup that outlives the start-up's
// wait writes them when it answers) and closes with the attempt's outcome;
// every say* below but sayUp and sayDown writes only while it is open.
void transcriptOpen(const char* host);
bool transcriptIsOpen();
void transcriptClose();
void sayNoSocket();                        // closes
void sayNoAddress(bool nameServerSilent);  // closes
void sayConnecting();
void sayConnectOutcome(bool connectedAtOnce);  // closes

// One line each: the connection is up; it failed (never up) or was lost.
void sayUp();
void sayDown(bool wasUp);

// ---- The receive pass (net/receive.cpp) ----

// Takes at most one chunk from serverSocket and hands it to the modulator.
void receivePass();
