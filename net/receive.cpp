// The receive pass: at most one chunk from the server's socket, logged and
// handed to the modulator, without ever waiting.

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "console.h"
#include "inside.h"
#include "modulator.h"

void receivePass() {
    if (serverSocket == 0) {
        return;
    }
    // In the queue mode only what the next transmission can hold is taken:
    // the rest stays in the kernel's buffer, and TCP's flow control holds
    // the server back for as long as the audio lags behind it.
    const int32_t wanted = queueMode ? std::min(tavroline_backlogRoom(), kChunkBytes) : kChunkBytes;
    if (wanted == 0) {
        return;
    }
    char buffer[kChunkBytes + 1];
    const ssize_t received = recv(serverSocket, buffer, static_cast<size_t>(wanted), 0);
    if (received <= 0) {
        // Every byte sent before the close or reset has been taken by then:
        // recv reports the end only once the data ahead of it is gone.
        if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            connectionEnded();
        }
        return;
    }
    const int count = static_cast<int>(received);
    ConsoleLog("ServerUpdate(): Received %d bytes: ", count);
    buffer[count] = '\0';
    ConsoleLog("[");
    ConsoleWrite(buffer, std::strlen(buffer));
    ConsoleLog("]\n");
    // No more was taken than the queue has room for, so this cannot fail;
    // should it ever, the loss is said, not hidden.
    if (!tavroline_sendData(reinterpret_cast<const uint8_t*>(buffer), count)) {
        ConsoleLog("tavroline: the queue had no room for %d received bytes; they were dropped\n", count);
    }
}

void ServerUpdate() {
    if (advanceLink()) {
        receivePass();
    }
}
