// Calls of the symbol commands that the session's shutdown ends, through the host program against
// a node-opcua peer of the test's own behind loopback proxies: a read whose session a change of
// its namespace's entries withdraws answers the namespace's status after the change, also once
// the namespace has connected again, never BadShutdown; a read in flight at the extension's own
// stop answers BadShutdown.
#include "tests/extension/DelayingProxy.h"
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/hostprogram/RunningProcess.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace host_program_ended_calls_test {

using namespace std::chrono_literals;
using namespace host_program_config_fixture;

// A safety net only: every outcome below comes within seconds when the behaviour is right.
constexpr std::chrono::seconds kWait{60};

constexpr const char* kReadBoth = R"({"commands": [{"mapping": "Root::A", "path": "Demo::Scalars::Double"}, )"
                                  R"({"mapping": "Root::B", "path": "Demo::Scalars::Double"}]})";
constexpr const char* kNone = R"("securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None")";

// Polls `condition` every 20 ms until it holds or the safety wait ends.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The request of a read of the Value attribute (13) of the node "Demo.Scalars.Double".
bool is_double_read(std::string_view piece)
{
    return piece.find(std::string_view("Demo.Scalars.Double\x0d\x00\x00\x00", 23)) != std::string_view::npos;
}

// The request of a read of the server's namespace array (ns=0;i=2255, Value), which a connection
// sends once its session has connected.
bool is_namespace_array_read(std::string_view piece)
{
    return piece.find(std::string_view("\x01\x00\xcf\x08\x0d\x00\x00\x00", 8)) != std::string_view::npos;
}

class HostProgramEndedCalls : public HostProgramConfigFixture<kWait.count()> {
protected:
    void SetUp() override
    {
        if (!host_program_built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        make_work_folder("zuvo-host-ended-");
        const std::string error = peer_.start_own();
        ASSERT_TRUE(error.empty()) << error;
    }

    // A on `endpointOfA` with a security entry of its own, "SA" (unsecured, accepting every server
    // certificate when `acceptAll`), B on `endpointOfB`.
    void save(const std::string& endpointOfA, bool acceptAll, const std::string& endpointOfB) const
    {
        const auto ns = [](const char* name, const std::string& endpoint, const char* security) {
            return "\"" + std::string(name) + "\": {\"endpoint\": \"" + endpoint +
                   R"(", "connection": "C", "security": ")" + security + R"(", "advanced": "Adv"})";
        };
        std::ofstream(configFile_) << "{\"namespaces\": {" << ns("A", endpointOfA, "SA") << ", "
                                   << ns("B", endpointOfB, "S") << "},\n"
                                   << R"("connectionSettings": {"C": {"connectionTimeout": "PT10S", )"
                                   << R"("readTimeout": "PT30S"}},)"
                                   << "\n"
                                   << R"("securitySettings": {"S": {)" << kNone << R"(}, "SA": {)" << kNone
                                   << (acceptAll ? R"(, "acceptAllServerCertificates": true)" : "") << "}},"
                                   << "\n"
                                   << R"("advancedSettings": {"Adv": {}}})"
                                   << "\n";
    }
    // The host program on the saved file, once A and B have each answered a read (their paths
    // resolved).
    std::unique_ptr<RunningProcess> start_reading() const
    {
        auto host = start_host();
        if (!host->started()) {
            return host;
        }
        (void)diagnostics_until(*host, {state_of("A", "Good"), state_of("B", "Good")});
        const Lines answers = host->ask(kReadBoth, 2, kWait);
        EXPECT_EQ(answers.size(), 2u) << host->err();
        for (const std::string& answer : answers) {
            EXPECT_NE(answer.find(R"("readValue":3.14159)"), std::string::npos) << answer << host->err();
        }
        return host;
    }

    UaTest::PeerProcess peer_;
};

