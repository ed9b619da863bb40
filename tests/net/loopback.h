// The server side of the receiver's tests: a listening socket on 127.0.0.1
// and bounded waits on what the kernel has delivered.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "inside.h"
#include "net.h"

// Bound on every wait for the kernel: loopback delivers in microseconds, so
// reaching it means the event never came.
constexpr int kWaitMs = 5000;

// The address of `port` on 127.0.0.1.
inline sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A TCP socket bound to a free port of 127.0.0.1 that does not listen yet,
// or -1.
inline int boundOnLoopback() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopbackAddress(0);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline int listenOn(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in address = loopbackAddress(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline int portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A listener on a free port of 127.0.0.1 that never answers a connect: its
// accept queue (of one) is full with the first of `fillers`, so the kernel
// drops every further SYN. -1 when the queue could not be filled; the
// caller closes the fillers and the listener.
inline int silentListener(std::vector<int>* fillers) {
    const int listener = boundOnLoopback();
    if (listener < 0 || listen(listener, 0) != 0) {
        if (listener >= 0) {
            close(listener);
        }
        return -1;
    }
    const sockaddr_in address = loopbackAddress(portOf(listener));
    for (int i = 0; i < 2; ++i) {
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        fillers->push_back(filler);
    }
    pollfd first{fillers->front(), POLLOUT, 0};
    if (poll(&first, 1, kWaitMs) != 1) {
        close(listener);
        return -1;
    }
    return listener;
}

inline bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

inline bool isNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags != -1 && (flags & O_NONBLOCK) != 0;
}

// Accepts the receiver's connection, or -1 if none came.
inline int acceptReceiver(int listener) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) != 1) {
        return -1;
    }
    return accept(listener, nullptr, nullptr);
}

inline bool sendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Waits until `count` bytes sit unread in the receiver's socket, so that one
// poll sees them all at once.
inline bool waitUntilWaiting(int count) {
    for (int tries = 0; tries < kWaitMs; ++tries) {
        int waiting = 0;
        if (ioctl(serverSocket, FIONREAD, &waiting) == 0 && waiting >= count) {
            return true;
        }
        pollfd p{serverSocket, POLLIN, 0};
        poll(&p, 1, 1);
    }
    return false;
}

// Waits until the receiver's socket reports the end of its connection setup
// or of the connection itself (readable, hang-up or error).
inline bool waitUntilSettled() {
    pollfd p{serverSocket, POLLIN | POLLOUT, 0};
    return poll(&p, 1, kWaitMs) == 1;
}

// From now on a lookup of any name answers the 127.0.0.1 addresses of
// `ports`, in their order (at most kMaxAddresses), through setLookupAnswer.
inline void answerLookupWith(const std::vector<int>& ports) {
    sockaddr_storage addresses[kMaxAddresses] = {};
    socklen_t lengths[kMaxAddresses] = {};
    for (size_t i = 0; i < ports.size() && i < static_cast<size_t>(kMaxAddresses); ++i) {
        const sockaddr_in address = loopbackAddress(ports[i]);
        std::memcpy(&addresses[i], &address, sizeof address);
        lengths[i] = sizeof address;
    }
    setLookupAnswer(addresses, lengths, static_cast<int>(ports.size()));
}
