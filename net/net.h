// The TCP receiver: one non-blocking connection to the server, polled once
// per main-loop pass; every chunk received becomes a transmission of its
// own, or in the queue mode joins the queue.
#pragma once

#include <sys/socket.h>

#include <cstddef>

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
// or has not answered in 250 ms (up to 64 of them, IPv6 and IPv4
// alternating); the first that connects wins and is used again, without a
// lookup, until a connect to it fails. Every failure is logged; without
// reconnecting nothing is read from then on (the failed socket is kept
// until ServerStop), with it ServerUpdate begins the next attempt.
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
// In the queue mode (queueMode) the chunk is at most tavroline_backlogRoom()
// bytes and joins the queue instead; with no room nothing is taken, and a
// close or a loss is noticed once the bytes ahead of it have been.
void ServerUpdate();

// Closes the socket if there is one; safe to call twice or without a start.
void ServerStop();
