// Endpoint selection and secured connects against the node-opcua test peer, which offers None,
// and Sign and SignAndEncrypt with Basic256Sha256 and Aes128_Sha256_RsaOaep: which endpoint is
// chosen, when its certificate is trusted, and a namespace that connects and reads over a secured
// channel with the certificate the setup made.
#include "connections/security/ClientPkiStore.h"
#include "connections/set/MultiConnectionHelper.h"
#include "connections/services/UaServiceHelper.h"
#include "text/strings/Base64.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/connections/security/SecurityTestSupport.h"
#include "uaclient/client/UaDiscovery.h"

#include <gtest/gtest.h>

namespace ZuvoOpcUa {
namespace peer_secured_connect_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ZuvoTest::kAes128Sha256RsaOaep;
using ZuvoTest::kBasic256Sha256;

// Both are policy URIs in the same form. The peer is not expected to offer the second one.
constexpr const char* kNonePolicy = "http://opcfoundation.org/UA/SecurityPolicy#None";
constexpr const char* kUnknownPolicy = "http://opcfoundation.org/UA/SecurityPolicy#NoSuchPolicy";

class PeerSecuredConnectTest : public ::testing::Test {
protected:
    // One peer process serves the whole suite. A start or discovery failure is recorded rather
    // than asserted here, so that each test's SetUp reports it.
    static void SetUpTestSuite()
    {
        peer = new UaTest::PeerProcess();
        startError = peer->start();
        if (startError.empty()) {
            UaClientSdk::UaDiscovery discovery;
            UaClientSdk::ServiceSettings settings;
            UaEndpointDescriptions endpoints;
            // Endpoints are fetched once with empty security information, and the copy on the heap
            // is shared by all tests.
            const UaStatus status =
                discovery.getEndpoints(settings, UaString(peer->url()), UaClientSdk::SessionSecurityInfo(), endpoints);
            // An empty list counts as a failure too, because peer_certificate reads the last
            // element.
            if (!status.isGood() || endpoints.empty()) {
                startError = "no endpoints from the peer";
            } else {
                peerEndpoints = new UaEndpointDescriptions(endpoints);
            }
        }
    }
    // The endpoint copy is deleted before the peer, and both pointers are reset so a later suite
    // start sees nothing stale.
    static void TearDownTestSuite()
    {
        delete peerEndpoints;
        peerEndpoints = nullptr;
        delete peer;
        peer = nullptr;
    }
    // Every test gets namespace A pointing at the peer, plus the Con1 and Adv1 entries. Each test
    // sets its own Sec1 entry through connection_with.
    void SetUp() override
    {
        ASSERT_TRUE(startError.empty()) << startError;
        ASSERT_TRUE(cwd_.ok());
        host_.set("namespaces::A", ZuvoTest::namespace_entry(peer->url()));
        host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(10000));
        host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    }
    // Work queued by the test must finish within 20 s; otherwise the failure is reported here.
    void TearDown() override { EXPECT_TRUE(workers_->close_and_wait(20s)); }

    // The peer's certificate as its endpoints carry it.
    static std::vector<std::uint8_t> peer_certificate()
    {
        // The certificate is taken from the last endpoint. SetUp's start check guarantees that
        // peerEndpoints is set and not empty.
        const auto bytes = peerEndpoints->back().serverCertificate.bytes();
        return {bytes.begin(), bytes.end()};
    }
    static std::string peer_certificate_base64() { return ZuvoSrv::base64_encode(peer_certificate()); }

    // Each call stores the entry as Sec1 and builds a fresh configuration. configs_ owns that
    // configuration for the rest of the test, because the connection is built from it.
    std::shared_ptr<UaHmiNamespaceConnection> connection_with(const ZuvoSrv::Value& securityEntry)
    {
        host_.set("securitySettings::Sec1", securityEntry);
        auto& config = *configs_.emplace_back(std::make_unique<MultiConnectionConfiguration>(&host_));
        ZuvoTest::load_sections(config, context_);
        auto connection = std::make_shared<UaHmiNamespaceConnection>(&host_, config, "A", workers_);
        // Generated key pairs use the test's key size. A test can override this afterwards, as the
        // 4096-bit case does.
        connection->set_generated_key_bits(ZuvoTest::kTestKeyBits);
        return connection;
    }
    static ZuvoSrv::Value pinned_entry(int mode, const std::string& policy)
    {
        // certificateTrust holds the peer's certificate in base64, which pins that exact
        // certificate for the entry.
        ZuvoSrv::Value entry = ZuvoTest::secured_entry(mode, policy);
        entry.insert("certificateTrust", ZuvoSrv::Value(peer_certificate_base64()));
        return entry;
    }

