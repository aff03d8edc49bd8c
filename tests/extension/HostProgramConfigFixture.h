// Shared by the host-program tests that edit a configuration file: the built host program and
// extension library, a work folder per test, and the helpers that read the program's answers.
#pragma once

#include "tests/hostprogram/RunningProcess.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace host_program_config_fixture {

using RunningProcess = ZuvoSrv::testing::RunningProcess;
using Lines = RunningProcess::Lines;

constexpr const char* kDiagnostics = R"({"commands": [{"mapping": "Diagnostics"}]})";

inline std::string binary_dir()
{
    const char* dir = std::getenv("ZUVO_BINARY_DIR");
    return std::filesystem::absolute(dir != nullptr ? dir : ".").string();
}

inline std::string read_text(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A loopback port on which nothing listens (it was free a moment ago), below the kernel's
// ephemeral range where another test's peer cannot take it meanwhile (UaTest::quiet_port).
inline int free_port()
{
    if (const int quiet = UaTest::quiet_port(); quiet != 0) {
        return quiet;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// "Name":{"state":"<state>" as "Diagnostics" shows a namespace.
inline std::string state_of(const std::string& name, const std::string& state)
{
    return "\"" + name + "\":{\"state\":\"" + state + "\"";
}

// The host program and the extension library where the build put them, and a work folder that
// is removed after each test.
class HostProgramFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (!work_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(work_, ignored);
        }
    }

    // Finds the host program and the library; false when either is not built (the test skips).
    bool host_program_built()
    {
        hostProgram_ = binary_dir() + "/bin/zuvo-host";
        library_ = binary_dir() + "/lib/libZuvoOpcUa.so";
        return std::filesystem::exists(hostProgram_) && std::filesystem::exists(library_);
    }

    std::string hostProgram_;
    std::string library_;
    std::filesystem::path work_;
};

// A host program started on a configuration file in the work folder; `WaitSeconds` is the suite's
// safety wait for an answer.
template <std::chrono::seconds::rep WaitSeconds>
class HostProgramConfigFixture : public HostProgramFixture {
protected:
    static constexpr std::chrono::seconds kAnswerWait{WaitSeconds};

    // An empty work folder named after `prefix`, the process and the test, for config.json.
    void make_work_folder(const std::string& prefix)
    {
        work_ =
            std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(work_);
        std::filesystem::create_directories(work_);
        configFile_ = work_ / "config.json";
    }

    std::unique_ptr<RunningProcess> start_host(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> args{hostProgram_, "--extension", library_, "--config", configFile_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<RunningProcess>(args, work_.string());
    }
    // Asks "Diagnostics" until its answer holds every one of parts and none of absent.
    static std::string diagnostics_until(RunningProcess& host, const std::vector<std::string>& parts,
                                         const std::vector<std::string>& absent = {},
                                         std::chrono::milliseconds limit = kAnswerWait)
    {
        bool ok = false;
        Lines answer = host.ask_until(
            kDiagnostics, 1,
            [&](const Lines& a) {
                for (const auto& part : parts) {
                    if (a[0].find(part) == std::string::npos) {
                        return false;
                    }
                }
                for (const auto& part : absent) {
                    if (a[0].find(part) != std::string::npos) {
                        return false;
                    }
                }
                return true;
            },
            limit, ok);
        return ok ? answer[0] : "not seen; last answer: " + (answer.empty() ? std::string() : answer[0]);
    }
    // The answer of one command (a JSON object) asked alone.
    static std::string answer_of(RunningProcess& host, const std::string& command)
    {
        const Lines answer = host.ask(R"({"commands": [)" + command + "]}", 1, kAnswerWait);
        return answer.empty() ? std::string() : answer[0];
    }
    // The answer of a read of `path` (below the Objects folder) in namespace `name`.
    static std::string read_path(RunningProcess& host, const std::string& name, const std::string& path)
    {
        return answer_of(host, R"({"mapping": "Root::)" + name + R"(", "path": ")" + path + R"("})");
    }
    static std::string read_double(RunningProcess& host, const std::string& name)
    {
        return read_path(host, name, "Demo::Scalars::Double");
    }
    // The text of a member of the security entry as the file holds it now (written back).
    std::string written_back(const std::string& member) const
    {
        const std::string text = read_text(configFile_);
        std::smatch value;
        return std::regex_search(text, value, std::regex("\"" + member + "\"\\s*:\\s*\"([^\"]*)\""))
                   ? std::string(value[1])
                   : std::string();
    }

    std::filesystem::path configFile_;
};

// The same, with one node-opcua peer for the whole suite, on which namespace "P" lies.
template <std::chrono::seconds::rep WaitSeconds>
class HostProgramPeerFixture : public HostProgramConfigFixture<WaitSeconds> {
protected:
    static void SetUpTestSuite()
    {
        peer_ = new UaTest::PeerProcess;
        peerError_ = peer_->start();
    }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
    }

    // Skips the test without the host program, fails it without the peer, and makes its work
    // folder; the caller goes on only when neither happened.
    void set_up_on_peer(const std::string& folderPrefix)
    {
        if (!this->host_program_built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        ASSERT_EQ(peerError_, "");
        this->make_work_folder(folderPrefix);
    }
    // A configuration of namespace "P" on the peer with the given security entry (a JSON object).
    void write_peer_config(const std::string& security) const
    {
        std::ofstream(this->configFile_) << R"({"namespaces": {
            "P": {"endpoint": ")" << peer_->url()
                                         << R"(", "connection": "C", "security": "S", "advanced": "A"}},
          "connectionSettings": {"C": {"connectionTimeout": "PT5S", "readTimeout": "PT10S"}},
          "securitySettings": {"S": )" << security
                                         << R"(},
          "advancedSettings": {"A": {}}})";
    }

    inline static UaTest::PeerProcess* peer_ = nullptr;
    inline static std::string peerError_;
};

} // namespace host_program_config_fixture
