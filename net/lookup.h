// The receiver's name lookup, inside the net module only (net.h is the
// module's interface): a name is looked up on a thread of its own, and its
// answer handed over to the main thread's connection. Main thread, but for
// the lookup thread itself.
#pragma once

#include <sys/socket.h>

#include <cstddef>

// The addresses of a host that one attempt tries in turn, at most.
constexpr int kMaxAddresses = 4;

// Room for a host's text: a name's 253 characters or an IPv6 address, the
// brackets and the zero byte, with some to spare (bytes).
constexpr size_t kHostTextSize = 300;

// `host` when it is an address written as one (IPv4, or IPv6 without
// brackets): true, with it and `port` in `into` and `lengths` as a lookup
// gives them and their number in *count, never asking a name server.
// False, changing nothing, for a name.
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
