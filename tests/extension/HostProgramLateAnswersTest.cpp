// A namespace whose server answers too late for its "connectionTimeout", through the host program
// against the node-opcua peer behind a loopback proxy that delays the server's answers: over a
// slow link (every answer late) and from a server that makes the session at once but answers its
// CreateSession late, each connect runs out of time while the server makes its session, and the
// namespace keeps trying. The server holds at most one session of ours at any time, and none after
// the program has ended: each session the server made for a connect that ran out of time is closed
// there once its answer comes, before the next connect makes another.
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
#include <string_view>
#include <thread>

namespace host_program_late_answers_test {

using namespace std::chrono_literals;
using namespace host_program_config_fixture;

// A safety net only: every outcome below comes within seconds when the behaviour is right.
constexpr std::chrono::seconds kWait{60};
// Each case watches the namespace's first three connections to the server (its retries come 1, 2
// and 4 s after each failure; in the second case the one after the first waits for the first's
// answer, runs out of time and opens none), and the sessions they make.
constexpr long kConnects = 3;
constexpr auto kAfterLastConnect = 2s;

// Whether the server's session count comes to `expected` within 10 s; `last`: the last count read.
bool comes_to(UaClientSdk::UaSession& observer, std::int64_t expected, std::int64_t& last)
{
    const auto until = std::chrono::steady_clock::now() + 10s;
    while ((last = ZuvoTest::session_count(observer)) != expected) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Whether a piece the server sends holds a CreateSession answer: its body begins right after the
// chunk's headers (24 bytes with security None) with the response's encoding id, 464.
bool is_create_session_answer(std::string_view piece)
{
    return piece.size() >= 28 && piece.substr(0, 4) == "MSGF" &&
           piece.substr(24, 4) == std::string_view("\x01\x00\xd0\x01", 4);
}

class HostProgramLateAnswers : public HostProgramConfigFixture<kWait.count()> {
protected:
    void SetUp() override
    {
        if (!host_program_built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        make_work_folder("zuvo-host-late-");
    }

    // Namespace "A" at `endpoint`, connected within 1 s.
    void save(const std::string& endpoint) const
    {
        std::ofstream(configFile_) << R"({"namespaces": {"A": {"endpoint": ")" << endpoint
                                   << R"(", "connection": "C", "security": "S", "advanced": "Adv"}},
              "connectionSettings": {"C": {"connectionTimeout": "PT1S", "readTimeout": "PT10S"}},
              "securitySettings": {"S": {"securityMode": 1,
                                         "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},
              "advancedSettings": {"Adv": {}}})";
    }
};

// With a "connectionTimeout" of 1 s: every answer of the server 400 ms late (the channel is open
// after 800 ms, and CreateSession's answer comes 200 ms after the deadline), or only CreateSession's
// answer 3.5 s late (the connect after the first comes while the first's session is still on the
// server, its answer not yet come). Sessions left behind would stay for the session time-out
// (20 minutes), one more at each try, and lock every client out of a server with a session limit
// (BadTooManySessions). At SIGTERM the proxy stops delaying: what the program awaits then comes
// within the exit's wait. (An answer that comes after the program has ended names a session no one
// can close.)
TEST_F(HostProgramLateAnswers, ConnectsThatRunOutOfTimeWhileTheServerMakesTheirSessionsLeaveAtMostOneThere)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own();
    ASSERT_TRUE(error.empty()) << error;
    const auto observer = ZuvoTest::observer_session(peer.url());
    ASSERT_NE(observer, nullptr);

    const struct {
        const char* label;
        std::chrono::milliseconds delay;
        bool (*picks)(std::string_view); // null: every answer
    } cases[] = {
        {"every answer 400 ms late", 400ms, nullptr},
        {"the CreateSession answer 3.5 s late", 3500ms, is_create_session_answer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::int64_t before =
            ZuvoTest::session_count(*observer); // the observer's own, and any a case before left
        ASSERT_GE(before, 1);
        ZuvoTest::DelayingProxy proxy(std::stoi(peer.port()), 0ms);
        if (c.picks != nullptr) {
            proxy.delay_answers(c.delay, c.picks);
        } else {
            proxy.delay_answers(c.delay);
        }
        save(proxy.url());
        auto host = start_host();
        ASSERT_TRUE(host->started());

        // The sessions of ours on the server, every 50 ms, until the namespace has opened its
        // third connection to the server and a little after.
        std::int64_t most = 0;
        const auto limit = std::chrono::steady_clock::now() + kWait;
        auto until = limit;
        while (std::chrono::steady_clock::now() < until) {
            const std::int64_t sessions = ZuvoTest::session_count(*observer);
            ASSERT_GE(sessions, before) << host->err();
            most = std::max(most, sessions - before);
            if (until == limit && proxy.connections() >= kConnects) {
                until = std::chrono::steady_clock::now() + kAfterLastConnect;
            }
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_GE(proxy.connections(), kConnects) << "the namespace did not keep trying\n" << host->err();
        EXPECT_LE(most, 1) << "sessions of ours on the server at once\n" << host->err();
        EXPECT_TRUE(host->wait_for_err("BadTimeout", 5s)) << host->err();

        host->signal(SIGTERM);
        proxy.stop_delaying();
        EXPECT_EQ(host->finish(kWait), 0) << host->err();
        std::int64_t sessions = -1;
        // The server ends a closed session as it handles the CloseSession, a little after it.
        EXPECT_TRUE(comes_to(*observer, before, sessions)) << sessions << " sessions, " << before << " before";
    }
}

} // namespace host_program_late_answers_test
