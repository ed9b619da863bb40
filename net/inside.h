// The receiver's insides as its files share them: the socket, the attempt
// and its states (net/attempt.cpp), the name lookup (net/lookup.cpp), the
// race of an attempt's addresses (net/race.cpp), keepalive
// (net/keepalive.cpp), the connection's console lines (net/transcript.cpp)
// and the receive pass (net/receive.cpp). Main thread, but for the lookup's
// own thread. Outside net/ only the tests include it, for the seams marked
// as theirs and to look at the socket.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "net.h"

// ---- The socket ----

// The socket of the receiver: the connection once it is up (read until it
// ends); while an attempt connects, the oldest of its connects still
// pending; after an attempt that failed or a connection that ended without
// reconnecting, its last socket, kept open until ServerStop and not read.
// 0 means none, negative a failed creation. It is the first slot of the
// race's sockets (net/race.cpp) under the name the rest of the module uses.
extern int& serverSocket;

// ---- The attempt (net/attempt.cpp) ----

// Where the connection stands; the states in order of an attempt's life.
enum LinkState {
    kLinkNone,        // before ServerStart and after ServerStop; see below
    kLinkResolving,   // the name's lookup has not answered yet
    kLinkConnecting,  // the race of its addresses is under way
    kLinkUp,          // serverSocket is the connection
    kLinkDown,        // the attempt failed or the connection was lost
};
extern LinkState linkState;
// kLinkNone reads serverSocket, so that with no attempt of ours a socket
// put there is read as a connection: the program itself has 0 there then,
// which the receive pass passes over; the tests plant one end of a socket
// pair to feed the receive pass without a server.

// The attempt's part of a pass: it advances the lookup or the race and
// begins a new attempt when one is due. True when serverSocket is to be
// read in this pass (also a connection that has come up in it); never
// while the link is down.
bool advanceLink();

// The receive pass saw the connection end (a close or a reset, once all it
// delivered was taken): with reconnecting, it is given up and told once;
// without, it is down, its socket kept until ServerStop but no longer read.
void connectionEnded();

// ---- The name lookup (net/lookup.cpp) ----

// It looks a name up on a thread of its own and hands its answer over to
// the main thread's attempt.

// The addresses of a host that one attempt tries in turn, at most: more
// than a round-robin name gives in one answer; the lookup keeps the first
// this many and drops the rest. Fixed room: 64 addresses of 128 bytes.
constexpr int kMaxAddresses = 64;

// Reorders the `count` addresses of `addresses` and `lengths` in place so
// that the families alternate, the family of the first one first, each
// family's addresses in the order they came; once one family runs out the
// other's follow. A name with IPv6 and IPv4 addresses is then not stuck
// behind a dozen addresses of a family that the network does not carry.
void interleaveFamilies(sockaddr_storage* addresses, socklen_t* lengths, int count);

// `host` when it is an address written as one (IPv4 as four decimal parts
// of 0 to 255 without leading zeros, or IPv6 without brackets): true, with
// it and `port` in `into` and `lengths` as a lookup gives them and their
// number in *count, never asking a name server. False, changing nothing,
// for a name.
bool takeWrittenAddress(const char* host, int port, sockaddr_storage* into, socklen_t* lengths, int* count);

// Starts looking `host` and `port` up on a detached thread of its own, which
// the program never waits for, and forgets any lookup still running. The
// thread takes no signal. False when the thread cannot be started.
bool startLookup(const char* host, int port);

// True once the lookup started last has answered: up to kMaxAddresses of
// its TCP addresses (IPv4 and IPv6, in the resolver's order) into `into`
// and `lengths` (room for kMaxAddresses each), their number (0: none found)
// into *count, and into *timedOut whether none was found because no name
// server answered. False, changing nothing, while it has not answered.
// Never waits for it.
bool takeLookupAnswer(sockaddr_storage* into, socklen_t* lengths, int* count, bool* timedOut);

// Forgets a lookup still running: its answer, when it comes, is dropped.
void abandonLookup();

// A test's seam, never set by the program itself: from now on every lookup
// of a name answers at once with the first `count` (at most kMaxAddresses)
// of `addresses` and `lengths`, ports included, with no thread and no name
// server; 0 answers "no such host". kLookupHeld instead: every lookup from
// now on stays unanswered (as behind a silent name server) until the next
// call, whose answer it then takes. Another negative count ends it: names are looked up again.
constexpr int kLookupHeld = -2;
void setLookupAnswer(const sockaddr_storage* addresses, const socklen_t* lengths, int count);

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
