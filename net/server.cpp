#include "net.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "app.h"
#include "modulator.h"

#ifndef TAVROLINE_SERVER_HOST
#define TAVROLINE_SERVER_HOST "127.0.0.1"
#endif

int serverSocket = 0;
const char* serverHost = TAVROLINE_SERVER_HOST;
int serverPort = 9998;

void ServerStart() {
    ConsoleLog("ServerStart()...\n");
    serverSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (serverSocket < 0) {
        ConsoleLog("ERROR opening socket");
        return;
    }

    const hostent* host = gethostbyname(serverHost);
    // Only an IPv4 address of the expected size may go into the record.
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 || host->h_addr_list[0] == nullptr) {
        ConsoleLog("ERROR, no such host\n");
        return;
    }

    ConsoleLog("Un-blocking socket...");
    fcntl(serverSocket, F_SETFL, O_NONBLOCK);

    ConsoleLog("Connecting to %s:%d...", serverHost, serverPort);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(serverPort));
    std::memcpy(&address.sin_addr, host->h_addr_list[0], sizeof address.sin_addr);
    if (connect(serverSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        // Also the usual answer of a non-blocking connect still in progress.
        ConsoleLog("ERROR connecting");
        return;
    }
    ConsoleLog("OK\n");
    ConsoleLog("OK\n");
}

void ServerUpdate() {
    char buffer[kChunkBytes + 1];
    const ssize_t received = recv(serverSocket, buffer, kChunkBytes, 0);
    if (received <= 0) {
        return;
    }
    const int count = static_cast<int>(received);
    ConsoleLog("ServerUpdate(): Received %d bytes: ", count);
    buffer[count] = '\0';
    ConsoleLog("[");
    ConsoleWrite(buffer, std::strlen(buffer));
    ConsoleLog("]\n");
    tavroline_queueData(reinterpret_cast<const uint8_t*>(buffer), count);
}

void ServerStop() {
    if (serverSocket != 0) {
        close(serverSocket);
        serverSocket = 0;
    }
}
