// The host program with a server that goes silent while its session is up (the node-opcua peer
// stopped with SIGSTOP) or dies (killed): a group's read answers within the read's time-out and
// its one retry (readTimeout, then readTimeout + 10 s), a path still to browse within the
// browse's time-out, and the group's "Diagnostics" shows the status that its commands answered.
#include "tests/extension/HostProgramFiles.h"
#include "tests/hostprogram/RunningProcess.h"
#include "tests/support/system/ProcessCounts.h"
#include "tests/uaclient/client/PeerProcess.h"
#include "tests/uaclient/transport/NeverAcceptingListener.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace host_program_silent_server_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ZuvoSrv::testing::RunningProcess;
using Lines = RunningProcess::Lines;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 60s;
// What a loaded machine may add to a time-out the client measures itself (thread wake-ups, the
// answer's way through the host program); far below the seconds a second call would add.
constexpr auto kLoadMargin = 2s;
const std::string kRead = R"({"mapping": "Root::P1", "path": "Demo::Scalars::Int32"})";

// The text of a member that holds a string in an answer line ("" when it has none).
std::string text_member(const std::string& line, const std::string& member)
{
    const std::string key = "\"" + member + "\":\"";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t begin = at + key.size();
    return line.substr(begin, line.find('"', begin) - begin);
}

// The group's read and, after it, "Diagnostics".
// A configuration of `count` namespaces S0, S1, ... on the silent servers at `silentUrls` in turn,
// with the connect time-out `slowTimeout`, and of namespace `reachable` on the peer at `peerUrl`.
std::string silent_servers_config(const std::vector<std::string>& silentUrls, int count, const std::string& reachable,
                                  const std::string& peerUrl, const std::string& slowTimeout)
{
    std::ostringstream text;
    text << R"({"namespaces": {)";
    for (int i = 0; i < count; ++i) {
        text << "\"S" << i << R"(": {"endpoint": ")" << silentUrls[static_cast<std::size_t>(i) % silentUrls.size()]
             << R"(", "connection": "Slow", "security": "S1", "advanced": "A1"}, )";
    }
    text << "\"" << reachable << R"(": {"endpoint": ")" << peerUrl
         << R"(", "connection": "C1", "security": "S1", "advanced": "A1"}},
        "connectionSettings": {"C1": {"connectionTimeout": "PT5S", "readTimeout": "PT5S"},
                               "Slow": {"connectionTimeout": ")"
         << slowTimeout << R"(", "readTimeout": "PT5S"}},
        "securitySettings": {"S1": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},
        "advancedSettings": {"A1": {}}})";
    return text.str();
}

std::string read_and_diagnostics() { return R"({"commands": [)" + kRead + R"(, {"mapping": "Diagnostics"}]})"; }

// Resumes a stopped peer whatever way the test ends.
struct ResumeOnExit {
    UaTest::PeerProcess& peer;
    ~ResumeOnExit() { peer.send_signal(SIGCONT); }
};

class HostProgramSilentServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!files_.built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        const std::string error = peer_.start();
        ASSERT_TRUE(error.empty()) << error;
        configFile_ =
            fs::temp_directory_path() / ("zuvo-silent-server-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove(configFile_, ignored);
    }

    // zuvo-host on one namespace "P1" of the peer, connected, with the read's path resolved.
    std::unique_ptr<RunningProcess> start_host(const std::string& readTimeout)
    {
        std::ofstream(configFile_) << R"({"namespaces": {"P1": {"endpoint": ")" << peer_.url()
                                   << R"(", "connection": "C1", "security": "S1", "advanced": "A1"}},
            "connectionSettings": {"C1": {"connectionTimeout": "PT5S", "readTimeout": ")"
                                   << readTimeout << R"("}},
            "securitySettings": {"S1": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},
            "advancedSettings": {"A1": {}}})";
        auto host = std::make_unique<RunningProcess>(
            std::vector<std::string>{files_.hostProgram, "--extension", files_.library, "--config",
                                     configFile_.string(), "--wait-connected", "30"});
        const Lines first = host->ask(R"({"commands": [)" + kRead + "]}", 1, kWait);
        EXPECT_TRUE(first.size() == 1 && first[0].find("\"extensionResult\":0,") != std::string::npos)
            << (first.empty() ? host->err() : first[0]);
        return host;
    }

    const ZuvoTest::HostProgramFiles files_ = ZuvoTest::HostProgramFiles::of_build();
    UaTest::PeerProcess peer_;
    fs::path configFile_;
};

