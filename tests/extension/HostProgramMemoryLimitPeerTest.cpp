// zuvo-host with the extension short of memory from its start (a limit of its address space,
// prlimit --as), against the node-opcua peer: three namespaces (one of 60,000 variables, a
// secured one and a plain one) under limits from too little to enough. Every run ends with an
// exit code of the host's own (0, 4 extension not loaded, 6 no thread), never by a signal or the
// loader's 127, and never hangs at its end; with enough room for one namespace its group of reads
// is answered Good. Release builds only: the sanitizers' allocators reserve more address space
// than any such limit leaves.
#include "tests/extension/HostProgramFiles.h"
#include "tests/hostprogram/RunningProcess.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace host_program_memory_limit_peer_test {

namespace fs = std::filesystem;
using ZuvoSrv::testing::RunningProcess;

// Generous: the host's end is bounded by its own waits (a few seconds); more is a hang.
constexpr std::chrono::seconds kRunWait{180};
constexpr long long kMegabyte = 1'000'000;
constexpr const char* kReads = R"({"commands": [)"
                               R"({"mapping": "Root::Plain", "path": "Demo::Scalars::Double"}, )"
                               R"({"mapping": "Root::Plain", "path": "Demo::Scalars::Int32"}, )"
                               R"({"mapping": "Root::Plain", "path": "Demo::Motor::Speed"}]})";

class HostProgramMemoryLimitPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        if (!files().built() || !fs::exists("/usr/bin/prlimit")) {
            return;
        }
        peer_ = new UaTest::PeerProcess();
        startError_ = new std::string(peer_->start({"--scale", "60000"}));
#endif
    }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
        delete startError_;
        startError_ = nullptr;
    }
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the sanitizers' allocators reserve more address space than the limits leave";
#endif
        if (!files().built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        if (peer_ == nullptr) {
            GTEST_SKIP() << "needs prlimit (util-linux)";
        }
        ASSERT_TRUE(startError_->empty()) << *startError_;
        work_ = fs::temp_directory_path() / ("zuvo-host-memory-peer-" + std::to_string(::getpid()));
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    void TearDown() override
    {
        if (!work_.empty()) {
            fs::remove_all(work_);
        }
    }

    static ZuvoTest::HostProgramFiles files() { return ZuvoTest::HostProgramFiles::of_build(); }

    // The configuration of the namespaces named (of Big, Sec and Plain), all on the peer.
    std::string config_of(const std::vector<std::string>& names) const
    {
        std::string namespaces;
        for (const std::string& name : names) {
            namespaces += std::string(namespaces.empty() ? "" : ", ") + "\"" + name + "\": {\"endpoint\": \"" +
                          peer_->url() + "\", \"connection\": \"C\", \"security\": \"" +
                          (name == "Sec" ? "Signed" : "None") + "\", \"advanced\": \"A\"}";
        }
        return "{\"namespaces\": {" + namespaces +
               "},\n\"connectionSettings\": {\"C\": {\"connectionTimeout\": \"PT10S\", \"readTimeout\": "
               "\"PT10S\"}},\n\"securitySettings\": {"
               "\"None\": {\"securityMode\": 1, \"policyMode\": \"http://opcfoundation.org/UA/SecurityPolicy#None\"}, "
               "\"Signed\": {\"securityMode\": 3, \"policyMode\": "
               "\"http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256\", \"acceptAllServerCertificates\": true}},"
               "\n\"advancedSettings\": {\"A\": {}}}\n";
    }

    struct Run {
        int exitCode = -1; // -1: a signal, or no end within kRunWait
        RunningProcess::Lines answers;
        std::string log;
    };
    // One run of the host under a limit of `bytes`, in a fresh work folder (its PKI goes there).
    Run run_under(long long bytes, const std::vector<std::string>& names)
    {
        fs::remove_all(work_ / "run");
        fs::create_directories(work_ / "run");
        const std::string config = (work_ / "run" / "config.json").string();
        std::ofstream(config) << config_of(names);
        RunningProcess host({"/usr/bin/prlimit", "--as=" + std::to_string(bytes), "--", files().hostProgram,
                             "--extension", files().library, "--config", config, "--wait-connected", "20"},
                            (work_ / "run").string());
        Run run;
        if (!host.started()) {
            return run;
        }
        run.answers = host.ask(kReads, 3, kRunWait);
        run.exitCode = host.finish(kRunWait);
        run.log = host.err();
        return run;
    }

    static UaTest::PeerProcess* peer_;
    static std::string* startError_;
    fs::path work_;
};

UaTest::PeerProcess* HostProgramMemoryLimitPeer::peer_ = nullptr;
std::string* HostProgramMemoryLimitPeer::startError_ = nullptr;

// From too little room for the host's own threads to enough for all three namespaces: each run
// ends with one of the host's exit codes, never by a signal, the loader's exit or a hang.
TEST_F(HostProgramMemoryLimitPeer, ThreeNamespacesEndWithAnExitCodeOfTheHostUnderEveryLimit)
{
    for (const long long megabytes : {300, 400, 500, 700}) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::to_string(megabytes) + " MB, round " + std::to_string(round));
            const Run run = run_under(megabytes * kMegabyte, {"Big", "Sec", "Plain"});
            EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 4 || run.exitCode == 6)
                << "exit " << run.exitCode << " (-1: a signal, or no end within the wait)\n"
                << run.log;
        }
    }
}

// 500 MB hold one namespace with room to spare: its reads are answered Good, in every run.
TEST_F(HostProgramMemoryLimitPeer, OneNamespaceIsReadUnderFiveHundredMegabytes)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Run run = run_under(500 * kMegabyte, {"Plain"});
        EXPECT_EQ(run.exitCode, 0) << "-1: a signal, or no end within the wait\n" << run.log;
        ASSERT_EQ(run.answers.size(), 3u) << run.log;
        for (const std::string& answer : run.answers) {
            EXPECT_NE(answer.find(R"("extensionResult":0,)"), std::string::npos) << answer << "\n" << run.log;
        }
    }
}

} // namespace host_program_memory_limit_peer_test
