// The receiver with its built-in setting, as the shipped program connects:
// a server of the test's own listens on 127.0.0.1:9998.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "loopback.h"
#include "modulator.h"
#include "net.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(BuiltInServer, ConnectsTo127001Port9998AndRelaysAChunk) {
    if (std::strcmp(serverHost, "127.0.0.1") != 0) {
        GTEST_SKIP() << "built for the server " << serverHost;
    }
    ASSERT_EQ(9998, serverPort);
    // Listening starts before ServerStart(), so the connection attempt finds an open port.
    const int listener = listenOn(9998);
    ASSERT_GE(listener, 0) << "port 9998 on 127.0.0.1 is taken";

    CaptureStderr();
    tavroline_init();
    ServerStart();
    const std::string startLog = GetCapturedStderr();
    // A non-blocking connect usually returns before the handshake is done, so "ERROR connecting"
    // is expected here; find() leaves the text around it unchecked.
    EXPECT_NE(std::string::npos,
              startLog.find("ServerStart()...\nUn-blocking socket...Connecting to 127.0.0.1:9998...ERROR connecting"))
        << startLog;

    const int peer = acceptReceiver(listener);
    ASSERT_GE(peer, 0) << "the receiver never connected";
    ASSERT_TRUE(sendAll(peer, {'h', 'i', '\n'}));
    ASSERT_TRUE(waitUntilWaiting(3));

    CaptureStderr();
    ServerUpdate();
    // One update logs the connection and relays the chunk: 1320 samples of lead-in and tail plus 3
    // * 240 for the bytes make 2040.
    EXPECT_EQ("Connected to 127.0.0.1:9998\n"
              "ServerUpdate(): Received 3 bytes: [hi\n]\ntavroline_queueData()...\nQueued 2040 samples\n",
              GetCapturedStderr());
    EXPECT_EQ(2040, queuedSamples);

    ServerStop();
    close(peer);
    close(listener);
    CaptureStderr();
    tavroline_stop();
    GetCapturedStderr();
}

}  // namespace
