// The session facade over secured channels against the node-opcua test peer: every security
// policy and mode the peer serves with read, write, browse, call, multi-chunk messages and user
// names; token renewal under security; server-certificate validation (trusted, untrusted,
// relaxed) and a client certificate the peer does not trust until it is copied into its
// trusted folder. The client key and certificate are made by the test.
#include "uaclient/client/UaDiscovery.h"
#include "uaclient/client/UaSession.h"
#include "uaclient/security/CertificateBuilder.h"
#include "uaclient/security/SecurityPolicy.h"
#include "uaclient/transport/TcpTransport.h"

#include "tests/uaclient/client/PeerProcess.h"
#include "tests/uaclient/client/StatusRecorder.h"
#include "tests/uaclient/security/SecurityTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace peer_security_test {

using namespace UaClientSdk;
using UaTest::PeerProcess;
using UaTest::StatusRecorder;
using Mode = MessageSecurityMode;

// The same URI goes into connect_info and into every client certificate, so the two always agree.
constexpr const char* kClientUri = "urn:localhost:Zuvo:ZuvoSecureTestClient";

// Builds a string node id in namespace 1 under the "Demo." prefix.
UaNodeId demo(const std::string& path) { return UaNodeId(UaString("Demo." + path), 1); }

SessionConnectInfo connect_info()
{
    SessionConnectInfo info;
    info.sApplicationName = "ZuvoSecureTestClient";
    info.sApplicationUri = kClientUri;
    info.sProductUri = "urn:Zuvo:ZuvoSecureTestClient";
    info.nConnectTimeout = 10000;
    return info;
}

// The client certificate in DER and its private key in PEM, the forms setClientCertificate takes.
struct ClientIdentity {
    std::vector<std::uint8_t> certificateDer;
    std::vector<std::uint8_t> keyPem;
};

// Builds a self-signed certificate: the same subject is used as subject and issuer, and it is
// signed with the slot's own key. The slot number is appended to the common name, so slot 1 gives
// "ZuvoSecureTestClient1" and identities from different slots differ.
ClientIdentity make_client_identity(int slot)
{
    const UaPkiPrivateKey& key = SecurityTest::test_key(2048, slot);
    UaPkiCertificateInfo info;
    info.uri = kClientUri;
    info.dnsNames = {"localhost"};
    info.ipAddresses = {"127.0.0.1"};
    info.validTime = 3600 * 24;
    UaPkiIdentity subject;
    subject.organization = "Zuvo";
    subject.commonName = "ZuvoSecureTestClient" + std::to_string(slot);
    const UaPkiCertificate certificate = build_certificate(info, subject, key.public_key(), subject, key);
    ClientIdentity identity;
    identity.certificateDer = certificate.to_der();
    // The PEM secret is copied byte by byte into a plain vector held by the identity.
    const UaStack::SecretBytes pem = key.to_pem();
    identity.keyPem.assign(pem.data(), pem.data() + pem.size());
    return identity;
}

