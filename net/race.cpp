// The race of an attempt's addresses: a non-blocking connect to each in
// turn, the next beside the last once that has failed or has had its
// quarter second, the first that the server accepts wins. Every socket of
// the receiver lives in one array here, whose first slot is serverSocket.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "clock.h"
#include "inside.h"

sockaddr_storage addresses[kMaxAddresses];
socklen_t addressLengths[kMaxAddresses];
int addressCount = 0;

namespace {

// The receiver's sockets. Slots 0 to pendingCount - 1 are the connects in
// progress, oldest first, each to addresses[slotAddress[i]]. With none in
// progress, slot 0 alone may hold a socket: the connection, the attempt's
// first socket before it connects, or the last connect that failed.
int slots[kMaxAddresses];
int slotAddress[kMaxAddresses];
int pendingCount = 0;
// Slot 0 holds the attempt's first socket, never used for a connect yet.
bool firstUnused = false;
// The next address to try, and when the last connect began (ms).
int nextAddress = 0;
int64_t lastStartMs = 0;
// The index in addresses of the connect that won last.
int winnerAddress = 0;

// The one place a socket is made: a close-on-exec stream socket of
// `family` with `flags`, or -1 when the kernel gives none. A socket that
// cannot be made fails what it was for, like any other failure there: the
// attempt's first socket fails the attempt (raceOpen); an address's socket
// counts as that address refusing. A kernel out of descriptors fails every
// later address the same way, so the attempt ends as one whose addresses
// all refused, which with reconnecting is told in its one down line.
int openSocket(sa_family_t family, int flags) { return socket(family, SOCK_STREAM | SOCK_CLOEXEC | flags, 0); }

// A non-blocking, close-on-exec stream socket for `family`: the attempt's
// first one when it is still unused and of that family, else a new one;
// -1 when the kernel gives none. Non-blocking from the start: a socket that
// could not be made so would stall the main loop in recv.
int socketFor(sa_family_t family) {
    if (pendingCount == 0) {
        // Slot 0 holds no connect: its socket is reused or closed.
        const bool reuse = firstUnused && family == AF_INET && fcntl(slots[0], F_SETFL, O_NONBLOCK) == 0;
        firstUnused = false;
        const int fd = slots[0];
        slots[0] = 0;
        if (reuse) {
            return fd;
        }
        if (fd > 0) {
            close(fd);
        }
    }
    return openSocket(family, SOCK_NONBLOCK);
}

// Gives up the connect in slot `i`: closed and the later ones moved up,
// but for the attempt's last socket, which stays in slot 0 unconnected (the
// next connect or the attempt's owner closes it).
void giveUp(int i) {
    if (pendingCount == 1) {
        pendingCount = 0;
        return;
    }
    close(slots[i]);
    for (int j = i; j + 1 < pendingCount; ++j) {
        slots[j] = slots[j + 1];
        slotAddress[j] = slotAddress[j + 1];
    }
    --pendingCount;
    slots[pendingCount] = 0;
}

// The connect in slot `i` is the connection: every other is closed.
void keepAsConnection(int i) {
    const int winner = slots[i];
    winnerAddress = slotAddress[i];
    for (int j = 0; j < pendingCount; ++j) {
        if (j != i) {
            close(slots[j]);
            slots[j] = 0;
        }
    }
    pendingCount = 0;
    slots[0] = winner;
}

// Starts a connect to the next address, and to the ones after it while
// each fails at once. True when one connected at once (it has won).
bool startNext() {
    while (nextAddress < addressCount) {
        const int i = nextAddress++;
        const int fd = socketFor(addresses[i].ss_family);
        if (fd < 0) {
            continue;
        }
        keepAlive(fd);
        slots[pendingCount] = fd;
        slotAddress[pendingCount++] = i;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addresses[i]), addressLengths[i]) == 0) {
            keepAsConnection(pendingCount - 1);
            return true;
        }
        if (errno == EINPROGRESS) {
            lastStartMs = nowMs();
            return false;
        }
        giveUp(pendingCount - 1);
    }
    return false;
}

// A connect that poll reported settled: true when the server accepted it,
// also when it has already reset it again (what it sent before is still to
// be read). A socket whose state cannot be read counts as refused.
bool serverAccepted(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return false;
    }
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) {
        waiting = 0;
    }
    sockaddr_storage peer;
    socklen_t peerLength = sizeof peer;
    return waiting > 0 || error == ECONNRESET || error == EPIPE ||
           (error == 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0);
}

// One poll of the connects in progress: the slot of one the server
// accepted, or -1, those refused then given up.
int pollConnects() {
    pollfd watch[kMaxAddresses];
    for (int i = 0; i < pendingCount; ++i) {
        watch[i] = {slots[i], POLLOUT, 0};
    }
    if (pendingCount == 0 || poll(watch, static_cast<nfds_t>(pendingCount), 0) <= 0) {
        return -1;
    }
    bool refused[kMaxAddresses] = {};
    for (int i = 0; i < pendingCount; ++i) {
        if (watch[i].revents == 0) {
            continue;
        }
        if (serverAccepted(slots[i])) {
            return i;
        }
        refused[i] = true;
    }
    // From the last, so that the slots still to be given up stay where they are.
    for (int i = pendingCount - 1; i >= 0; --i) {
        if (refused[i]) {
            giveUp(i);
        }
    }
    return -1;
}

}  // namespace

int& serverSocket = slots[0];

bool raceOpen() {
    raceClose();
    slots[0] = openSocket(AF_INET, 0);
    firstUnused = slots[0] >= 0;
    return firstUnused;
}

RaceOutcome raceBegin() {
    nextAddress = 0;
    if (startNext()) {
        return kRaceWon;
    }
    return pendingCount > 0 ? kRacePending : kRaceLost;
}

RaceOutcome raceCheck() {
    const int accepted = pollConnects();
    if (accepted >= 0) {
        keepAsConnection(accepted);
        return kRaceWon;
    }
    if (nextAddress < addressCount && (pendingCount == 0 || nowMs() - lastStartMs >= kNextAddressMs) && startNext()) {
        return kRaceWon;
    }
    return pendingCount > 0 ? kRacePending : kRaceLost;
}

int64_t raceLastStartMs() { return lastStartMs; }

const sockaddr_storage* raceWinner(socklen_t* length) {
    *length = addressLengths[winnerAddress];
    return &addresses[winnerAddress];
}

void raceClose() {
    for (int i = 0; i < pendingCount; ++i) {
        close(slots[i]);
        slots[i] = 0;
    }
    if (slots[0] > 0) {
        close(slots[0]);
    }
    slots[0] = 0;
    pendingCount = 0;
    firstUnused = false;
}