// A group reads A, then B. A's read is held at A's server (a proxy stalls at its request) when the
// file changes A's entries, which withdraws A's session and so ends the read; B's read is held
// in turn until A has connected again over the changed entries (its connection reads the
// server's namespace array), so A's read is answered while A is connected again. It answers
// BadServerNotConnected: the status of a namespace whose session the change took away, as the
// namespace's other commands answer meanwhile, never BadShutdown (the extension's own stop) and
// never a value. The next read of A answers its value.
TEST_F(HostProgramEndedCalls, AReadThatAChangeOfItsEntriesEndsAnswersTheNamespacesStatusAfterIt)
{
    struct Change {
        const char* what;
        bool moveEndpoint; // else A's security entry changes
    };
    for (const Change change : {Change{"A's endpoint moves", true}, Change{"A's security entry changes", false}}) {
        SCOPED_TRACE(change.what);
        ZuvoTest::DelayingProxy proxyOfA(std::stoi(peer_.port()), 0ms);
        ZuvoTest::DelayingProxy movedProxyOfA(std::stoi(peer_.port()), 0ms);
        ZuvoTest::DelayingProxy proxyOfB(std::stoi(peer_.port()), 0ms);
        save(proxyOfA.url(), false, proxyOfB.url());
        auto host = start_reading();
        ASSERT_TRUE(host->started());

        proxyOfA.stall_at(is_double_read);
        proxyOfB.stall_at(is_double_read);
        host->send(kReadBoth);
        ASSERT_TRUE(eventually([&] { return proxyOfA.stalled(); })) << "A's read did not come" << host->err();
        ZuvoTest::DelayingProxy& nextOfA = change.moveEndpoint ? movedProxyOfA : proxyOfA;
        std::atomic<bool> connectedAgain{false};
        nextOfA.stall_at([&connectedAgain](std::string_view piece) {
            connectedAgain = connectedAgain || is_namespace_array_read(piece);
            return false; // never stalls: it notes that A has connected
        });
        const std::size_t from = host->err().size();
        save(change.moveEndpoint ? movedProxyOfA.url() : proxyOfA.url(), !change.moveEndpoint, proxyOfB.url());
        ASSERT_TRUE(host->wait_for_err("configuration file: changed", kWait, from)) << host->err();
        // The change shuts A's session down, which closes its connection and ends the read; the
        // group goes on to B's read, which waits while A connects again.
        ASSERT_TRUE(eventually([&] { return proxyOfA.a_client_has_closed(); })) << host->err();
        proxyOfA.stall(false);
        ASSERT_TRUE(eventually([&] { return proxyOfB.stalled(); })) << "B's read did not come" << host->err();
        ASSERT_TRUE(eventually([&] { return connectedAgain.load(); })) << "A did not connect again" << host->err();
        proxyOfB.stall(false);

        // The held group's lines (a blank line is no group).
        const Lines answers = host->ask("", 2, kWait);
        ASSERT_EQ(answers.size(), 2u) << host->err();
        const std::string& read = answers[0];
        EXPECT_NE(read.find(R"("extensionResultText":"BadServerNotConnected")"), std::string::npos) << read;
        EXPECT_EQ(read.find("BadShutdown"), std::string::npos) << read;
        EXPECT_EQ(read.find("readValue"), std::string::npos) << read;
        EXPECT_NE(answers[1].find(R"("readValue":3.14159)"), std::string::npos) << answers[1];
        EXPECT_NE(read_double(*host, "A").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
        EXPECT_EQ(host->finish(kWait), 0);
    }
}

// A read of A is held at A's server when the host program is told to stop (SIGTERM): the stop
// ends it, and it answers BadShutdown, the extension's own stop.
TEST_F(HostProgramEndedCalls, AReadInFlightAtTheExtensionsStopAnswersBadShutdown)
{
    ZuvoTest::DelayingProxy proxyOfA(std::stoi(peer_.port()), 0ms);
    save(proxyOfA.url(), false, peer_.url());
    auto host = start_reading();
    ASSERT_TRUE(host->started());

    proxyOfA.stall_at(is_double_read);
    host->send(R"({"commands": [{"mapping": "Root::A", "path": "Demo::Scalars::Double"}]})");
    ASSERT_TRUE(eventually([&] { return proxyOfA.stalled(); })) << "A's read did not come" << host->err();
    host->signal(SIGTERM);
    (void)host->finish(kWait);
    // The last line of standard output: the held read's answer.
    const std::string out = host->out();
    const std::size_t end = out.find_last_not_of('\n');
    ASSERT_NE(end, std::string::npos) << host->err();
    const std::size_t newline = out.rfind('\n', end);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    const std::string read = out.substr(begin, end + 1 - begin);
    EXPECT_NE(read.find(R"("extensionResultText":"BadShutdown")"), std::string::npos) << read << host->err();
}

} // namespace host_program_ended_calls_test