class PeerSecurity : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test shares one peer. "--scale 5000" matches the
    // 5000 Scale variables read later. On any failure the reason is kept in startError_, and SetUp
    // skips each test with it.
    static void SetUpTestSuite()
    {
        pki_ = new SecurityTest::TempFolder();
        peer_ = new PeerProcess();
        // Basic128Rsa15 needs PKCS #1 v1.5 decryption on the peer's side, which current Node.js
        // releases refuse unless told otherwise.
        startError_ =
            peer_->start({"--scale", "5000", "--pki", pki_->path().string()}, {"--security-revert=CVE-2023-46809"});
        if (!startError_.empty()) {
            return;
        }
        ServiceSettings settings;
        UaEndpointDescriptions endpoints;
        // Endpoints are fetched without security. An empty list also counts as failure, because
        // security() reads front().
        if (!UaDiscovery().getEndpoints(settings, UaString(peer_->url()), SessionSecurityInfo(), endpoints).isGood() ||
            endpoints.empty()) {
            startError_ = "GetEndpoints failed";
            return;
        }
        // Created only after every step succeeded; a test that runs after a failure is skipped
        // before it touches these pointers.
        endpoints_ = new UaEndpointDescriptions(std::move(endpoints));
        client_ = new ClientIdentity(make_client_identity(0));
    }
    // The peer is deleted before the PKI folder, so its destructor stops the process before the
    // folder it uses is removed.
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
        delete pki_;
        pki_ = nullptr;
        delete endpoints_;
        endpoints_ = nullptr;
        delete client_;
        client_ = nullptr;
    }
    void SetUp() override
    {
        if (!startError_.empty()) {
            GTEST_SKIP() << startError_;
        }
    }
    static UaString url() { return UaString(peer_->url()); }

    // True if any endpoint matches both the policy URI and the mode; the two mode values are
    // compared as integers.
    static bool offers(std::string_view policyUri, Mode mode)
    {
        return std::any_of(endpoints_->begin(), endpoints_->end(), [&](const auto& endpoint) {
            return endpoint.securityPolicyUri.view() == policyUri &&
                   static_cast<int>(endpoint.securityMode) == static_cast<int>(mode);
        });
    }

    // The security record for an endpoint of the peer, relaxed server-certificate rules.
    static SessionSecurityInfo security(std::string_view policyUri, Mode mode, const ClientIdentity& client = *client_)
    {
        // Every policy uses the server certificate of the first endpoint. Verification is off and
        // all checks are disabled. A failed setClientCertificate records a test failure but still
        // returns the record.
        SessionSecurityInfo info;
        info.sSecurityPolicy = UaString(std::string(policyUri));
        info.messageSecurityMode = mode;
        info.serverCertificate = endpoints_->front().serverCertificate;
        info.doServerCertificateVerify = false;
        info.checks.disable_all();
        EXPECT_TRUE(info.setClientCertificate(client.certificateDer, client.keyPem, UaString()).isGood());
        return info;
    }

    static PeerProcess* peer_;
    static SecurityTest::TempFolder* pki_;
    static UaEndpointDescriptions* endpoints_;
    static ClientIdentity* client_;
    static std::string startError_;
};

PeerProcess* PeerSecurity::peer_ = nullptr;
SecurityTest::TempFolder* PeerSecurity::pki_ = nullptr;
UaEndpointDescriptions* PeerSecurity::endpoints_ = nullptr;
ClientIdentity* PeerSecurity::client_ = nullptr;
std::string PeerSecurity::startError_;

// Unlike the keep-alive test's helper, this returns the status and delivers the value by
// reference. A good read with the wrong result shape becomes OpcUa_BadUnexpectedError.
UaStatus read_int(UaSession& session, const UaNodeId& node, std::int64_t& value)
{
    ServiceSettings settings;
    UaReadValueIds ids(1);
    ids[0].nodeId = node;
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    const UaStatus status = session.read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
    if (status.isGood() && (values.size() != 1 || !values[0].value.to_int64(value))) {
        return OpcUa_BadUnexpectedError;
    }
    return status;
}

// Socket transports the test can cut, as a broken network would.
class CutTransports {
public:
    // Each transport registers with its owner on construction and unregisters on destruction, so
    // live_ holds only transports that still exist.
    class Transport : public UaStack::Transport {
    public:
        explicit Transport(CutTransports& owner) : owner_(owner) { owner_.add(this); }
        ~Transport() override { owner_.remove(this); }
        UaStatusCode open(const std::string& url, std::chrono::milliseconds timeout) override
        {
            return inner_.open(url, timeout);
        }
        const UaStack::NegotiatedLimits& limits() const override { return inner_.limits(); }
        UaStatusCode write(std::span<const std::uint8_t> bytes) override { return inner_.write(bytes); }
        UaStatusCode read(std::vector<std::uint8_t>& message) override { return inner_.read(message); }
        void close() override { inner_.close(); }

    private:
        CutTransports& owner_;
        UaStack::TcpTransport inner_;
    };