// A silent server holds a group for one call of the namespace and no more: a resolved path's
// read for the read's time-out and its one retry, a path still to browse for the browse's
// time-out (20 s); no call follows one that went unanswered, and the group's other command of the
// namespace answers the same status. The group's "Diagnostics" shows it too (the time-out, or the
// lost session's status once the session is seen lost).
TEST_F(HostProgramSilentServer, ASilentServerHoldsAGroupForOneCallAndItsRetryOnly)
{
    struct Case {
        const char* readTimeout;
        const char* pathToBrowse; // read before the resolved one; none: the resolved one alone
        std::chrono::seconds bound;
    };
    const Case cases[] = {
        {"PT1S", nullptr, 12s}, // readTimeout, then readTimeout + 10 s
        {"PT3S", nullptr, 16s},
        {"PT1S", "Demo::Motor::Speed", 20s}, // the browse's time-out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.readTimeout) + (c.pathToBrowse != nullptr ? " after a browse" : ""));
        const std::unique_ptr<RunningProcess> host = start_host(c.readTimeout);
        std::string group = R"({"commands": [)";
        if (c.pathToBrowse != nullptr) {
            group += R"({"mapping": "Root::P1", "path": ")" + std::string(c.pathToBrowse) + R"("}, )";
        }
        group += kRead + R"(, {"mapping": "Diagnostics"}]})";
        const std::size_t reads = c.pathToBrowse != nullptr ? 2 : 1;
        {
            const ResumeOnExit resume{peer_};
            peer_.send_signal(SIGSTOP);
            const Clock::time_point sent = Clock::now();
            const Lines answer = host->ask(group, reads + 1, kWait);
            const auto took = Clock::now() - sent;
            ASSERT_EQ(answer.size(), reads + 1) << host->err();
            EXPECT_LE(took, c.bound + kLoadMargin)
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms: " << answer[0];
            const std::string result = text_member(answer[0], "extensionResultText");
            // The time-out, or once the session is seen lost its status (or that of the channel
            // closed under the call, when the call ends first).
            EXPECT_TRUE(result.starts_with("Bad")) << answer[0];
            EXPECT_EQ(text_member(answer[reads - 1], "extensionResultText"), result) << answer[reads - 1];
            EXPECT_EQ(text_member(answer[reads], "state"), result) << answer[reads];
            EXPECT_EQ(answer[reads].find("available_ua_namespaces"), std::string::npos) << answer[reads];

            // "Diagnostics" alone reads the server's namespace URIs itself (10 s time-out): a server
            // that leaves it unanswered is never shown as Good.
            const Lines alone = host->ask(R"({"commands": [{"mapping": "Diagnostics"}]})", 1, kWait);
            ASSERT_EQ(alone.size(), 1u) << host->err();
            const std::string state = text_member(alone[0], "state");
            EXPECT_TRUE(state.starts_with("Bad")) << alone[0];
        }
        bool ok = false;
        const Lines after = host->ask_until(
            R"({"commands": [)" + kRead + "]}", 1,
            [](const Lines& a) { return a[0].find("\"extensionResult\":0,") != std::string::npos; }, kWait, ok);
        EXPECT_TRUE(ok) << "reads again once the server answers: " << (after.empty() ? "" : after[0]);
        EXPECT_EQ(host->finish(kWait), 0);
    }
}