    static inline UaTest::PeerProcess* peer = nullptr;
    static inline UaEndpointDescriptions* peerEndpoints = nullptr;
    static inline std::string startError;
    ZuvoTest::ScopedWorkingDirectory cwd_;
    ZuvoTest::RecordingConfigHost host_;
    // The log host takes host_ at construction, so it must be declared after host_. Members are
    // built in declaration order.
    ZuvoTest::ScopedLogHost logHost_{host_};
    std::vector<std::unique_ptr<MultiConnectionConfiguration>> configs_;
    ZuvoSrv::Context context_;
    // TearDown closes this group, so every connection made in a test shares it.
    std::shared_ptr<WorkerGroup> workers_ = std::make_shared<WorkerGroup>();
};

// Modes follow the OPC UA numbering: 1 None, 2 Sign, 3 SignAndEncrypt. A policy must match
// exactly, letter case included. Mode 0 and the None policy with SignAndEncrypt find no endpoint.
TEST_F(PeerSecuredConnectTest, EndpointSelectionMatchesModeAndPolicyExactly)
{
    const struct {
        const char* label;
        int mode;
        std::string policy;
        UaStatusCode expected;
    } cases[] = {
        {"Sign Basic256Sha256", 2, kBasic256Sha256, OpcUa_Good},
        {"SignAndEncrypt Basic256Sha256", 3, kBasic256Sha256, OpcUa_Good},
        {"Sign Aes128_Sha256_RsaOaep", 2, kAes128Sha256RsaOaep, OpcUa_Good},
        {"SignAndEncrypt Aes128_Sha256_RsaOaep", 3, kAes128Sha256RsaOaep, OpcUa_Good},
        {"None", 1, kNonePolicy, OpcUa_Good},
        {"policy in other letter case", 3, "http://opcfoundation.org/UA/SecurityPolicy#basic256sha256",
         OpcUa_BadSecurityPolicyRejected},
        {"policy not offered", 3, kUnknownPolicy, OpcUa_BadSecurityPolicyRejected},
        {"mode 0", 0, kBasic256Sha256, OpcUa_BadSecurityPolicyRejected},
        {"None policy with SignAndEncrypt", 3, kNonePolicy, OpcUa_BadSecurityPolicyRejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto connection = connection_with(ZuvoTest::secured_entry(c.mode, c.policy));
        UaClientSdk::SessionSecurityInfo info;
        // info starts at Sign with the None policy, so a failed selection can be seen to leave it
        // unchanged.
        info.messageSecurityMode = UaClientSdk::MessageSecurityMode::Sign;
        std::string reason;
        // false means no trust check on the server certificate; the checked form follows in the
        // next test.
        EXPECT_EQ(connection->select_endpoint(info, false, &reason).statusCode(), c.expected);
        if (c.expected == OpcUa_Good) {
            EXPECT_EQ(static_cast<int>(info.messageSecurityMode), c.mode);
            EXPECT_EQ(info.sSecurityPolicy.to_utf8(), c.policy);
            // The last matching endpoint of the server's list.
            const UaStack::EndpointDescription* last = nullptr;
            for (const auto& endpoint : *peerEndpoints) {
                if (static_cast<int>(endpoint.securityMode) == c.mode &&
                    endpoint.securityPolicyUri.to_utf8() == c.policy) {
                    last = &endpoint;
                }
            }
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(info.serverCertificate, last->serverCertificate);
        } else {
            // A refusal's reason names the policy that was asked for.
            EXPECT_NE(reason.find(c.policy), std::string::npos) << reason;
            EXPECT_EQ(info.messageSecurityMode, UaClientSdk::MessageSecurityMode::Sign) << "record untouched";
            EXPECT_EQ(info.sSecurityPolicy.to_utf8(), kNonePolicy);
            EXPECT_TRUE(info.serverCertificate.is_empty());
        }
    }
}

TEST_F(PeerSecuredConnectTest, CheckedSelectionTrustsOnlyAPinnedOrTrustedCertificate)
{
    // Folders for the PKI provider, created inside the scratch directory. Both start empty.
    fs::create_directories("trusted");
    fs::create_directories("revoked");
    UaClientSdk::SessionSecurityInfo info;
    (void)info.initializePkiProviderOpenSSL(UaString("revoked"), UaString("trusted"));

    std::string reason;
    const auto unpinned = connection_with(ZuvoTest::secured_entry(3, kBasic256Sha256));
    // A checked selection with no pin and an empty trusted folder fails with Untrusted, and copies
    // nothing into info.
    EXPECT_EQ(unpinned->select_endpoint(info, true, &reason).statusCode(), OpcUa_BadCertificateUntrusted);
    EXPECT_TRUE(info.serverCertificate.is_empty()) << "nothing copied from a refused endpoint";

    const auto pinned = connection_with(pinned_entry(3, kBasic256Sha256));
    // The pin alone is enough, even though the trusted folder is still empty.
    EXPECT_EQ(pinned->select_endpoint(info, true, &reason).statusCode(), OpcUa_Good) << reason;
    EXPECT_EQ(info.serverCertificate.bytes().size(), peer_certificate().size());

    {
        SCOPED_TRACE("the trusted folder, until the certificate lies in the revoked folder too");
        // A fresh info gets a provider that sees the new trusted file. The revoked file is added
        // later and applies to this same info.
        ASSERT_EQ(UaPkiCertificate::from_der(peer_certificate()).to_der_file("trusted/peer.der").status, OpcUa_Good);
        UaClientSdk::SessionSecurityInfo fresh;
        (void)fresh.initializePkiProviderOpenSSL(UaString("revoked"), UaString("trusted"));
        EXPECT_EQ(unpinned->select_endpoint(fresh, true, &reason).statusCode(), OpcUa_Good) << reason;
        ASSERT_EQ(UaPkiCertificate::from_der(peer_certificate()).to_der_file("revoked/peer.der").status, OpcUa_Good);
        // A certificate present in both folders is refused as revoked.
        EXPECT_EQ(unpinned->select_endpoint(fresh, true, &reason).statusCode(), OpcUa_BadCertificateRevoked);
    }
}

// A connect that keeps failing in the endpoint selection logs the failure once, and again only
// when its status changes.
TEST_F(PeerSecuredConnectTest, EndpointSelectionFailuresAreLoggedOncePerStatus)
{
    const auto connection = connection_with(ZuvoTest::secured_entry(3, kUnknownPolicy));
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt fails at the same point with the same status, and only the first one logs.
        connection->connect(context_, nullptr, "", "", 0, true);
        EXPECT_EQ(connection->status(), OpcUa_BadSecurityPolicyRejected) << attempt;
    }
    EXPECT_EQ(host_.count_logs("OPCUA_ENDPOINT_SELECTION_FAILED"), 1u);
    EXPECT_EQ(host_.count_logs("OPCUA_CONNECT_FAILED"), 1u);
    const std::vector<std::string> texts = host_.log_texts();
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [](const std::string& text) {
                               // The line is built from key, namespace, security entry, status
                               // name, then the reason.
                               return text.starts_with("OPCUA_ENDPOINT_SELECTION_FAILED | A | Sec1 | "
                                                       "BadSecurityPolicyRejected | ");
                           }),
              texts.end())
        << "the status by its name";

    // Another failure (a server certificate that is not trusted): logged once more.
    host_.set("securitySettings::Sec1", ZuvoTest::secured_entry(3, kBasic256Sha256));
    auto& config = *configs_.emplace_back(std::make_unique<MultiConnectionConfiguration>(&host_));
    ZuvoTest::load_sections(config, context_);
    (void)connection->apply_settings(config.get_settings("A"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        connection->connect(context_, nullptr, "", "", 0, true);
        // Through connect, an untrusted server certificate is reported as BadCertificateInvalid,
        // not as the Untrusted status select_endpoint gives.
        EXPECT_EQ(connection->status(), OpcUa_BadCertificateInvalid) << attempt;
    }
    EXPECT_EQ(host_.count_logs("OPCUA_ENDPOINT_SELECTION_FAILED"), 2u);
    EXPECT_EQ(host_.count_logs("OPCUA_CONNECT_FAILED"), 2u);

    // A save that changes the entry (a pin the server's certificate fails as well): the same
    // refusal is logged once more, with the thumbprint; a notice that changes nothing logs nothing.
    ZuvoSrv::Value pinned = ZuvoTest::secured_entry(3, kBasic256Sha256);
    // This pin does not match the peer's certificate, so the refusal stays the same.
    pinned.insert("certificateTrust", ZuvoSrv::Value("TUlJQnBpbm5lZA=="));
    host_.set("securitySettings::Sec1", pinned);
    const struct {
        bool changed;
        std::size_t logged;
    } saves[] = {{true, 3u}, {false, 3u}};
    for (const auto& [changed, logged] : saves) {
        auto& saved = *configs_.emplace_back(std::make_unique<MultiConnectionConfiguration>(&host_));
        ZuvoTest::load_sections(saved, context_);
        EXPECT_EQ(connection->apply_settings(saved.get_settings("A")), changed);
        connection->connect(context_, nullptr, "", "", 0, true);
        EXPECT_EQ(connection->status(), OpcUa_BadCertificateInvalid);
        EXPECT_EQ(host_.count_logs("OPCUA_ENDPOINT_SELECTION_FAILED"), logged);
        EXPECT_EQ(host_.count_logs("OPCUA_CONNECT_FAILED"), logged);
    }
    const std::vector<std::string> lines = host_.log_texts();
    // The refusal under a pin carries the certificate's thumbprint in its text.
    EXPECT_NE(lines.back().find("; thumbprint "), std::string::npos) << lines.back();
}

