// How long a namespace's connection makes others wait, through the host program with real
// servers: a command of a namespace whose connect to a silent server is under way waits no longer
// than its own connect would, however long the namespace's "connectionTimeout"; a login the
// server rejects is sent once and not again on the retry clock, until the file changes.
#include "tests/connections/CountingListener.h"
#include "tests/extension/DelayingProxy.h"
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/hostprogram/RunningProcess.h"
#include "tests/uaclient/client/PeerProcess.h"
#include "uaclient/transport/SocketOpenBudget.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace host_program_connection_waits_test {

using namespace std::chrono_literals;
using namespace host_program_config_fixture;

// A safety net only: every outcome below comes within seconds when the behaviour is right.
constexpr std::chrono::seconds kWait{90};

const std::string kAdvanced = R"("Adv": {})";
const std::string kNone =
    R"("S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";

// A security entry of mode None that logs in as user1 with `password`.
std::string login_entry(const std::string& password)
{
    return R"("S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None", )"
           R"("authEnabled": true, "useGlobalUaUser": true, "globalUser": "user1", "globalPassword": ")" +
           password + "\"}";
}

std::string ns(const std::string& name, const std::string& endpoint)
{
    return "\"" + name + "\": {\"endpoint\": \"" + endpoint +
           R"(", "connection": "C", "security": "S", "advanced": "Adv"})";
}

