// TCP keepalive on every connect: the way a server that vanished (its power
// or link gone, nothing more from it) is noticed within kVanishedBoundS.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "console.h"
#include "inside.h"

namespace {

// After kKeepIdleS s of silence, kKeepCount probes kKeepIntervalS s apart;
// the connection counts as lost when none is answered, kVanishedBoundS after
// the last sign of life. A live server's kernel answers every probe,
// however quiet the server itself is.
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 5;
constexpr int kKeepCount = 4;
static_assert(kKeepIdleS + kKeepIntervalS * kKeepCount == kVanishedBoundS, "the stated bound");

bool refusalReported = false;

}  // namespace

// A kernel that refuses keepalive still connects: the connection works, only
// a vanished server goes unnoticed, which the console says once.
void keepAlive(int fd) {
    const int on = 1;
    const bool set = setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
                     setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS) == 0 &&
                     setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS) == 0 &&
                     setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount) == 0;
    if (!set && !refusalReported) {
        ConsoleLog("tavroline: TCP keepalive could not be set (%s); a server that vanishes may go unnoticed\n",
                   std::strerror(errno));
        refusalReported = true;
    }
}

void keepAliveForget() { refusalReported = false; }