TEST_F(PeerSecuredConnectTest, SetupRefusesAnUntrustedServerUnlessToldToAcceptAll)
{
    {
        SCOPED_TRACE("not trusted");
        UaClientSdk::SessionSecurityInfo info;
        // Without a pin or a trusted file, setup_security refuses, leaves the certificate empty
        // and logs the selection failure.
        EXPECT_EQ(connection_with(ZuvoTest::secured_entry(3, kBasic256Sha256))
                      ->setup_security(context_, info, true)
                      .statusCode(),
                  OpcUa_BadCertificateInvalid);
        EXPECT_TRUE(info.serverCertificate.is_empty());
        EXPECT_EQ(host_.count_logs("OPCUA_ENDPOINT_SELECTION_FAILED"), 1u);
    }
    {
        SCOPED_TRACE("accept all: relaxed rules and the endpoint's certificate");
        UaClientSdk::SessionSecurityInfo info;
        // The third secured_entry argument turns on accept all. The setup then skips verification,
        // relaxes the use check and still copies the endpoint's certificate.
        EXPECT_EQ(connection_with(ZuvoTest::secured_entry(3, kBasic256Sha256, true))
                      ->setup_security(context_, info, true)
                      .statusCode(),
                  OpcUa_Good);
        EXPECT_FALSE(info.doServerCertificateVerify);
        EXPECT_TRUE(info.checks.DisableErrorCertificateUseNotAllowed);
        EXPECT_FALSE(info.serverCertificate.is_empty());
    }
    {
        SCOPED_TRACE("accept all does not reach past a missing endpoint");
        UaClientSdk::SessionSecurityInfo info;
        EXPECT_EQ(connection_with(ZuvoTest::secured_entry(3, kUnknownPolicy, true))
                      ->setup_security(context_, info, true)
                      .statusCode(),
                  OpcUa_BadSecurityPolicyRejected);
        // Two accept-all connections have been made so far, and each warned once even though the
        // second found no endpoint.
        EXPECT_EQ(host_.count_logs("OPCUA_SERVER_CERTIFICATE_NOT_CHECKED"), 2u) << "a warning for each connection";
        EXPECT_EQ(host_.count_logs("OPCUA_ENDPOINT_SELECTION_FAILED"), 2u);
    }
    {
        SCOPED_TRACE("the warning once for the entry and endpoint, not at every attempt");
        const auto connection = connection_with(ZuvoTest::secured_entry(3, kBasic256Sha256, true));
        for (int attempt = 0; attempt < 3; ++attempt) {
            UaClientSdk::SessionSecurityInfo info;
            // Three setups on one connection add a single warning, bringing the total from 2 to 3.
            EXPECT_EQ(connection->setup_security(context_, info, true).statusCode(), OpcUa_Good);
        }
        EXPECT_EQ(host_.count_logs("OPCUA_SERVER_CERTIFICATE_NOT_CHECKED"), 3u);
    }
    {
        SCOPED_TRACE("trusted through the store's trusted folder");
        const ClientPkiStore store = ClientPkiStore::for_entry("Sec1");
        // The store's trusted folder is ZuvoOpcUa/Sec1/PKI/trusted inside the scratch directory. A
        // copy of the peer's certificate there is enough without a pin.
        ASSERT_EQ(UaPkiCertificate::from_der(peer_certificate()).to_der_file(store.trustedFolder + "/peer.der").status,
                  OpcUa_Good);
        UaClientSdk::SessionSecurityInfo info;
        EXPECT_EQ(connection_with(ZuvoTest::secured_entry(3, kBasic256Sha256))
                      ->setup_security(context_, info, true)
                      .statusCode(),
                  OpcUa_Good);
        EXPECT_FALSE(info.doServerCertificateVerify) << "judged by the setup already";
        EXPECT_FALSE(info.checks.DisableErrorCertificateUseNotAllowed) << "no relaxed rules";
        EXPECT_EQ(info.sSecurityPolicy.to_utf8(), kBasic256Sha256);
    }
}

