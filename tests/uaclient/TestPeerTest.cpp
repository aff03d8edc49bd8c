// The node-opcua test peer starts, listens on loopback only, answers node-opcua's own client
// and stops again.
#include "TestPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using UaTestSupport::TestPeer;

namespace {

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
    std::string error;
    int port = 0;
    {
        auto peer = TestPeer::start({}, error);
        ASSERT_TRUE(peer) << error;
        EXPECT_EQ(peer->url().rfind("opc.tcp://127.0.0.1:", 0), 0u) << peer->url();
        port = peer->port();
        ASSERT_GT(port, 0);
        EXPECT_TRUE(can_connect(port));
    }
    EXPECT_FALSE(can_connect(port)) << "the peer must be gone after the fixture ends";
}

TEST(TestPeer, NodeOpcUaClientPassesTheSmokeTest)
{
    const std::string dir = TestPeer::source_dir() + "/tests/peer";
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

} // namespace
