// The TCP receiver: one non-blocking connection to the server, polled once
// per main-loop pass; every chunk received becomes one transmission.
#pragma once

#include <sys/socket.h>

#include <cstddef>

// The socket of the receiver: the connection once it is up (read until it
// ends); while an attempt connects, the oldest of its connects still
// pending; after an attempt that failed or a connection that ended without
// reconnecting, its last socket, kept open until ServerStop and not read. 0 means none, negative a failed creation.
// (The first of the attempt's sockets, net/race.cpp, under the name the main loop knows.)
extern int& serverSocket;

// Where ServerStart connects: a host (an IPv4 address, an IPv6 address
// without brackets, or a name with addresses of either kind) and a port.
// The build's host and port 9998 unless the TAVROLINE_SERVER setting
// replaced them; read by ServerStart, so set before it.
extern const char* serverHost;
extern int serverPort;

// Seconds between connection attempts; 0 (the default) makes the one attempt
// of ServerStart the only one. Set before ServerStart.
extern int serverRetrySeconds;

// A server that vanishes (its power or link gone, nothing more from it) is
// taken as lost at most this many seconds after the last sign of life:
// TCP keepalive asks, and its kernel answers while it lives.
constexpr int kVanishedBoundS = 30;

// Bytes taken per poll at most.
constexpr int kChunkBytes = 256;

// The longest host text in characters: a name's 253, as DNS allows. An
// IPv6 address (45 at most) fits with its brackets.
constexpr size_t kMaxHostLength = 253;
// Room for a host's text and its zero byte (bytes).
constexpr size_t kHostTextSize = kMaxHostLength + 1;

// True when `host` (`length` characters; a final root dot counts as none)
// ends in a label that an IPv4 reader such as inet_aton takes for a number:
// decimal digits only, or "0x" or "0X" and hex digits, as the URL host
// parser and RFC 1123 section 2.1 see it. Such a host is no name: it is an
// IPv4 address written as four decimal parts of 0 to 255 without leading
// zeros, or nothing, since the shorthand forms ("127.1", "010.0.0.1",
// "2130706433", "0x7f000001") would connect elsewhere than a typo meant.
bool EndsInNumber(const char* host, size_t length);

// `host` as the console and the usage write it before ":PORT": an IPv6
// address in brackets, so that the port reads as one, anything else as it
// is; into `out` (`size` bytes, always zero-terminated, cut if too small).
// Returns out.
const char* ShowHost(const char* host, char* out, size_t size);

// Creates the socket and starts connecting without waiting. An address is
// used as written; a name is looked up on a thread of its own, waited for
// here at most 200 ms (the start-up's lines follow its answer when it comes
// later). The addresses found are tried in turn, the next when one fails
// or has not answered in 250 ms (up to kMaxAddresses of them, IPv6 and IPv4
// alternating); the first that connects wins and is used again, without a
// lookup, until a connect to it fails. Every failure is logged and leaves
// the receiver polling nothing.
void ServerStart();

// Takes at most one chunk (1..256 bytes) that is waiting, logs it and queues
// it as a transmission. Never waits; silent when nothing came. One line when
// the connection comes up. Every byte the server sent before it closed or
// reset the connection is still delivered. With serverRetrySeconds set, a
// connection that fails or is lost (once all it delivered is taken) is
// replaced by a new attempt every serverRetrySeconds, checked without
// waiting; an attempt whose connects are still pending is given up once
// every address has had its connect and the last of them
// serverRetrySeconds (so with 64 silent addresses after 63 * 250 ms and the
// period), the next beginning at once; one line per loss.
// In the queue mode (queueMode) the chunk is at most tavroline_queueRoom()
// bytes and joins the queue instead; with no room nothing is taken, and a
// close or a loss is noticed once the bytes ahead of it have been.
void ServerUpdate();

// Closes the socket if there is one; safe to call twice or without a start.
void ServerStop();

// Inside the module only (and the tests' seams): the name lookup
// (net/lookup.cpp), which looks a name up on a thread of its own and hands
// its answer over to the main thread's attempt (net/attempt.cpp). Main
// thread, but for the lookup thread itself. The module's other parts share
// net/inside.h.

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
// of 0 to 255 without leading zeros, or IPv6 without brackets): true, with it and `port` in `into` and `lengths` as a
// lookup gives them and their number in *count, never asking a name server. False, changing nothing, for a name.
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

// A test's seam: from now on every lookup of a name answers at once with
// the first `count` (at most kMaxAddresses) of `addresses` and `lengths`,
// ports included, with no thread and no name server; 0 answers "no such
// host". kLookupHeld instead: every lookup from now on stays unanswered
// (as behind a silent name server) until the next call, whose answer it
// then takes. Another negative count ends it: names are looked up again.
// Never set by the program itself.
constexpr int kLookupHeld = -2;
void setLookupAnswer(const sockaddr_storage* addresses, const socklen_t* lengths, int count);
