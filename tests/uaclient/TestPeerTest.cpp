// The node-opcua test peer, started by the tests' launcher (PeerProcess), starts, listens on
// loopback only, answers node-opcua's own client and stops again.
#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_peer_test {

using UaTest::PeerProcess;

bool can_connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

TEST(TestPeer, StartsOnAFreeLoopbackPortAndStopsAgain)
{
    int port = 0;
    {
        PeerProcess peer;
        const std::string error = peer.start_own();
        ASSERT_EQ(error, "");
        EXPECT_EQ(peer.url().rfind("opc.tcp://127.0.0.1:", 0), 0u) << peer.url();
        port = std::atoi(peer.port().c_str());
        ASSERT_GT(port, 0);
        EXPECT_TRUE(can_connect(port));
    }
    EXPECT_FALSE(can_connect(port)) << "the peer must be gone after the fixture ends";
}

TEST(TestPeer, NodeOpcUaClientPassesTheSmokeTest)
{
    const std::string dir = PeerProcess::peer_folder();
    const std::string command = "bash '" + dir + "/run-with-peer.sh' -- node '" + dir + "/smoke-client.js' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("smoke test passed"), std::string::npos) << output;
}

// A peer that says it is starting is waited for as long as it runs, past the minute that a
// fresh but busy machine took to make its certificate: by the tests' launcher and by
// run-with-peer.sh (at once, side by side). The peer here is a stand-in for node that says it is
// starting, and is ready 65 s later.
TEST(TestPeer, APeerThatSaysItIsStartingIsWaitedForAsLongAsItRuns)
{
    char folder[] = "/tmp/zuvo-slow-peer-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fakeNode = std::string(folder) + "/node";
    {
        std::ofstream script(fakeNode);
        script << "#!/bin/sh\necho ZUVO_PEER_STARTING\nsleep 65\necho 'ZUVO_PEER_READY opc.tcp://127.0.0.1:4'\n"
                  "exec sleep 1000\n";
    }
    ASSERT_EQ(chmod(fakeNode.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    const std::string oldPath = path != nullptr ? path : "/usr/bin:/bin";
    ASSERT_EQ(setenv("PATH", (std::string(folder) + ":" + oldPath).c_str(), 1), 0);

    const std::string dir = PeerProcess::peer_folder();
    const std::string command = "bash '" + dir + "/run-with-peer.sh' -- sh -c 'echo \"url $ZUVO_PEER_URL\"' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string error;
    std::string url;
    {
        PeerProcess peer;
        error = peer.start_own();
        url = peer.url();
    }
    std::string output;
    char buffer[512];
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    setenv("PATH", oldPath.c_str(), 1);
    std::filesystem::remove_all(folder);

    EXPECT_EQ(error, "");
    EXPECT_EQ(url, "opc.tcp://127.0.0.1:4");
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("url opc.tcp://127.0.0.1:4"), std::string::npos) << output;
}

// The peer's first line on standard output says that it is starting, before the ready line.
TEST(TestPeer, SaysItIsStartingBeforeItIsReady)
{
    const std::string dir = PeerProcess::peer_folder();
    const std::string command = "node '" + dir + "/server.js' --stop-on-stdin-close </dev/null 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        lines.emplace_back(buffer);
    }
    pclose(pipe);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ZUVO_PEER_STARTING\n");
    EXPECT_EQ(lines[1].rfind("ZUVO_PEER_READY opc.tcp://127.0.0.1:", 0), 0u) << lines[1];
}

} // namespace test_peer_test