// The first group to meet a server that has died answers its read with whatever the read found
// (the closed connection, or the lost session's status), and its "Diagnostics" says the same,
// never Good.
TEST_F(HostProgramSilentServer, TheGroupThatFirstMeetsADeadServerDiagnosesWhatItsReadFound)
{
    const std::unique_ptr<RunningProcess> host = start_host("PT5S");
    peer_.kill_now();
    const Lines answer = host->ask(read_and_diagnostics(), 2, kWait);
    ASSERT_EQ(answer.size(), 2u) << host->err();
    const std::string result = text_member(answer[0], "extensionResultText");
    EXPECT_NE(result, "Good") << answer[0];
    EXPECT_FALSE(result.empty()) << answer[0];
    EXPECT_EQ(text_member(answer[1], "state"), result) << answer[1];
    EXPECT_EQ(host->finish(kWait), 0);
}

// At a low descriptor limit, many namespaces on a server that takes connections and never answers
// beside one on the peer: the peer's namespace is Good while the silent connects still wait (their
// sockets cannot take the descriptors it needs), no silent connect ends as a server that "cannot be
// reached" (a descriptor shortage would), and removing the silent namespaces from the file (a
// reload at the limit) gives their descriptors back.
TEST_F(HostProgramSilentServer, AReachableNamespaceConnectsBesideManySilentOnesAtTheDescriptorLimit)
{
    if (!fs::exists("/usr/bin/prlimit")) {
        GTEST_SKIP() << "needs prlimit (util-linux)";
    }
    constexpr int kDescriptorLimit = 256;
    constexpr int kSilent = 300; // more than the limit: the listener's backlog holds them all
    const UaTest::NeverAcceptingListener silent;
    const auto writeConfig = [&](int silentCount) {
        std::ofstream(configFile_) << silent_servers_config({silent.url()}, silentCount, "P", peer_.url(), "PT15S");
    };
    writeConfig(kSilent);
    RunningProcess host({"/usr/bin/prlimit", "--nofile=" + std::to_string(kDescriptorLimit), "--", files_.hostProgram,
                         "--extension", files_.library, "--config", configFile_.string()});
    const auto diagnosticsUntil = [&host](const std::function<bool(const std::string&)>& done,
                                          std::chrono::seconds limit) {
        bool ok = false;
        const Lines answer = host.ask_until(R"({"commands": [{"mapping": "Diagnostics"}]})", 1,
                                            [&](const Lines& a) { return done(a[0]); }, limit, ok);
        return ok ? std::string() : "not seen; last answer: " + (answer.empty() ? host.err() : answer[0]);
    };
    const std::string pGood = R"("P":{"state":"Good")";

    // Good well before the silent connects' time-out (15 s) lets any of their sockets go.
    const Clock::time_point started = Clock::now();
    EXPECT_EQ(diagnosticsUntil([&](const std::string& a) { return a.find(pGood) != std::string::npos; }, 60s), "");
    EXPECT_LT(Clock::now() - started, 10s);
    // The silent connects end at their time-out (BadTimeout), or, when they waited for a place
    // until then, as BadResourceUnavailable; none as a server that cannot be reached.
    EXPECT_TRUE(host.wait_for_err(R"(OPCUA_CONNECT_FAILED {"0":"S)", kWait)) << host.err().substr(0, 4000);
    EXPECT_EQ(host.err().find("cannot be reached"), std::string::npos) << host.err().substr(0, 4000);

    // The reload at the limit takes the silent namespaces away, and their descriptors go with them.
    writeConfig(0);
    EXPECT_EQ(diagnosticsUntil([&](const std::string& a) { return a.find("\"S0\"") == std::string::npos; }, kWait), "");
    const auto settled = Clock::now() + 30s;
    while (ZuvoTest::descriptor_count(host.pid()) > 100 && Clock::now() < settled) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LE(ZuvoTest::descriptor_count(host.pid()), 100);
    EXPECT_EQ(diagnosticsUntil([&](const std::string& a) { return a.find(pGood) != std::string::npos; }, 10s), "")
        << "P stays Good";
    EXPECT_EQ(host.finish(kWait), 0) << host.err().substr(0, 4000);
}

// At 128 open files, 150 namespaces on silent servers beside one on the peer: the peer's namespace
// is Good while every silent connect still waits (none has ended: their time-out is 20 s), its
// "Diagnostics" never shows BadTimeout, and no line says its server did not answer. Once with one
// silent server named in two ways (127.0.0.1 and 127.1: one server, which holds at most half of the
// shared socket places), once with two silent servers (which hold all the shared places; a server
// that holds none gets one of the places kept for such servers). The silent connects that got no
// place end as the process's shortage, saying that they waited for a socket place.
TEST_F(HostProgramSilentServer, AReachableNamespaceIsGoodAtOnceBesideSilentServersThatHoldTheSocketPlaces)
{
    if (!fs::exists("/usr/bin/prlimit")) {
        GTEST_SKIP() << "needs prlimit (util-linux)";
    }
    constexpr int kSilent = 150;
    const UaTest::NeverAcceptingListener one;
    const UaTest::NeverAcceptingListener other;
    std::string oneNamedAgain = one.url();
    oneNamedAgain.replace(oneNamedAgain.find("127.0.0.1"), 9, "127.1");
    const struct {
        const char* what;
        std::string urls[2];
    } cases[] = {
        {"one silent server named in two ways", {one.url(), oneNamedAgain}},
        {"two silent servers", {one.url(), other.url()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(configFile_) << silent_servers_config({c.urls[0], c.urls[1]}, kSilent, "P1", peer_.url(),
                                                            "PT20S");
        RunningProcess host({"/usr/bin/prlimit", "--nofile=128", "--", files_.hostProgram, "--extension",
                             files_.library, "--config", configFile_.string()});
        const std::string silentFailed = R"(OPCUA_CONNECT_FAILED {"0":"S)";
        std::vector<std::string> states;
        bool ok = false;
        const Lines good = host.ask_until(
            R"({"commands": [{"mapping": "Diagnostics"}]})", 1,
            [&](const Lines& a) {
                const std::size_t at = a[0].find(R"("P1":{"state":")");
                states.push_back(at == std::string::npos ? std::string() : text_member(a[0].substr(at + 5), "state"));
                return states.back() == "Good";
            },
            15s, ok);
        ASSERT_TRUE(ok) << "P1 not Good; last answer: " << (good.empty() ? host.err().substr(0, 4000) : good[0]);
        EXPECT_EQ(host.err().find(silentFailed), std::string::npos)
            << "P1 was Good only once silent connects had ended: " << host.err().substr(0, 4000);
        for (const std::string& state : states) {
            EXPECT_NE(state, "BadTimeout");
        }
        const Lines read = host.ask(R"({"commands": [)" + kRead + "]}", 1, kWait);
        EXPECT_TRUE(read.size() == 1 && read[0].find("\"extensionResult\":0,") != std::string::npos)
            << (read.empty() ? host.err() : read[0]);

        // P1 is never logged as a server that did not answer, and no server as one that cannot be
        // reached. (Whether a silent connect runs out of time while it waits for a place, or just
        // after it got one, depends on the machine's speed: the transport's tests cover the first.)
        const std::string log = host.err();
        EXPECT_EQ(log.find(peer_.url() + " did not answer"), std::string::npos) << log.substr(0, 4000);
        EXPECT_EQ(log.find("cannot be reached"), std::string::npos) << log.substr(0, 4000);
        EXPECT_EQ(host.finish(kWait), 0) << host.err().substr(0, 4000);
    }
}

} // namespace host_program_silent_server_test