TEST_F(PeerSecuredConnectTest, SecuredNamespaceConnectsAndReads)
{
    // All four cases use the same Sec1 entry, and therefore the same store.
    const struct {
        const char* label;
        int mode;
        const char* policy;
    } cases[] = {
        {"SignAndEncrypt Basic256Sha256", 3, kBasic256Sha256},
        {"Sign Basic256Sha256", 2, kBasic256Sha256},
        {"SignAndEncrypt Aes128_Sha256_RsaOaep", 3, kAes128Sha256RsaOaep},
        {"Sign Aes128_Sha256_RsaOaep", 2, kAes128Sha256RsaOaep},
    };
    UaServiceHelper helper;
    std::vector<std::uint8_t> clientCertificate;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto connection = connection_with(pinned_entry(c.mode, c.policy));
        // The first case creates the store's key pair; later cases must reuse it.
        connection->connect(context_, nullptr, "", "", 10000, true);
        ASSERT_EQ(connection->last_connect_status(), OpcUa_Good) << std::hex << connection->last_connect_status();
        ASSERT_TRUE(connection->is_connected());
        UaVariant value;
        EXPECT_TRUE(
            helper.read_value_attribute(connection->session(), ZuvoTest::demo_node("Scalars.Int32"), value).isGood());
        {
            // The session is released while connects are held back, so no connect can start in
            // between.
            const auto lock = connection->hold_connects();
            connection->release_session();
        }
        // Each case configures the entry afresh: the store's pair is copied back in, never remade.
        const std::vector<std::uint8_t> stored =
            ZuvoTest::file_bytes(ClientPkiStore::for_entry("Sec1").certificateFile);
        // The first case's certificate becomes the reference that every later case must match byte
        // for byte.
        if (clientCertificate.empty()) {
            clientCertificate = stored;
        }
        EXPECT_EQ(stored, clientCertificate);
        // The configuration carries the same certificate as the store file, in base64.
        EXPECT_EQ(host_.text_at("securitySettings::Sec1::clientCertificate"), ZuvoSrv::base64_encode(stored));
    }
}

