// The client against the real node-opcua peer through the fault proxy: damaged, dropped,
// duplicated and misdirected chunks, a stalled and a paused server, a cut connection, a lost
// answer to a re-activation under every security mode. Every call answers within its time-out
// plus a small margin; once the traffic is clean the session is Good again by itself. Also:
// memory stays flat over many command-sized exchanges.
#include "tests/uaclient/client/StatusRecorder.h"
#include "tests/uaclient/fault/FaultTestSupport.h"
#include "tests/uaclient/fault/ProxiedPeerSuite.h"
#include "tests/uaclient/security/SecurityTestSupport.h"
#include "uaclient/client/UaDiscovery.h"
#include "uaclient/security/CertificateBuilder.h"
#include "uaclient/security/ClientCredentials.h"
#include "uaclient/security/SecurityPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <fstream>

namespace proxied_peer_test {

using namespace UaFaultTest;

constexpr auto kCallTimeout = 500ms;
constexpr double kMarginSeconds = 0.8; // a loaded machine
const double kCallLimit = std::chrono::duration<double>(kCallTimeout).count() + kMarginSeconds;

class ProxiedPeer : public ProxiedPeerSuite {
protected:
    // A session through the proxy; watchdog as given (0: none).
    std::unique_ptr<UaStack::ClientSession> connect(std::chrono::milliseconds watchdog)
    {
        auto session = make_session();
        UaStack::SessionOptions options = fault_options(3000ms);
        options.watchdogTime = watchdog;
        EXPECT_EQ(session->connect(proxy_->url(), options, {}, nullptr), OpcUa_Good);
        return session;
    }
};

// Channel security for the peer's Basic256Sha256 endpoints (None: the default record), with a
// client certificate made here; empty text on success.
std::string peer_security(const std::string& peerUrl, UaStack::MessageSecurityMode mode,
                          UaStack::ChannelSecurity& security)
{
    if (mode == UaStack::MessageSecurityMode::None) {
        return {};
    }
    UaClientSdk::ServiceSettings settings;
    UaEndpointDescriptions endpoints;
    if (!UaClientSdk::UaDiscovery()
             .getEndpoints(settings, UaString(peerUrl), UaClientSdk::SessionSecurityInfo(), endpoints)
             .isGood() ||
        endpoints.empty()) {
        return "GetEndpoints failed";
    }
    const UaPkiPrivateKey& key = SecurityTest::test_key(2048);
    UaPkiCertificateInfo info;
    info.uri = "urn:zuvo:fault-test";
    info.dnsNames = {"localhost"};
    info.validTime = 3600;
    UaPkiIdentity subject;
    subject.organization = "Zuvo";
    subject.commonName = "ZuvoFaultTest";
    const UaPkiCertificate certificate = build_certificate(info, subject, key.public_key(), subject, key);
    const UaStack::SecretBytes pem = key.to_pem();
    const std::vector<std::uint8_t> keyPem(pem.data(), pem.data() + pem.size());
    if (UaStack::set_client_credentials(certificate.to_der(), keyPem, "", security.credentials).status != OpcUa_Good) {
        return "client credentials refused";
    }
    security.policyUri = std::string(UaStack::kPolicyUriBasic256Sha256);
    security.mode = mode;
    const auto serverCertificate = endpoints.front().serverCertificate.bytes();
    security.serverCertificateDer.assign(serverCertificate.begin(), serverCertificate.end());
    return {};
}

// The resident set size of this process, in bytes.
std::size_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(ProxiedPeer, CallsEndInTimeAndTheSessionRecoversOnceTrafficIsClean)
{
    const struct {
        const char* label;
        FaultPlan plan;
        bool cut;
    } cases[] = {
        {"7 flipped bits towards the server", {.direction = Direction::ToServer, .flipBits = 7}, false},
        {"7 flipped bits towards the client", {.direction = Direction::ToClient, .flipBits = 7}, false},
        {"6 chunks to the server dropped", {.direction = Direction::ToServer, .dropChunks = 6}, false},
        {"6 chunks to the client dropped", {.direction = Direction::ToClient, .dropChunks = 6}, false},
        {"3 chunks duplicated", {.direction = Direction::ToClient, .duplicateChunks = 3}, false},
        {"3 answers under ids never sent", {.direction = Direction::ToClient, .strayIds = 3}, false},
        {"40 answers under ids never sent", {.direction = Direction::ToClient, .strayIds = 40}, false},
        {"connection cut", {}, true},
    };
    for (const auto& c : cases) {
        auto session = connect(500ms);
        ASSERT_TRUE(session->is_connected()) << c.label;
        proxy_->inject(c.plan);
        if (c.cut) {
            proxy_->cut();
        }
        {
            HangGuard guard(30s, c.label);
            for (int i = 0; i < 8; ++i) {
                const auto start = Clock::now();
                std::int32_t value = 0;
                (void)read_int32(*session, value, kCallTimeout);
                EXPECT_LT(seconds_since(start), kCallLimit) << c.label << ", call " << i;
            }
            proxy_->heal();
            const double recovery = seconds_until_good_read(*session, 8s);
            EXPECT_GE(recovery, 0.0) << c.label << ": no Good read once the traffic was clean";
            std::printf("[ fault    ] %-40s Good again after %.2f s\n", c.label, recovery);
        }
    }
}

TEST_F(ProxiedPeer, ALostReactivationAnswerEndsInANewSessionOnceTheServerRefusesTheOldOne)
{
    // The server takes the re-activation on the new channel, but its answer never arrives: the
    // attempt times out, and the server's next nonce is one the client never saw. Under Sign and
    // SignAndEncrypt the server therefore refuses every later re-activation of that session
    // (BadApplicationSignatureInvalid); the refusal must make the next attempt a new session.
    const struct {
        const char* label;
        UaStack::MessageSecurityMode mode;
        bool newSession; // the server refuses the stale re-activation
    } cases[] = {
        {"None", UaStack::MessageSecurityMode::None, false},
        {"Sign", UaStack::MessageSecurityMode::Sign, true},
        {"SignAndEncrypt", UaStack::MessageSecurityMode::SignAndEncrypt, true},
    };
    for (const auto& c : cases) {
        UaStack::SessionOptions options = fault_options(2000ms);
        options.watchdogTime = 0ms; // the cut is seen by the channel itself
        const std::string error = peer_security(peer->url(), c.mode, options.security);
        ASSERT_EQ(error, "") << c.label;
        auto session = make_session();
        UaTest::StatusRecorder log;
        ASSERT_EQ(session->connect(proxy_->url(), options, {}, log.listener()), OpcUa_Good) << c.label;
        ASSERT_EQ(log.wait_for(1), std::vector<int>{1}) << c.label;
        HangGuard guard(60s, c.label);
        // The first Message answer on the reconnect's connection is that of ActivateSession.
        proxy_->inject({.direction = Direction::ToClient, .dropChunks = 1, .newConnectionsOnly = true});
        proxy_->cut();
        const double recovery = seconds_until_good_read(*session, 20s);
        EXPECT_GE(recovery, 0.0) << c.label << ": the session never came back";
        std::printf("[ fault    ] lost re-activation answer, %-15s Good again after %.2f s\n", c.label, recovery);
        const std::vector<int> statuses = log.wait_for(c.newSession ? 4 : 3);
        const bool created = std::count(statuses.begin(), statuses.end(), 5) > 0;
        EXPECT_EQ(created, c.newSession) << c.label;
        EXPECT_EQ(statuses.back(), 1) << c.label;
        session.reset();
        proxy_->heal();
    }
}

TEST_F(ProxiedPeer, StalledTrafficAndAPausedServerKeepEveryTimeOut)
{
    auto session = connect(0ms); // no watchdog: the channel itself must come through
    ASSERT_TRUE(session->is_connected());
    std::int32_t value = 0;
    ASSERT_EQ(read_int32(*session, value, 3s), OpcUa_Good);
    const struct {
        const char* label;
        std::function<void(bool)> pause; // true: pause, false: resume
    } cases[] = {
        {"stalled proxy", [this](bool on) { proxy_->stall(on); }},
        {"stopped server (SIGSTOP)", [](bool on) { peer->send_signal(on ? SIGSTOP : SIGCONT); }},
    };
    for (const auto& c : cases) {
        HangGuard guard(30s, c.label);
        c.pause(true);
        // A group: reads and a write, one after the other, each with its own time-out.
        const auto groupStart = Clock::now();
        for (int i = 0; i < 4; ++i) {
            const auto start = Clock::now();
            const UaStatusCode status =
                i == 3 ? write_int32(*session, 42, kCallTimeout) : read_int32(*session, value, kCallTimeout);
            EXPECT_EQ(status, OpcUa_BadTimeout) << c.label << ", call " << i;
            EXPECT_LT(seconds_since(start), kCallLimit) << c.label << ", call " << i;
        }
        EXPECT_LT(seconds_since(groupStart), 4 * kCallLimit) << c.label;
        c.pause(false);
        // The late answers are dropped; the first read after the resume is Good.
        EXPECT_EQ(read_int32(*session, value, 5s), OpcUa_Good) << c.label;
    }
}

TEST_F(ProxiedPeer, MemoryStaysFlatOverAThousandGroups)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own bookkeeping grows the resident set";
#endif
    auto session = connect(0ms);
    ASSERT_TRUE(session->is_connected());
    const auto group = [&](int i) {
        std::int32_t value = 0;
        ASSERT_EQ(write_int32(*session, i, 3s), OpcUa_Good);
        ASSERT_EQ(read_int32(*session, value, 3s), OpcUa_Good);
        ASSERT_EQ(value, i);
    };
    for (int i = 0; i < 200; ++i) {
        group(i);
    }
    const std::size_t warm = resident_bytes();
    for (int i = 0; i < 1000; ++i) {
        group(i);
    }
    const std::size_t after = resident_bytes();
    std::printf("[ memory   ] resident set %.1f MiB after warm-up, %.1f MiB after 1000 groups\n", warm / 1048576.0,
                after / 1048576.0);
    EXPECT_LT(static_cast<double>(after), 1.10 * static_cast<double>(warm));
}

} // namespace proxied_peer_test
