// zuvo-host with the OPC UA extension under every limit of threads up to more than it runs: it
// answers, or ends with its own exit code and a line that says why; never by a signal.
#include "ProcessLimit.h"
#include "RunningProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace host_program_thread_limit_test {

using namespace ZuvoSrv::testing;

constexpr std::chrono::seconds kWait{60};

// The most threads the host runs here is 13: its main thread, notice thread, two request threads
// and file watcher; the extension's two timer workers, two network-loop threads, and the worker
// group's supervisor and workers (connects, namespace-index reads). The limits go beyond that.
constexpr int kMostLimit = 16;

// A loopback port with no listener that no one else can take while the test runs: a socket bound
// to it and never listening. Connects to it are refused at once.
class RefusingPort {
public:
    RefusingPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~RefusingPort()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(HostProgramThreadLimit, EveryLimitEndsTheHostWithItsExitCodeOrAnAnswer)
{
    if (const std::string why = process_limit_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const fs::path dir = fs::temp_directory_path() / ("zuvo-host-thread-limit-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string config = (dir / "config.json").string();
    std::ofstream(config) << R"({"namespaces": {"Plant": {"endpoint": "opc.tcp://127.0.0.1:)" << refusing.port()
                          << R"(", "connection": "C1", "security": "S1", "advanced": "A1"}},
  "connectionSettings": {"C1": {"connectionTimeout": "PT5S"}},
  "securitySettings": {"S1": {"securityMode": 1}},
  "advancedSettings": {"A1": {}}})";

    // The extension's own threads that cannot start: the timer service's (no extension object)
    // or the worker group's (init fails).
    const std::regex extensionShortage(R"(\[Error\] ZuvoOpcUa OPCUA_\w+ .*thread.*Resource temporarily unavailable)");
    const std::string hostShortage = "zuvo-host: cannot start a thread of its own (Resource temporarily unavailable): "
                                     "the process is at its limit of threads; the host ends (exit code 6)\n";
    // Then a limit far above the threads the host runs: there it answers.
    std::vector<int> limits;
    for (int limit = 1; limit <= kMostLimit; ++limit) {
        limits.push_back(limit);
    }
    limits.push_back(64);
    for (const int limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        RunningProcess host(
            under_process_limit(limit, {ZUVO_HOST_PROGRAM, "--extension", ZUVO_OPCUA_EXTENSION, "--config", config}));
        ASSERT_TRUE(host.started());
        host.send(R"({"commands": [{"mapping": "Diagnostics"}]})");
        const int exitCode = host.finish(kWait);
        if (limit == limits.back()) {
            EXPECT_EQ(exitCode, 0) << host.err();
        }
        switch (exitCode) {
        case 0:
            EXPECT_EQ(host.out().rfind(R"({"mapping":"Diagnostics","readValue":{"diag_namespaces":{"Plant":)", 0), 0u)
                << host.out();
            break;
        case 4:
            EXPECT_EQ(host.out(), "");
            EXPECT_TRUE(std::regex_search(host.err(), extensionShortage)) << host.err();
            break;
        case 6:
            EXPECT_EQ(host.out(), "");
            EXPECT_NE(host.err().find(hostShortage), std::string::npos) << host.err();
            break;
        default:
            ADD_FAILURE() << "exit code " << exitCode << " (-1: a signal, or no end within the wait)\n" << host.err();
        }
    }
    fs::remove_all(dir);
}

} // namespace host_program_thread_limit_test