class HostProgramConnectionWaits : public HostProgramConfigFixture<kWait.count()> {
protected:
    void SetUp() override
    {
        if (!host_program_built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        make_work_folder("zuvo-host-waits-");
    }

    void save(const std::string& namespaces, const std::string& connection, const std::string& security) const
    {
        std::ofstream(configFile_) << "{\"namespaces\": {" << namespaces << "},\n"
                                   << "\"connectionSettings\": {" << connection << "},\n"
                                   << "\"securitySettings\": {" << security << "},\n"
                                   << "\"advancedSettings\": {" << kAdvanced << "}}\n";
    }
};

// A namespace on a server that accepts and never answers, with a connect time-out of 60 s: a read
// that needs a browse while its connect is under way answers the namespace's status after the
// command's own connect time (5 s), not after the 60 s.
TEST_F(HostProgramConnectionWaits, ACommandWaitsForAConnectUnderWayNoLongerThanItsOwnConnect)
{
    ZuvoTest::CountingListener silent(ZuvoTest::CountingListener::Mode::NeverAnswer);
    save(ns("U", silent.url()), R"("C": {"connectionTimeout": "PT60S"})", kNone);
    auto host = start_host();
    ASSERT_TRUE(host->started());
    const auto connecting = [&] { return silent.accepted() >= 1; };
    for (int i = 0; i < 300 && !connecting(); ++i) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(connecting()) << host->err();

    const auto asked = std::chrono::steady_clock::now();
    const std::string answer = read_double(*host, "U");
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_NE(answer.find(R"("extensionResultText":"BadServerNotConnected")"), std::string::npos) << answer;
    // The command's connect takes at most 5 s; 20 s leaves a loaded machine room and is far from
    // the 60 s of the namespace's own connect.
    EXPECT_LT(waited, 20s) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
    EXPECT_EQ(silent.accepted(), 1) << "the command started no connect of its own";
    EXPECT_EQ(host->finish(kWait), 0);
}

// 300 namespaces on a server that accepts and never answers, with a connect time-out of 300 s, in
// one save, beside a namespace on the peer, under the usual limit of 1,024 open files. One server
// holds at most half of the socket-open budget's shared places (288 under 1,024 descriptors): that
// many connects wait on a socket each, the others in the budget's queue without one. None holds a
// thread, so the host program's threads do not grow with them, the descriptors grow by one per
// socket, and the peer's namespace goes on answering. The time-out stays far beyond the test's
// length, so that no place is freed by a time-out before the count is taken (with 60 s the last
// twelve connected once the first had timed out, and the count of 300 passed or failed by the
// machine's speed).
TEST_F(HostProgramConnectionWaits, SilentNamespacesHoldADescriptorEachAndNoThread)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start();
    ASSERT_TRUE(error.empty()) << error;
    ZuvoTest::CountingListener silent(ZuvoTest::CountingListener::Mode::NeverAnswer);
    const std::string connection = R"("C": {"connectionTimeout": "PT300S"})";
    save(ns("P", peer.url()), connection, kNone);
    auto host = start_host();
    ASSERT_TRUE(host->started());
    const rlimit limit{1024, 1024};
    ASSERT_EQ(::prlimit(host->pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    const std::string up = diagnostics_until(*host, {state_of("P", "Good")});
    ASSERT_NE(up.find(state_of("P", "Good")), std::string::npos) << up << host->err();
    const long threadsBefore = ZuvoTest::thread_count(host->pid());
    const long descriptorsBefore = ZuvoTest::descriptor_count(host->pid());

    constexpr int kSilent = 300;
    std::string all = ns("P", peer.url());
    for (int i = 0; i < kSilent; ++i) {
        all += ", " + ns("U" + std::to_string(i), silent.url());
    }
    save(all, connection, kNone);
    const std::size_t places = UaStack::SocketOpenBudget::places_for_limit(limit.rlim_cur);
    const long holding =
        std::min<long>(kSilent, static_cast<long>((places - UaStack::SocketOpenBudget::kept_for_places(places)) / 2));
    for (int i = 0; i < 2400 && silent.accepted() < holding; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(silent.accepted(), holding) << host->err().substr(0, 4000);
    std::this_thread::sleep_for(1s); // each connect has sent its Hello and waits
    EXPECT_EQ(silent.accepted(), holding) << "connects beyond the server's share of the places";
    const long threads = ZuvoTest::thread_count(host->pid()) - threadsBefore;
    const long descriptors = ZuvoTest::descriptor_count(host->pid()) - descriptorsBefore;
    // The worker group may keep a few threads from the save's own work for a while.
    EXPECT_LE(threads, 12) << "threads added by " << kSilent << " waiting connects";
    EXPECT_LE(descriptors, holding + 12) << "descriptors added by " << kSilent << " waiting connects";
    EXPECT_NE(read_double(*host, "P").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
    EXPECT_EQ(host->err().find("Too many open files"), std::string::npos);
    EXPECT_EQ(host->finish(kWait), 0);
}

// A wrong password: the server rejects the login once, and no retry sends it again over the
// retry spacing (1, 2, 4 s). The mended password connects it, and the log says so.
TEST_F(HostProgramConnectionWaits, ARejectedLoginIsNotRetriedUntilTheFileChanges)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start();
    ASSERT_TRUE(error.empty()) << error;
    // Every connection to the server passes the proxy, which counts them.
    ZuvoTest::DelayingProxy proxy(std::stoi(peer.port()), 0ms);
    const std::string connection = R"("C": {"connectionTimeout": "PT10S"})";
    save(ns("P", proxy.url()), connection, login_entry("not-the-password-7f3a"));
    auto host = start_host();
    ASSERT_TRUE(host->started());
    const std::string refused = diagnostics_until(*host, {state_of("P", "BadUserAccessDenied")});
    ASSERT_NE(refused.find(state_of("P", "BadUserAccessDenied")), std::string::npos) << refused << host->err();
    const long connections = proxy.connections();
    ASSERT_GE(connections, 1);

    // Retries would come 1, 3 and 7 s after the failure.
    std::this_thread::sleep_for(8s);
    EXPECT_EQ(proxy.connections(), connections) << "the rejected login was sent again";
    const std::string still = answer_of(*host, R"({"mapping": "Diagnostics"})");
    EXPECT_NE(still.find(state_of("P", "BadUserAccessDenied")), std::string::npos) << still;

    const std::size_t before = host->err().size();
    save(ns("P", proxy.url()), connection, login_entry("password1"));
    const std::string mended = diagnostics_until(*host, {state_of("P", "Good")});
    EXPECT_NE(mended.find(state_of("P", "Good")), std::string::npos) << mended << host->err();
    EXPECT_TRUE(host->wait_for_err(R"(OPCUA_CONNECTED {"0":"P","1":")" + proxy.url() + "\"}", 10s, before))
        << host->err().substr(before);
    EXPECT_NE(read_double(*host, "P").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
    EXPECT_EQ(host->err().find("not-the-password-7f3a"), std::string::npos);
}

} // namespace host_program_connection_waits_test