    // The factory captures this, so the CutTransports object must outlive the session and every
    // transport it makes.
    std::function<std::unique_ptr<UaStack::Transport>()> factory()
    {
        return [this] { return std::make_unique<Transport>(*this); };
    }
    // The lock makes remove() wait, so no transport is destroyed while this loop closes it from
    // the test thread.
    void cut_all()
    {
        std::lock_guard lock(mutex_);
        for (Transport* transport : live_) {
            transport->close();
        }
    }

private:
    void add(Transport* transport)
    {
        std::lock_guard lock(mutex_);
        live_.insert(transport);
    }
    void remove(Transport* transport)
    {
        std::lock_guard lock(mutex_);
        live_.erase(transport);
    }
    std::mutex mutex_;
    std::set<Transport*> live_;
};

struct Combination {
    std::string_view policyUri;
    Mode mode;
};

// Ten cases: five policies, each in Sign and SignAndEncrypt.
constexpr Combination kCombinations[] = {
    {UaStack::kPolicyUriBasic256Sha256, Mode::Sign},
    {UaStack::kPolicyUriBasic256Sha256, Mode::SignAndEncrypt},
    {UaStack::kPolicyUriAes128Sha256RsaOaep, Mode::Sign},
    {UaStack::kPolicyUriAes128Sha256RsaOaep, Mode::SignAndEncrypt},
    {UaStack::kPolicyUriAes256Sha256RsaPss, Mode::Sign},
    {UaStack::kPolicyUriAes256Sha256RsaPss, Mode::SignAndEncrypt},
    {UaStack::kPolicyUriBasic256, Mode::Sign},
    {UaStack::kPolicyUriBasic256, Mode::SignAndEncrypt},
    {UaStack::kPolicyUriBasic128Rsa15, Mode::Sign},
    {UaStack::kPolicyUriBasic128Rsa15, Mode::SignAndEncrypt},
};

// Takes the text after '#' in the policy URI and adds the mode. If there is no '#', find returns
// npos, npos + 1 wraps to 0, and the whole URI is used.
std::string label(const Combination& combination)
{
    const auto fragment = combination.policyUri.substr(combination.policyUri.find('#') + 1);
    return std::string(fragment) + (combination.mode == Mode::Sign ? "/Sign" : "/SignAndEncrypt");
}

