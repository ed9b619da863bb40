// The TCP receiver: one non-blocking connection to the server, polled once
// per main-loop pass; every chunk received becomes one transmission.
#pragma once

// The socket descriptor; 0 means none, negative a failed creation.
extern int serverSocket;

// Where ServerStart connects: the configured host (an IPv4 address, an IPv6
// address without brackets, or a name with addresses of either kind) and
// port 9998. Built in; a test may point them elsewhere before ServerStart.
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

// Creates the socket and starts connecting without waiting. An address is
// used as written; a name is looked up on a thread of its own, waited for
// here at most 200 ms (the start-up's lines follow its answer when it comes
// later). The addresses found are tried in turn, the next when one fails
// or has not answered in 250 ms; the first that connects wins and is used
// until a connect to it fails. Every failure is logged and
// leaves the receiver polling nothing.
void ServerStart();

// Takes at most one chunk (1..256 bytes) that is waiting, logs it and queues
// it as a transmission. Never waits; silent when nothing came. One line when
// the connection comes up. Every byte the server sent before it closed or
// reset the connection is still delivered. With serverRetrySeconds set, a
// connection that fails or is lost (once all it delivered is taken) is
// replaced by a new attempt every serverRetrySeconds, checked without
// waiting; a connect still pending then is given up; one line per loss.
// In the queue mode (queueMode) the chunk is at most tavroline_queueRoom()
// bytes and joins the queue instead; with no room nothing is taken, and a
// close or a loss is noticed once the bytes ahead of it have been.
void ServerUpdate();

// Closes the socket if there is one; safe to call twice or without a start.
void ServerStop();
