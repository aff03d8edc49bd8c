// The reconnect of a lost session, through the host program against a node-opcua peer of the test's
// own, with a namespace on None (N) and one on SignAndEncrypt that accepts every server certificate
// (S): a link that goes down again and again while the namespaces reconnect (a loopback proxy that
// resets every connection for a few hundred milliseconds, in bursts; the server runs on) leaves on
// the server only the one session each namespace uses, and none once the program has ended; and a
// server that comes back once without its secured endpoint and then as it was has S Good again
// within seconds, with no command asking for it.
#include "tests/connections/PeerTestSupport.h"
#include "tests/extension/DelayingProxy.h"
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/hostprogram/RunningProcess.h"
#include "tests/uaclient/client/PeerProcess.h"
#include "uaclient/client/UaSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace host_program_reconnect_test {

using namespace std::chrono_literals;
using namespace host_program_config_fixture;

// A safety net: the outcomes below come within seconds when the behaviour is right. The first
// connect creates the client's key pair.
constexpr std::chrono::seconds kWait{60};
constexpr std::chrono::seconds kFirstConnectWait{120};
// How long a namespace may take to be Good again once its server is reachable as it was: the
// longest retry spacing (10 s) and a connect.
constexpr std::chrono::seconds kBackWait{25};
// A text the program never writes: waiting for it reads the program's output for a while.
const std::string kNeverLogged = "\x01 never logged";

class HostProgramReconnect : public HostProgramConfigFixture<kWait.count()> {
protected:
    void SetUp() override
    {
        if (!host_program_built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        make_work_folder("zuvo-host-reconnect-");
    }

    // N (None) and S (SignAndEncrypt Basic256Sha256, every server certificate accepted), both at
    // `endpoint`.
    void save(const std::string& endpoint) const
    {
        std::ofstream(configFile_) << R"({"namespaces": {"N": {"endpoint": ")" << endpoint
                                   << R"(", "connection": "C", "security": "Plain", "advanced": "A"},
                  "S": {"endpoint": ")"
                                   << endpoint << R"(", "connection": "C", "security": "Relaxed", "advanced": "A"}},
              "connectionSettings": {"C": {"connectionTimeout": "PT5S", "readTimeout": "PT10S"}},
              "securitySettings": {
                "Plain": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"},
                "Relaxed": {"securityMode": 3,
                            "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256",
                            "acceptAllServerCertificates": true}},
              "advancedSettings": {"A": {}}})";
    }

    // Starts the host program on the file and waits until each of `names` is Good.
    std::unique_ptr<RunningProcess> start_connected(const std::vector<std::string>& names = {"N", "S"}) const
    {
        auto host = start_host();
        EXPECT_TRUE(host->started());
        std::vector<std::string> good;
        for (const std::string& name : names) {
            good.push_back(state_of(name, "Good"));
        }
        const std::string connected = diagnostics_until(*host, good, {}, kFirstConnectWait);
        EXPECT_EQ(connected.rfind("not seen", 0), std::string::npos) << connected << host->err();
        return host;
    }

    // Lets `period` pass while reading the program's log (a full pipe would hold its logging up);
    // sends no command, so nothing connects on demand.
    static void pass(RunningProcess& host, std::chrono::milliseconds period)
    {
        (void)host.wait_for_err(kNeverLogged, period);
    }
};

