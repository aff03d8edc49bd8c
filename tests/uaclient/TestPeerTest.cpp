// The node-opcua test peer, started by the tests' launcher (PeerProcess), starts, listens on
// loopback only, answers node-opcua's own client and stops again.
#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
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

} // namespace test_peer_test