// The pair a connect made is in the configuration before the connect's outcome is told, whether
// the server then takes the session or the endpoint is refused: whoever acts on the outcome (a
// user saving the file again) finds the key and the certificate there together.
TEST_F(PeerSecuredConnectTest, TheWriteBackComesBeforeTheOutcome)
{
    const struct {
        const char* label;
        ZuvoSrv::Value entry;
        UaStatusCode outcome;
    } cases[] = {
        {"connected", pinned_entry(3, kBasic256Sha256), OpcUa_Good},
        {"endpoint refused", ZuvoTest::secured_entry(3, kUnknownPolicy), OpcUa_BadSecurityPolicyRejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto connection = connection_with(c.entry);
        std::vector<std::pair<std::uint32_t, bool>> seenAtWrites;
        // Each configuration write records the status and connection state seen at that moment.
        host_.onWrite = [&](const std::string&) {
            seenAtWrites.emplace_back(connection->last_connect_status(), connection->is_connected());
        };
        host_.clear_writes();
        connection->connect(context_, nullptr, "", "", 10000, true);
        // This is cleared before the next case, because the callback refers to this iteration's
        // connection.
        host_.onWrite = nullptr;
        EXPECT_EQ(connection->last_connect_status(), c.outcome) << std::hex << connection->last_connect_status();
        // Exactly two writes, the key first and then the certificate. The refused case writes too,
        // since the pair is made before the endpoint is chosen.
        ASSERT_EQ(host_.writes(), (std::vector<std::string>{"securitySettings::Sec1::clientPrivatekey",
                                                            "securitySettings::Sec1::clientCertificate"}));
        for (const auto& [status, connected] : seenAtWrites) {
            // No write may see the final status or a live session.
            EXPECT_NE(status, static_cast<std::uint32_t>(c.outcome)) << "the outcome was told before the write";
            EXPECT_FALSE(connected);
        }
        const auto lock = connection->hold_connects();
        connection->release_session();
    }
}

// A key the policy does not take is refused by the client itself, before anything is sent: the
// log says so, and names the key's length and the policy's range, not the server.
TEST_F(PeerSecuredConnectTest, AKeyThePolicyDoesNotTakeIsTheClientsOwnRefusal)
{
    const auto connection = connection_with(pinned_entry(2, ZuvoTest::kBasic128Rsa15));
    // This overrides the test key size. Basic128Rsa15 takes 1024 to 2048 bits, so a 4096-bit key
    // is out of range.
    connection->set_generated_key_bits(4096);
    connection->connect(context_, nullptr, "", "", 10000, true);
    EXPECT_EQ(connection->last_connect_status(), OpcUa_BadCertificatePolicyCheckFailed);
    const std::vector<std::string> texts = host_.log_texts();
    const auto failed = std::find_if(texts.begin(), texts.end(),
                                     [](const std::string& text) { return text.starts_with("OPCUA_CONNECT_FAILED"); });
    ASSERT_NE(failed, texts.end());
    EXPECT_NE(failed->find("the client refused the connection: the client certificate's key has 4096 bits and "
                           "security policy Basic128Rsa15 takes keys of 1024 to 2048 bits"),
              std::string::npos)
        << *failed;
    // The message must not blame the server.
    EXPECT_EQ(failed->find("server refused"), std::string::npos) << *failed;
}

TEST_F(PeerSecuredConnectTest, UserNameFromTheSecurityEntry)
{
    // Each call makes a new connection with a pinned entry that uses the global user name and the
    // given password.
    const auto withPassword = [&](const char* password) {
        ZuvoSrv::Value entry = pinned_entry(3, kBasic256Sha256);
        entry.insert("authEnabled", ZuvoSrv::Value(true));
        entry.insert("useGlobalUaUser", ZuvoSrv::Value(true));
        entry.insert("globalUser", ZuvoSrv::Value("user1"));
        entry.insert("globalPassword", ZuvoSrv::Value(password));
        return connection_with(entry);
    };
    const auto good = withPassword("password1");
    good->connect(context_, nullptr, "", "", 10000, true);
    EXPECT_EQ(good->last_connect_status(), OpcUa_Good) << std::hex << good->last_connect_status();
    {
        const auto lock = good->hold_connects();
        good->release_session();
    }
    const auto wrong = withPassword("wrong");
    wrong->connect(context_, nullptr, "", "", 10000, true);
    // A wrong password gives a bad status and no session.
    EXPECT_TRUE(ua_is_bad(wrong->last_connect_status())) << std::hex << wrong->last_connect_status();
    EXPECT_FALSE(wrong->is_connected());
}

TEST_F(PeerSecuredConnectTest, TheWriteBackNoticeFindsThePairAndEndsThere)
{
    // The notice of each configuration write runs the security handler on the writing thread,
    // as a host may deliver it; the handler must neither deadlock with the connect that wrote
    // nor create, copy or write again, and the notices of its own write-back (the first one
    // seeing the key without the certificate) leave the session it has just opened alone.
    host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    host_.set("securitySettings::Sec1", pinned_entry(3, kBasic256Sha256));
    auto set = std::make_shared<MultiConnectionHelper>(context_, &host_, workers_);
    std::atomic<int> notices{0};
    // The handler runs synchronously inside each write, on the thread that wrote.
    host_.onWrite = [&](const std::string&) {
        ++notices;
        set->on_security_settings_changed(context_, "Sec1");
    };
    // The server counts the sessions ever created (CumulatedSessionCount), read through a
    // probe session of its own.
    auto probe = std::make_shared<UaClientSdk::UaSession>();
    UaClientSdk::SessionConnectInfo probeInfo;
    probeInfo.sApplicationName = "SessionCountProbe";
    // The probe connects without security and is itself one of the sessions counted.
    ASSERT_TRUE(probe->connect(UaString(peer->url()), probeInfo, UaClientSdk::SessionSecurityInfo(), nullptr).isGood());
    UaServiceHelper helper;
    const auto sessionsCreated = [&] {
        UaVariant count;
        const bool read = helper.read_value_attribute(probe, UaNodeId(2278), count).isGood();
        const auto* value = count.scalar_if<OpcUaType_UInt32>();
        // The result is -1 if the read fails or the value is not a UInt32, which makes the
        // baseline assertion fail.
        return read && value != nullptr ? static_cast<std::int64_t>(*value) : -1;
    };
    const std::int64_t sessionsBefore = sessionsCreated();
    ASSERT_GE(sessionsBefore, 1);

    // In the host's order of sections: the last handler (advanced) makes the first connect,
    // which may create the certificate; the security handler's reconnects never do.
    set->on_namespaces_changed(context_, "A");
    set->on_connection_settings_changed(context_, "Con1");
    set->on_security_settings_changed(context_, "Sec1");
    set->on_advanced_settings_changed(context_, "Adv1");

    // Success needs two notices (key and certificate), a live session and a recorded status of 0,
    // all within 30 s.
    EXPECT_TRUE(ZuvoTest::eventually(
        [&] {
            const auto connection = set->find_connection("A");
            return notices.load() == 2 && connection && connection->is_connected() &&
                   set->configuration().connect_status("A") == std::optional<std::uint32_t>(0);
        },
        30s));
    EXPECT_TRUE(workers_->wait_idle(30s));
    EXPECT_EQ(host_.writes(), (std::vector<std::string>{"securitySettings::Sec1::clientPrivatekey",
                                                        "securitySettings::Sec1::clientCertificate"}));
    const auto connection = set->find_connection("A");
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->is_connected());
    // Exactly one new session: the first connect's. The notices from its own write-back did not
    // reconnect.
    EXPECT_EQ(sessionsCreated() - sessionsBefore, 1) << "reconnected for its own write-back";
    // The connection's settings hold the certificate now in the store file.
    EXPECT_EQ(connection->security_settings()->client_certificate(),
              ZuvoSrv::base64_encode(ZuvoTest::file_bytes(ClientPkiStore::for_entry("Sec1").certificateFile)));

    // The notices were given to the handler directly: both writes are still to be told apart.
    // Only a write's own notice (its path and content) is taken, and only once.
    const std::string keyPath = "securitySettings::Sec1::clientPrivatekey";
    const std::string certificatePath = "securitySettings::Sec1::clientCertificate";
    // A notice is taken only for an exact field path of this entry. The whole entry or another
    // section's field does not qualify.
    EXPECT_FALSE(set->take_own_write_back_notice(context_, "securitySettings::Sec1")) << "the whole entry";
    EXPECT_FALSE(set->take_own_write_back_notice(context_, "advancedSettings::Adv1::clientCertificate"));
    host_.set(keyPath, ZuvoSrv::Value(std::string("edited by a user")));
    // The key's notice fails because its content now differs from what was written.
    EXPECT_FALSE(set->take_own_write_back_notice(context_, keyPath)) << "another content";
    // The certificate's notice still matches and is taken; a second try finds nothing left.
    EXPECT_TRUE(set->take_own_write_back_notice(context_, certificatePath));
    EXPECT_FALSE(set->take_own_write_back_notice(context_, certificatePath)) << "once";

    // Workers stop before onWrite is cleared and the set is destroyed, so no late write reaches a
    // destroyed set.
    EXPECT_TRUE(workers_->close_and_wait(20s));
    host_.onWrite = nullptr;
    set.reset();
}

} // namespace peer_secured_connect_test
} // namespace ZuvoOpcUa