TEST_F(PeerSecurity, EveryPolicyAndModeServesTheServices)
{
    for (const Combination& combination : kCombinations) {
        SCOPED_TRACE(label(combination));
        // A combination the peer lacks is reported as a failure, and the loop goes on to the next
        // one.
        if (!offers(combination.policyUri, combination.mode)) {
            ADD_FAILURE() << "the peer does not offer " << label(combination);
            continue;
        }
        UaSession session;
        const UaStatus connected =
            session.connect(url(), connect_info(), security(combination.policyUri, combination.mode), nullptr);
        // The first failed connect aborts the whole test, not just this combination.
        ASSERT_TRUE(connected.isGood()) << UaStack::status_code_name(connected.statusCode());
        ServiceSettings settings;

        // Writes 4711 and reads it back over the same secured session.
        UaWriteValues writes(1);
        writes[0].nodeId = demo("Scalars.Int32");
        writes[0].value.value.set_int32(4711);
        UaStatusCodeArray writeResults;
        UaDiagnosticInfos diagnostics;
        ASSERT_TRUE(session.write(settings, writes, writeResults, diagnostics).isGood());
        ASSERT_EQ(writeResults.size(), 1u);
        EXPECT_EQ(writeResults[0], OpcUa_Good);
        std::int64_t value = 0;
        EXPECT_TRUE(read_int(session, demo("Scalars.Int32"), value).isGood());
        EXPECT_EQ(value, 4711);

        BrowseContext context;
        UaByteString continuationPoint;
        UaReferenceDescriptions references;
        ASSERT_TRUE(session.browse(settings, demo("Motor"), context, continuationPoint, references).isGood());
        EXPECT_GE(references.size(), 4u);

        MethodCallRequest call;
        call.objectId = demo("Methods");
        call.methodId = demo("Methods.Add");
        // 2.5 + 4 = 6.5 is exact in binary floating point, so the == comparison is reliable.
        call.inputArguments.resize(2);
        call.inputArguments[0].set_double(2.5);
        call.inputArguments[1].set_double(4);
        MethodCallResult result;
        ASSERT_TRUE(session.call(settings, call, result).isGood());
        double sum = 0;
        ASSERT_EQ(result.outputArguments.size(), 1u);
        EXPECT_TRUE(result.outputArguments[0].to_double(sum) && sum == 6.5);

        // Request and response both span several chunks.
        UaReadValueIds many;
        // 5000 ids matching the peer's "--scale 5000"; %06d gives names such as Scale.Var000042.
        // Together with both timestamps per value, the messages grow past one chunk.
        for (int i = 0; i < 5000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Scale.Var%06d", i);
            many.emplace_back().nodeId = demo(name);
        }
        UaDataValues values;
        // The call timeout is raised to 30 s for this large read only; settings keeps it for the
        // disconnect.
        settings.callTimeout = 30000;
        ASSERT_TRUE(session.read(settings, 0, UaStack::TimestampsToReturn::Both, many, values, diagnostics).isGood());
        ASSERT_EQ(values.size(), many.size());
        // Samples every 499th value: 0, 499, …, 4990, eleven in all. Each must equal its index.
        for (int i = 0; i < 5000; i += 499) {
            double number = -1;
            EXPECT_TRUE(values[i].value.to_double(number) && number == i) << i;
        }
        EXPECT_TRUE(session.disconnect(settings, true).isGood());
    }
}

