// The TCP receiver: one non-blocking connection to the server, polled once
// per main-loop pass; every chunk received becomes one transmission.
#pragma once

// The socket descriptor; 0 means none, negative a failed creation.
extern int serverSocket;

// Where ServerStart connects: the configured IPv4 address (or host name) and
// port 9998. Built in; a test may point them elsewhere before ServerStart.
extern const char* serverHost;
extern int serverPort;

// Seconds between connection attempts; 0 (the default) makes the one attempt
// of ServerStart the only one. Set before ServerStart.
extern int serverRetrySeconds;

// Bytes taken per poll at most.
constexpr int kChunkBytes = 256;

// Creates the socket and starts connecting without waiting. Every failure is
// logged and leaves the receiver polling nothing.
void ServerStart();

// Takes at most one chunk (1..256 bytes) that is waiting, logs it and queues
// it as a transmission. Never waits; silent when nothing came. With
// serverRetrySeconds set, a connection that fails or is closed (once all it
// delivered is taken) is replaced by a new attempt every serverRetrySeconds,
// checked without waiting; one line when it comes up, one when it is lost.
void ServerUpdate();

// Closes the socket if there is one; safe to call twice or without a start.
void ServerStop();
