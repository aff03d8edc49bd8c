// TestPeer: starts the node-opcua test server (tests/peer/server.js) for one test or suite,
// waits for its ready line and stops it again. Integration tests use url() as their endpoint.
//
//   std::string error;
//   auto peer = UaTestSupport::TestPeer::start({}, error);
//   ASSERT_TRUE(peer) << error;
//   connect_to(peer->url());
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace UaTestSupport {

class TestPeer {
public:
    // Source tree root (ZUVO_SOURCE_DIR, set by CTest; else the current directory).
    static std::string source_dir();

    // Starts the peer with extra arguments (e.g. {"--scale", "1000"}); null and a reason in
    // `error` when node or the peer's node_modules are missing or it is not ready in time.
    static std::unique_ptr<TestPeer> start(const std::vector<std::string>& args, std::string& error,
                                           int readyTimeoutMs = 30000);

    ~TestPeer(); // SIGTERM, wait; closing its stdin stops it as well if this process dies
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    // "opc.tcp://127.0.0.1:<port>"
    [[nodiscard]] const std::string& url() const { return url_; }
    [[nodiscard]] int port() const;

private:
    TestPeer() = default;

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    std::string url_;
    std::string stderrPath_;
};

} // namespace UaTestSupport