TEST_F(PeerSecurity, UserNamesAreEncryptedUnderTheChannelOrTokenPolicy)
{
    // Each case gives a channel, a password for user1, and the status connect must return. A wrong
    // password must yield OpcUa_BadUserAccessDenied.
    const struct {
        Combination combination;
        const char* password;
        UaStatusCode expected;
    } cases[] = {
        {{UaStack::kPolicyUriBasic256Sha256, Mode::SignAndEncrypt}, "password1", OpcUa_Good},
        {{UaStack::kPolicyUriBasic256Sha256, Mode::SignAndEncrypt}, "wrong", OpcUa_BadUserAccessDenied},
        {{UaStack::kPolicyUriAes128Sha256RsaOaep, Mode::Sign}, "password1", OpcUa_Good},
        {{UaStack::kPolicyUriAes256Sha256RsaPss, Mode::SignAndEncrypt}, "password1", OpcUa_Good},
        {{UaStack::kPolicyUriAes256Sha256RsaPss, Mode::Sign}, "wrong", OpcUa_BadUserAccessDenied},
        {{UaStack::kPolicyUriBasic256, Mode::Sign}, "password1", OpcUa_Good},
        {{UaStack::kPolicyUriBasic128Rsa15, Mode::SignAndEncrypt}, "password1", OpcUa_Good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(label(c.combination) + " " + c.password);
        SessionSecurityInfo info = security(c.combination.policyUri, c.combination.mode);
        info.setUserPasswordUserIdentity("user1", c.password);
        UaSession session;
        const UaStatus status = session.connect(url(), connect_info(), info, nullptr);
        EXPECT_EQ(status.statusCode(), c.expected) << UaStack::status_code_name(status.statusCode());
        if (status.isGood()) {
            std::int64_t value = 0;
            EXPECT_TRUE(read_int(session, UaNodeId(2259), value).isGood()); // ServerState
            ServiceSettings settings;
            EXPECT_TRUE(session.disconnect(settings, true).isGood());
        }
    }
}

TEST_F(PeerSecurity, TokensRenewUnderSecurityWhileReading)
{
    // Each mode uses a different policy, so two key schedules go through renewals.
    for (const Mode mode : {Mode::SignAndEncrypt, Mode::Sign}) {
        SCOPED_TRACE(mode == Mode::Sign ? "Sign" : "SignAndEncrypt");
        SessionConnectInfo info = connect_info();
        info.nSecureChannelLifetime = 2500; // the peer's shortest: renewed every 1875 ms
        info.nWatchdogTime = 0;
        UaSession session;
        const auto policy =
            mode == Mode::Sign ? UaStack::kPolicyUriAes256Sha256RsaPss : UaStack::kPolicyUriBasic256Sha256;
        ASSERT_TRUE(session.connect(url(), info, security(policy, mode), nullptr).isGood());
        // Three renewals; reads keep going through them on the old and the new keys.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(6200);
        int reads = 0;
        while (std::chrono::steady_clock::now() < end) {
            std::int64_t value = 0;
            const UaStatus status = read_int(session, UaNodeId(2259), value);
            // Aborts at the first failed read and reports how many reads had succeeded before it.
            ASSERT_TRUE(status.isGood()) << UaStack::status_code_name(status.statusCode()) << " after " << reads
                                         << " reads";
            ++reads;
            // Pacing of 20 ms keeps the loop to roughly 300 reads per mode.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(session.isConnected());
        ServiceSettings settings;
        EXPECT_TRUE(session.disconnect(settings, true).isGood());
    }
}

TEST_F(PeerSecurity, ServerCertificateValidation)
{
    SecurityTest::TempFolder folders;
    const auto trusted = folders.path() / "trusted";
    const auto revoked = folders.path() / "revoked";
    std::filesystem::create_directories(trusted);
    std::filesystem::create_directories(revoked);
    // Checks are reset to their defaults and disabled only when relaxed. The PKI provider is built
    // from the fresh folders, which start empty.
    const auto connectWith = [&](bool verify, bool relaxed) {
        SessionSecurityInfo info = security(UaStack::kPolicyUriBasic256Sha256, Mode::SignAndEncrypt);
        info.doServerCertificateVerify = verify;
        info.checks = {};
        if (relaxed) {
            info.checks.disable_all();
        }
        EXPECT_TRUE(info.initializePkiProviderOpenSSL(UaString(revoked.string()), UaString(trusted.string())).isGood());
        UaSession session;
        const UaStatus status = session.connect(url(), connect_info(), info, nullptr);
        if (status.isGood()) {
            ServiceSettings settings;
            (void)session.disconnect(settings, true);
        }
        return status.statusCode();
    };
    // With an empty trusted folder and verification on, the peer's certificate must be rejected as
    // untrusted.
    EXPECT_EQ(connectWith(true, false), OpcUa_BadCertificateUntrusted);
    EXPECT_EQ(connectWith(false, true), OpcUa_Good); // relaxed rules
    // Once the peer's certificate is copied into the trusted folder, the same strict connect must
    // succeed.
    SecurityTest::write_bytes(trusted / "peer.der", endpoints_->front().serverCertificate.bytes());
    EXPECT_EQ(connectWith(true, false), OpcUa_Good);

    // Missing client credentials on a secured mode: a configuration error, never None.
    SessionSecurityInfo bare;
    // No client certificate is set on this record, unlike every record made by security().
    bare.sSecurityPolicy = UaString(std::string(UaStack::kPolicyUriBasic256Sha256));
    bare.messageSecurityMode = Mode::Sign;
    bare.serverCertificate = endpoints_->front().serverCertificate;
    bare.doServerCertificateVerify = false;
    UaSession session;
    EXPECT_EQ(session.connect(url(), connect_info(), bare, nullptr).statusCode(), OpcUa_BadConfigurationError);
}

// A second peer that accepts no unknown client certificate: refused until the test copies the
// client's certificate into the peer's trusted folder.
TEST_F(PeerSecurity, ClientCertificateMustBeTrustedByAStrictPeer)
{
    SecurityTest::TempFolder strictPki;
    PeerProcess strict;
    // A separate peer with its own PKI folder. Passing arguments makes it this test's own process
    // even when ZUVO_PEER_URL is set.
    const std::string error = strict.start({"--pki", strictPki.path().string(), "--reject-unknown-certificates"});
    ASSERT_TRUE(error.empty()) << error;
    ServiceSettings settings;
    UaEndpointDescriptions endpoints;
    ASSERT_TRUE(
        UaDiscovery().getEndpoints(settings, UaString(strict.url()), SessionSecurityInfo(), endpoints).isGood());
    ASSERT_FALSE(endpoints.empty());
    const ClientIdentity client = make_client_identity(1);
    const auto connect = [&] {
        SessionSecurityInfo info = security(UaStack::kPolicyUriBasic256Sha256, Mode::SignAndEncrypt, client);
        // Replaces the shared peer's certificate with the strict peer's.
        info.serverCertificate = endpoints.front().serverCertificate;
        UaSession session;
        const UaStatus status = session.connect(UaString(strict.url()), connect_info(), info, nullptr);
        if (status.isGood()) {
            (void)session.disconnect(settings, true);
        }
        return status.statusCode();
    };
    const UaStatusCode refused = connect();
    EXPECT_EQ(refused, OpcUa_BadSecurityChecksFailed) << std::hex << refused; // the peer's answer
    // The trusted certificate folder under the peer's PKI folder.
    const auto trustedCerts = strictPki.path() / "pki" / "trusted" / "certs";
    std::filesystem::create_directories(trustedCerts);
    // Replace the copy the peer filed under rejected by a trusted one.
    std::error_code ignored;
    // The folder may be absent; the error code absorbs that failure instead of an exception.
    std::filesystem::remove_all(strictPki.path() / "pki" / "rejected", ignored);
    SecurityTest::write_bytes(trustedCerts / "client.der", client.certificateDer);
    UaStatusCode accepted = refused;
    // Up to 20 tries 250 ms apart, about 5 s for the peer to notice the new file.
    for (int attempt = 0; attempt < 20 && accepted != OpcUa_Good; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // the peer watches its folders
        accepted = connect();
    }
    EXPECT_EQ(accepted, OpcUa_Good) << std::hex << accepted;
}

// A broken connection: the session moves to a new secured channel and is activated there again
// (signed over the last server nonce) instead of being created anew.
TEST_F(PeerSecurity, ReconnectKeepsTheSessionOnANewSecuredChannel)
{
    // Declared outside the inner scope, so the session and all its transports are destroyed before
    // transports and recorder.
    CutTransports transports;
    StatusRecorder recorder;
    {
        UaSession session(transports.factory());
        SessionConnectInfo info = connect_info();
        info.nWatchdogTime = 0;
        SessionSecurityInfo securityInfo = security(UaStack::kPolicyUriBasic256Sha256, Mode::SignAndEncrypt);
        securityInfo.setUserPasswordUserIdentity("user1", "password1");
        ASSERT_TRUE(session.connect(url(), info, securityInfo, &recorder).isGood());
        std::int64_t value = 0;
        ASSERT_TRUE(read_int(session, UaNodeId(2259), value).isGood());
        // The recorder accumulates statuses across rounds. Round 0 waits for 3 with the reconnect
        // status at index 1; round 1 waits for 5 with it at index 3.
        for (int round = 0; round < 2; ++round) {
            transports.cut_all();
            const auto statuses = recorder.wait_for(3 + 2 * static_cast<std::size_t>(round), std::chrono::seconds(20));
            ASSERT_EQ(statuses.size(), 3u + 2u * static_cast<std::size_t>(round));
            EXPECT_EQ(statuses[1 + 2 * static_cast<std::size_t>(round)], 3); // ConnectionErrorApiReconnect
            EXPECT_EQ(statuses.back(), 1);                                   // Connected, no NewSessionCreated
            EXPECT_TRUE(read_int(session, UaNodeId(2259), value).isGood());
        }
        ServiceSettings settings;
        EXPECT_TRUE(session.disconnect(settings, true).isGood());
    }
}

} // namespace peer_security_test