// Whether the observer's count of the server's sessions comes to `most` or fewer within 10 s (the
// server ends a closed session as it handles the CloseSession, a little after it); `last`: the
// last count read.
bool comes_to_at_most(UaClientSdk::UaSession& observer, std::int64_t most, std::int64_t& last)
{
    const auto until = std::chrono::steady_clock::now() + 10s;
    while ((last = ZuvoTest::session_count(observer)) > most) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Twelve bursts of five times down, each 100-500 ms down and 50-300 ms up (spread over the range
// so that the downs meet the reconnects' attempts at every step: the socket, the channel, the
// session's re-activation), 1-2.5 s between bursts. The server never restarts, so it keeps every
// session it made: each one a reconnect leaves behind (a re-activation or a new session whose
// answer the link lost, a session given up for a new one) stays for the session time-out, 20
// minutes, one more at every blip that hits one, and a server with a session limit ends up
// refusing every client (BadTooManySessions). Once the link stays up, N and S are Good, each on
// one session, and the program's end leaves none.
TEST_F(HostProgramReconnect, LinkBlipsWhileTheNamespacesReconnectLeaveOneSessionEachOnTheServer)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own();
    ASSERT_TRUE(error.empty()) << error;
    const auto observer = ZuvoTest::observer_session(peer.url());
    ASSERT_NE(observer, nullptr);
    ZuvoTest::DelayingProxy proxy(std::stoi(peer.port()), 0ms);
    save(proxy.url());
    const auto host = start_connected();
    ASSERT_FALSE(HasFailure());
    const std::int64_t observed = ZuvoTest::session_count(*observer); // the observer's own and N's and S's
    ASSERT_EQ(observed, 3);

    constexpr int kBursts = 12;
    constexpr int kDownsPerBurst = 5;
    std::int64_t most = 0;
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int down = 0; down < kDownsPerBurst; ++down) {
            const int k = burst * kDownsPerBurst + down;
            const std::chrono::milliseconds downFor(100 + (k * 137) % 401);
            const std::chrono::milliseconds upFor(50 + (k * 89) % 251);
            proxy.go_down(downFor);
            pass(*host, downFor + upFor);
        }
        pass(*host, std::chrono::milliseconds(1000 + (burst * 613) % 1501));
        most = std::max(most, ZuvoTest::session_count(*observer) - 1);
    }
    RecordProperty("resets", std::to_string(proxy.resets()));
    RecordProperty("most_sessions_between_bursts", std::to_string(most));
    for (const char* name : {"N", "S"}) {
        EXPECT_TRUE(host->wait_for_err(std::string("OPCUA_CONNECTION_LOST {\"0\":\"") + name, 1s))
            << name << " was never lost: the link's downs did not reach it\n"
            << host->err();
    }

    const std::string back = diagnostics_until(*host, {state_of("N", "Good"), state_of("S", "Good")});
    EXPECT_NE(back.find(state_of("N", "Good")), std::string::npos) << back << host->err();
    EXPECT_NE(back.find(state_of("S", "Good")), std::string::npos) << back << host->err();
    // A blip is never taken for a changed server: the sessions are taken over, not given up for
    // new ones. One session may be stranded all the same: when the link drops just as the server
    // has re-activated S's session on a new channel, the answer (and the server nonce the next
    // re-activation must sign) is lost with the link, and the server, which holds that session on a
    // channel that no longer exists, refuses every later proof of it; it ends at its session
    // time-out. So: N's and S's, and at most that one.
    EXPECT_EQ(host->err().find("OPCUA_RECONNECT_REFUSED"), std::string::npos) << host->err();
    constexpr std::int64_t kStrandedAtMost = 1;
    std::int64_t sessions = -1;
    EXPECT_TRUE(comes_to_at_most(*observer, observed + kStrandedAtMost, sessions))
        << sessions - 1 << " sessions of ours on the server once N and S are Good again (" << most
        << " at most between bursts), " << proxy.resets() << " connections reset\n"
        << host->err();
    RecordProperty("sessions_once_back", std::to_string(sessions - 1));

    host->signal(SIGTERM);
    EXPECT_EQ(host->finish(kWait), 0) << host->err();
    EXPECT_TRUE(comes_to_at_most(*observer, 1 + kStrandedAtMost, sessions))
        << sessions - 1 << " sessions of ours left after the end";
}

// The server stops, comes back on its port offering only security None (S's reconnect fails as a
// first connect to it does: no endpoint with S's mode and policy), and then comes back as it was,
// with the same key and certificate. S once connected with its entry as it stands, so its failure
// is retried on the clock, and S is Good again within seconds of the server being back, with no
// command sent meanwhile (a command would connect S on demand and hide a namespace that waits for
// one). The log is watched, and "Diagnostics", which connects nothing, is asked only at the end.
TEST_F(HostProgramReconnect, ASecuredNamespaceIsBackOnItsOwnOnceTheServerIsBackWithItsSecuredEndpoint)
{
    const std::string pki = (work_ / "peer").string();
    UaTest::PeerProcess peer;
    const std::string error = peer.start_restartable({"--pki", pki});
    ASSERT_TRUE(error.empty()) << error;
    save(peer.url());
    const auto host = start_connected();
    ASSERT_FALSE(HasFailure());
    const std::string port = peer.port();

    const std::size_t stopped = host->err().size();
    peer.stop();
    ASSERT_TRUE(host->wait_for_err(R"(OPCUA_CONNECTION_LOST {"0":"S")", kWait, stopped)) << host->err();
    const std::string noneOnly = peer.start({"--pki", pki, "--port", port, "--none-only"});
    ASSERT_TRUE(noneOnly.empty()) << noneOnly;
    ASSERT_TRUE(host->wait_for_err(R"({"0":"S","1":"BadSecurityPolicyRejected")", kWait, stopped))
        << "S did not try the server without its endpoint\n"
        << host->err().substr(stopped);

    peer.stop();
    const std::string asItWas = peer.start({"--pki", pki, "--port", port});
    ASSERT_TRUE(asItWas.empty()) << asItWas;
    const std::size_t backFrom = host->err().size();
    const auto back = std::chrono::steady_clock::now();
    const bool restored = host->wait_for_err(R"(OPCUA_CONNECTION_RESTORED {"0":"S")", kBackWait, backFrom);
    RecordProperty("seconds_until_back",
                   std::to_string(static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::steady_clock::now() - back)
                                                          .count()) /
                                  1000.0));
    EXPECT_TRUE(restored) << "S was not back within " << kBackWait.count() << " s of the server\n"
                          << host->err().substr(stopped);
    // N was lost at the same stop and comes back on its own retry spacing.
    const std::string seen = diagnostics_until(*host, {state_of("S", "Good"), state_of("N", "Good")}, {}, kBackWait);
    EXPECT_NE(seen.find(state_of("S", "Good")), std::string::npos) << seen;
    EXPECT_NE(seen.find(state_of("N", "Good")), std::string::npos) << seen << "\n" << host->err().substr(stopped);
    EXPECT_NE(read_double(*host, "S").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
}

} // namespace host_program_reconnect_test
