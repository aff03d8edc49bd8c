// The security setup of a connect without a reachable server: the PKI store in a temporary
// working directory, creation of the client key and certificate, their reuse, the write-back
// into the configuration, refused modes and entry names, and creation by two connections at once.
// Discovery goes to a closed port, so every secured setup that gets that far ends with
// BadConnectionRejected (the server cannot be reached: no certificate was refused); what it left
// behind is what these tests look at.
#include "connections/security/ClientPkiStore.h"
#include "tests/connections/security/SecurityTestSupport.h"
#include "text/strings/Base64.h"
#include "uaclient/security/ClientCredentials.h"

#include <gtest/gtest.h>

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

namespace ZuvoOpcUa {
namespace security_setup_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ZuvoTest::kBasic256Sha256;

const std::string kKeyPath = "securitySettings::Sec1::clientPrivatekey";
const std::string kCertificatePath = "securitySettings::Sec1::clientCertificate";

class SecuritySetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cwd_.ok());
        host_.set("namespaces::A", ZuvoTest::namespace_entry(closed_));
        host_.set("namespaces::B", ZuvoTest::namespace_entry(closed_));
        host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(2000));
        host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
        host_.set("securitySettings::Sec1", ZuvoTest::secured_entry(3, kBasic256Sha256));
    }
    void TearDown() override { EXPECT_TRUE(workers_->close_and_wait(10s)); }

    // A connection over a fresh load of the configuration (so a fresh security record), or over
    // a configuration loaded already.
    std::shared_ptr<UaHmiNamespaceConnection> connection_for(const std::string& name,
                                                             MultiConnectionConfiguration* shared = nullptr)
    {
        MultiConnectionConfiguration* config = shared;
        if (config == nullptr) {
            config = configs_.emplace_back(std::make_unique<MultiConnectionConfiguration>(&host_)).get();
            ZuvoTest::load_sections(*config, context_);
        }
        auto connection = std::make_shared<UaHmiNamespaceConnection>(&host_, *config, name, workers_);
        connection->set_generated_key_bits(ZuvoTest::kTestKeyBits);
        return connection;
    }
    UaStatus setup(UaHmiNamespaceConnection& connection, bool allow, UaClientSdk::SessionSecurityInfo& info)
    {
        testing::internal::CaptureStdout();
        const UaStatus status = connection.setup_security(context_, info, allow);
        lastStdout_ = testing::internal::GetCapturedStdout();
        return status;
    }
    UaStatus setup(UaHmiNamespaceConnection& connection, bool allow = true)
    {
        UaClientSdk::SessionSecurityInfo info;
        return setup(connection, allow, info);
    }
    void configure_pair(const UaPkiCertificate& certificate, const UaPkiPrivateKey& key)
    {
        ZuvoSrv::Value entry = ZuvoTest::secured_entry(3, kBasic256Sha256);
        entry.insert("clientCertificate", ZuvoSrv::Value(ZuvoSrv::base64_encode(certificate.to_der())));
        const UaStack::SecretBytes pem = key.to_pem();
        entry.insert("clientPrivatekey",
                     ZuvoSrv::Value(ZuvoSrv::base64_encode_range(pem.data(), pem.data() + pem.size())));
        host_.set("securitySettings::Sec1", entry);
    }
    bool nothing_in_working_directory() { return fs::is_empty(cwd_.path()); }

    ZuvoTest::ScopedWorkingDirectory cwd_;
    const std::string closed_ = ZuvoTest::closed_port_url();
    const ClientPkiStore store_ = ClientPkiStore::for_entry("Sec1");
    ZuvoTest::RecordingConfigHost host_;
    ZuvoTest::ScopedLogHost logHost_{host_};
    std::vector<std::unique_ptr<MultiConnectionConfiguration>> configs_;
    ZuvoSrv::Context context_;
    std::shared_ptr<WorkerGroup> workers_ = std::make_shared<WorkerGroup>();
    std::string lastStdout_;
};

TEST_F(SecuritySetupTest, ModeNoneTouchesNothing)
{
    host_.set("securitySettings::Sec1", ZuvoTest::security_entry(1));
    UaClientSdk::SessionSecurityInfo strict;
    EXPECT_EQ(setup(*connection_for("A"), true, strict).statusCode(), OpcUa_Good);
    EXPECT_EQ(strict.messageSecurityMode, UaClientSdk::MessageSecurityMode::None);
    EXPECT_TRUE(strict.doServerCertificateVerify);
    EXPECT_FALSE(strict.checks.DisableErrorCertificateTimeInvalid);

    ZuvoSrv::Value relaxed = ZuvoTest::security_entry(1);
    relaxed.insert("acceptAllServerCertificates", ZuvoSrv::Value(true));
    host_.set("securitySettings::Sec1", relaxed);
    UaClientSdk::SessionSecurityInfo any;
    EXPECT_EQ(setup(*connection_for("A"), true, any).statusCode(), OpcUa_Good);
    EXPECT_FALSE(any.doServerCertificateVerify);
    EXPECT_TRUE(any.checks.DisableErrorCertificateTimeInvalid && any.checks.DisableErrorCertificateIssuerTimeInvalid &&
                any.checks.DisableErrorCertificateRevocationUnknown &&
                any.checks.DisableErrorCertificateIssuerRevocationUnknown &&
                any.checks.DisableErrorCertificateUriInvalid && any.checks.DisableErrorCertificateUseNotAllowed);

    EXPECT_TRUE(lastStdout_.empty()) << "no discovery: " << lastStdout_;
    EXPECT_TRUE(nothing_in_working_directory());
    EXPECT_TRUE(host_.writes().empty());
    EXPECT_TRUE(host_.logs().empty());
}

TEST_F(SecuritySetupTest, ModesWithoutASecureChannelAreRejectedBeforeAnythingIsMade)
{
    for (const int mode : {0, 4, -1}) {
        host_.set("securitySettings::Sec1", ZuvoTest::secured_entry(mode, kBasic256Sha256));
        UaClientSdk::SessionSecurityInfo info;
        EXPECT_EQ(setup(*connection_for("A"), true, info).statusCode(), OpcUa_BadSecurityModeRejected) << mode;
        EXPECT_EQ(info.sSecurityPolicy.to_utf8(), "http://opcfoundation.org/UA/SecurityPolicy#None");
    }
    EXPECT_EQ(host_.count_logs("OPCUA_SECURITY_MODE_REJECTED"), 3u);
    EXPECT_TRUE(nothing_in_working_directory());
    EXPECT_TRUE(host_.writes().empty());
}

TEST_F(SecuritySetupTest, EntryNamesThatCannotBeAFolderAreRefused)
{
    const auto connection = connection_for("A");
    for (const std::string name : {"../escape", "a/b", "..", "", "line\nbreak", "back\\slash"}) {
        auto record = std::make_shared<SecuritySettings>(*connection->security_settings());
        record->name = name;
        NamespaceSettings records = connection->records();
        records.securitySettings = record;
        (void)connection->apply_settings(records);
        EXPECT_EQ(setup(*connection).statusCode(), OpcUa_BadConfigurationError) << name;
    }
    EXPECT_EQ(host_.count_logs("OPCUA_SECURITY_ENTRY_NAME_INVALID"), 6u);
    EXPECT_TRUE(nothing_in_working_directory());
    EXPECT_FALSE(fs::exists(cwd_.path().parent_path() / "escape"));
    EXPECT_TRUE(host_.writes().empty());
}

TEST_F(SecuritySetupTest, FirstSetupCreatesTheStoreAndWritesThePairBack)
{
    const auto connection = connection_for("A");
    UaClientSdk::SessionSecurityInfo info;
    EXPECT_EQ(setup(*connection, true, info).statusCode(), OpcUa_BadConnectionRejected)
        << "discovery failed: the server cannot be reached, and no certificate was judged";
    EXPECT_TRUE(lastStdout_.empty()) << "standard output carries answer lines only: " << lastStdout_;
    EXPECT_EQ(host_.logs(), std::vector<std::string>{"OPCUA_ENDPOINT_SELECTION_FAILED"});

    for (const auto& folder : {store_.privateFolder, store_.publicFolder, store_.trustedFolder, store_.revokedFolder}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    EXPECT_EQ(ZuvoTest::mode_of(store_.privateFolder), 0700u);
    EXPECT_EQ(ZuvoTest::mode_of(store_.privateKeyFile), 0600u);

    const std::vector<std::uint8_t> keyBytes = ZuvoTest::file_bytes(store_.privateKeyFile);
    const std::vector<std::uint8_t> der = ZuvoTest::file_bytes(store_.certificateFile);
    const std::string pem(keyBytes.begin(), keyBytes.end());
    EXPECT_EQ(pem.rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u) << "unencrypted PKCS #1";
    const UaPkiCertificate certificate = UaPkiCertificate::from_der(der);
    ASSERT_FALSE(certificate.is_null());
    EXPECT_EQ(certificate.application_uri(), client_application_uri());
    EXPECT_EQ(certificate.common_name(), local_host_name());
    EXPECT_EQ(certificate.dns_names(), std::vector<std::string>{local_host_name()});
    EXPECT_NE(certificate.subject_text().find("O=Vornach"), std::string::npos) << certificate.subject_text();
    EXPECT_NE(certificate.subject_text().find("OU=HMI"), std::string::npos);
    EXPECT_NE(certificate.subject_text().find("L=Quendal"), std::string::npos);
    EXPECT_NE(certificate.subject_text().find("C=DE"), std::string::npos);
    EXPECT_TRUE(certificate.is_self_signed());
    EXPECT_EQ(X509_get_signature_nid(certificate.x509()), NID_sha256WithRSAEncryption);
    EXPECT_EQ(certificate.public_key().key_bits(), ZuvoTest::kTestKeyBits);
    EXPECT_EQ(
        std::chrono::duration_cast<std::chrono::seconds>(certificate.valid_to() - certificate.valid_from()).count(),
        kClientCertificateValiditySeconds);

    {
        SCOPED_TRACE("the pair is loaded into the record, and the PKI store set up");
        EXPECT_TRUE(info.clientCredentials.is_complete());
        EXPECT_EQ(info.clientCredentials.certificateDer, der);
        ASSERT_NE(info.pkiProvider, nullptr);
        EXPECT_EQ(info.pkiProvider->trusted_folder(), store_.trustedFolder);
        EXPECT_EQ(info.pkiProvider->revoked_folder(), store_.revokedFolder);
        EXPECT_EQ(info.messageSecurityMode, UaClientSdk::MessageSecurityMode::SignAndEncrypt);
        EXPECT_TRUE(info.serverCertificate.is_empty()) << "no endpoint was chosen";
    }
    {
        SCOPED_TRACE("written back: the record, then the configuration, private key first");
        const auto record = connection->security_settings();
        EXPECT_EQ(record->client_private_key(), ZuvoSrv::base64_encode(keyBytes));
        EXPECT_EQ(record->client_certificate(), ZuvoSrv::base64_encode(der));
        EXPECT_EQ(host_.writes(), (std::vector<std::string>{kKeyPath, kCertificatePath}));
        EXPECT_EQ(host_.text_at(kKeyPath), ZuvoSrv::base64_encode(keyBytes));
        EXPECT_EQ(host_.text_at(kCertificatePath), ZuvoSrv::base64_encode(der));
    }
}

TEST_F(SecuritySetupTest, LaterSetupsReuseTheStore)
{
    const auto first = connection_for("A");
    setup(*first);
    const std::vector<std::uint8_t> key = ZuvoTest::file_bytes(store_.privateKeyFile);
    const std::vector<std::uint8_t> der = ZuvoTest::file_bytes(store_.certificateFile);
    ASSERT_FALSE(der.empty());
    host_.clear_writes();

    {
        SCOPED_TRACE("the same connection again, and a restart that reads the written configuration");
        UaClientSdk::SessionSecurityInfo again;
        setup(*first, true, again);
        UaClientSdk::SessionSecurityInfo restarted;
        setup(*connection_for("A"), true, restarted);
        EXPECT_EQ(again.clientCredentials.certificateDer, der);
        EXPECT_EQ(restarted.clientCredentials.certificateDer, der);
        EXPECT_TRUE(host_.writes().empty());
    }
    {
        SCOPED_TRACE("configuration emptied: the store's pair is copied into it, no new key is made");
        host_.set("securitySettings::Sec1", ZuvoTest::secured_entry(3, kBasic256Sha256));
        const auto emptied = connection_for("A");
        setup(*emptied);
        EXPECT_EQ(host_.writes(), (std::vector<std::string>{kKeyPath, kCertificatePath}));
        EXPECT_EQ(host_.text_at(kCertificatePath), ZuvoSrv::base64_encode(der));
        EXPECT_EQ(host_.text_at(kKeyPath), ZuvoSrv::base64_encode(key));
        EXPECT_EQ(emptied->security_settings()->client_certificate(), ZuvoSrv::base64_encode(der));
        host_.clear_writes();
    }
    {
        SCOPED_TRACE("configuration holding another certificate: the store wins, nothing is written");
        const ZuvoTest::TestCertificate other = ZuvoTest::make_test_certificate("other");
        configure_pair(other.certificate, other.key);
        UaClientSdk::SessionSecurityInfo info;
        setup(*connection_for("A"), true, info);
        EXPECT_EQ(info.clientCredentials.certificateDer, der);
        EXPECT_TRUE(host_.writes().empty());
    }
    {
        SCOPED_TRACE("creation not allowed: the store is used as it is");
        host_.set("securitySettings::Sec1", ZuvoTest::secured_entry(3, kBasic256Sha256));
        UaClientSdk::SessionSecurityInfo info;
        setup(*connection_for("A"), false, info);
        EXPECT_EQ(info.clientCredentials.certificateDer, der);
        EXPECT_TRUE(host_.writes().empty()) << "nothing copied when creation is not allowed";
    }
    EXPECT_EQ(ZuvoTest::file_bytes(store_.privateKeyFile), key);
    EXPECT_EQ(ZuvoTest::file_bytes(store_.certificateFile), der);
}

TEST_F(SecuritySetupTest, NoStoreAndCreationNotAllowedIsAFailure)
{
    UaClientSdk::SessionSecurityInfo info;
    const UaStatus status = setup(*connection_for("A"), false, info);
    EXPECT_TRUE(status.isBad()) << std::hex << status.statusCode();
    EXPECT_NE(status.statusCode(), OpcUa_BadConnectionRejected) << "fails at the client certificate, not at discovery";
    EXPECT_TRUE(lastStdout_.empty()) << "no discovery without a client certificate";
    EXPECT_FALSE(fs::exists(store_.privateKeyFile));
    EXPECT_FALSE(fs::exists(store_.certificateFile));
    EXPECT_FALSE(info.clientCredentials.is_complete());
    EXPECT_TRUE(host_.writes().empty());
    EXPECT_EQ(host_.logs(), std::vector<std::string>{"OPCUA_CLIENT_CERTIFICATE_LOAD_FAILED"});
}

TEST_F(SecuritySetupTest, AConfiguredPairFillsAnEmptyStore)
{
    const ZuvoTest::TestCertificate configured = ZuvoTest::make_test_certificate("configured");
    const ZuvoTest::TestCertificate other = ZuvoTest::make_test_certificate("other");
    {
        SCOPED_TRACE("a key that does not belong to the certificate: refused, nothing written");
        configure_pair(configured.certificate, other.key);
        EXPECT_EQ(setup(*connection_for("A")).statusCode(), OpcUa_BadCertificateInvalid);
        EXPECT_TRUE(lastStdout_.empty()) << "refused before discovery";
        EXPECT_EQ(host_.logs(), std::vector<std::string>{"OPCUA_CLIENT_CERTIFICATE_INVALID"});
        EXPECT_FALSE(fs::exists(store_.privateKeyFile));
        EXPECT_FALSE(fs::exists(store_.certificateFile));
    }
    configure_pair(configured.certificate, configured.key);
    UaClientSdk::SessionSecurityInfo info;
    setup(*connection_for("A"), true, info);
    EXPECT_EQ(ZuvoTest::file_bytes(store_.certificateFile), configured.certificate.to_der());
    const UaStack::SecretBytes pem = configured.key.to_pem();
    EXPECT_EQ(ZuvoTest::file_bytes(store_.privateKeyFile),
              std::vector<std::uint8_t>(pem.data(), pem.data() + pem.size()));
    EXPECT_EQ(ZuvoTest::mode_of(store_.privateKeyFile), 0600u);
    EXPECT_EQ(info.clientCredentials.certificateDer, configured.certificate.to_der());
    EXPECT_TRUE(host_.writes().empty()) << "the configuration already holds the pair";
}

TEST_F(SecuritySetupTest, AMismatchedStoreIsRefused)
{
    setup(*connection_for("A"));
    const ZuvoTest::TestCertificate other = ZuvoTest::make_test_certificate("other");
    ASSERT_EQ(other.key.to_pem_file(store_.privateKeyFile).status, OpcUa_Good);
    host_.set("securitySettings::Sec1", ZuvoTest::secured_entry(3, kBasic256Sha256));
    host_.clear_writes();

    UaClientSdk::SessionSecurityInfo info;
    EXPECT_EQ(setup(*connection_for("A"), true, info).statusCode(), OpcUa_BadCertificateInvalid);
    EXPECT_TRUE(lastStdout_.empty()) << "refused at the client certificate, before discovery";
    EXPECT_FALSE(info.clientCredentials.is_complete());
    EXPECT_TRUE(host_.writes().empty()) << "a mismatched pair never reaches the configuration";
    EXPECT_EQ(host_.count_logs("OPCUA_CLIENT_CERTIFICATE_LOAD_FAILED"), 1u);
}

TEST_F(SecuritySetupTest, FailuresOfKeyGenerationAndFoldersAnswerBad)
{
    {
        SCOPED_TRACE("a key that cannot be generated");
        const auto connection = connection_for("A");
        connection->set_generated_key_bits(512);
        EXPECT_EQ(setup(*connection).statusCode(), OpcUa_BadInternalError);
        EXPECT_EQ(host_.logs(), std::vector<std::string>{"OPCUA_CLIENT_CERTIFICATE_CREATION_FAILED"});
        EXPECT_FALSE(fs::exists(store_.privateKeyFile));
        EXPECT_FALSE(fs::exists(store_.certificateFile));
    }
    {
        SCOPED_TRACE("a store folder that cannot be made");
        fs::remove_all("ZuvoOpcUa");
        {
            std::ofstream("ZuvoOpcUa") << "a file in the way";
        }
        EXPECT_EQ(setup(*connection_for("A")).statusCode(), OpcUa_BadResourceUnavailable);
        EXPECT_EQ(host_.count_logs("OPCUA_PKI_STORE_FAILED"), 1u);
    }
    EXPECT_TRUE(lastStdout_.empty()) << "no discovery after a failed setup";
    EXPECT_TRUE(host_.writes().empty());
}

// A connect whose client certificate store cannot be made says why in its own line too, not as a
// shortage of threads, descriptors or socket places.
TEST_F(SecuritySetupTest, AConnectWhoseStoreCannotBeMadeSaysWhy)
{
    fs::remove_all("ZuvoOpcUa");
    {
        std::ofstream("ZuvoOpcUa") << "a file in the way";
    }
    const auto connection = connection_for("A");
    connection->connect(context_, nullptr, "", "", 500, true);
    EXPECT_EQ(connection->status(), OpcUa_BadResourceUnavailable);
    const auto texts = host_.log_texts();
    const auto line = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
        return text.starts_with("OPCUA_CONNECT_FAILED | A | BadResourceUnavailable | ");
    });
    ASSERT_NE(line, texts.end());
    const auto store = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
        return text.starts_with("OPCUA_PKI_STORE_FAILED | ");
    });
    ASSERT_NE(store, texts.end());
    EXPECT_TRUE(line->ends_with(store->substr(store->rfind(" | ")))) << *line << "\n" << *store;
    EXPECT_EQ(line->find("socket place"), std::string::npos) << *line;
}

TEST_F(SecuritySetupTest, AKeyFileLinkIsReplacedNotFollowed)
{
    fs::create_directories(store_.privateFolder);
    ::chmod(store_.privateFolder.c_str(), 0700);
    {
        std::ofstream("outside.txt") << "not a key";
    }
    fs::create_symlink(cwd_.path() / "outside.txt", store_.privateKeyFile);

    setup(*connection_for("A"));
    EXPECT_FALSE(fs::is_symlink(store_.privateKeyFile));
    EXPECT_EQ(ZuvoTest::mode_of(store_.privateKeyFile), 0600u);
    const std::vector<std::uint8_t> outside = ZuvoTest::file_bytes("outside.txt");
    EXPECT_EQ(std::string(outside.begin(), outside.end()), "not a key");
}

TEST_F(SecuritySetupTest, RefusedConfigurationWritesKeepTheStore)
{
    host_.refuseWrites = true;
    const auto connection = connection_for("A");
    UaClientSdk::SessionSecurityInfo info;
    EXPECT_EQ(setup(*connection, true, info).statusCode(), OpcUa_BadConnectionRejected);
    EXPECT_TRUE(info.clientCredentials.is_complete());
    EXPECT_EQ(host_.writes().size(), 2u);
    EXPECT_EQ(host_.count_logs("OPCUA_CLIENT_CERTIFICATE_NOT_STORED"), 1u);

    host_.refuseWrites = false;
    host_.clear_writes();
    setup(*connection_for("A"));
    EXPECT_EQ(host_.writes(), (std::vector<std::string>{kKeyPath, kCertificatePath})) << "copied at the next chance";
    EXPECT_EQ(host_.text_at(kCertificatePath), ZuvoSrv::base64_encode(ZuvoTest::file_bytes(store_.certificateFile)));
}

TEST_F(SecuritySetupTest, TwoConnectionsCreatingAtOnceGetOnePair)
{
    // Separate configuration loads: each connection has a record of its own, as after a reload.
    const auto a = connection_for("A");
    const auto b = connection_for("B");
    UaClientSdk::SessionSecurityInfo infoA;
    UaClientSdk::SessionSecurityInfo infoB;
    std::thread first([&] { (void)a->setup_security(context_, infoA, true); });
    std::thread second([&] { (void)b->setup_security(context_, infoB, true); });
    first.join();
    second.join();

    const std::vector<std::uint8_t> der = ZuvoTest::file_bytes(store_.certificateFile);
    const std::vector<std::uint8_t> key = ZuvoTest::file_bytes(store_.privateKeyFile);
    EXPECT_EQ(infoA.clientCredentials.certificateDer, der);
    EXPECT_EQ(infoB.clientCredentials.certificateDer, der);
    UaStack::ClientCredentials pair;
    EXPECT_EQ(UaStack::set_client_credentials(der, key, {}, pair).status, OpcUa_Good) << "key and certificate match";
    EXPECT_EQ(host_.text_at(kCertificatePath), ZuvoSrv::base64_encode(der));
    EXPECT_EQ(host_.text_at(kKeyPath), ZuvoSrv::base64_encode(key));
    for (const std::string& file : {std::string("private"), std::string("public")}) {
        for (const auto& entry : fs::directory_iterator(store_.root + "/" + file)) {
            EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << "left over: " << entry.path();
        }
    }

    {
        SCOPED_TRACE("connections sharing one record write the pair once");
        host_.set("securitySettings::Sec2", ZuvoTest::secured_entry(3, kBasic256Sha256));
        host_.set("namespaces::C", ZuvoTest::namespace_entry(closed_, "Con1", "Sec2"));
        host_.set("namespaces::D", ZuvoTest::namespace_entry(closed_, "Con1", "Sec2"));
        host_.clear_writes();
        MultiConnectionConfiguration shared(&host_);
        shared.load_namespaces(context_);
        shared.load_connection_settings(context_);
        shared.load_security_settings(context_);
        const auto c = connection_for("C", &shared);
        const auto d = connection_for("D", &shared);
        ASSERT_EQ(c->security_settings(), d->security_settings());
        UaClientSdk::SessionSecurityInfo infoC;
        UaClientSdk::SessionSecurityInfo infoD;
        std::thread third([&] { (void)c->setup_security(context_, infoC, true); });
        std::thread fourth([&] { (void)d->setup_security(context_, infoD, true); });
        third.join();
        fourth.join();
        EXPECT_EQ(host_.writes().size(), 2u);
        EXPECT_TRUE(infoC.clientCredentials.is_complete());
        EXPECT_EQ(infoC.clientCredentials.certificateDer, infoD.clientCredentials.certificateDer);
    }
}

TEST_F(SecuritySetupTest, TheWriteBackRunsAfterTheConnectLockIsReleased)
{
    // A host that delivers the notice of a configuration write on the writing thread: the
    // security handler then replaces the record, which waits for the connect lock.
    const auto connection = connection_for("A");
    connection->set_generated_key_bits(kDefaultClientKeyBits); // the product's key length, once
    std::atomic<int> notices{0};
    host_.onWrite = [&](const std::string&) {
        (void)connection->apply_settings(connection->records());
        ++notices;
    };
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread connecting([&] {
        connection->connect(context_, nullptr, "", "", 2000, true);
        finished.set_value();
    });
    if (done.wait_for(60s) != std::future_status::ready) {
        connecting.detach();
        ADD_FAILURE() << "the connect and the configuration notice wait for each other";
        std::abort(); // the two threads cannot be freed
    }
    connecting.join();
    host_.onWrite = nullptr;
    EXPECT_EQ(notices.load(), 2);
    EXPECT_EQ(connection->last_connect_status(), OpcUa_BadConnectionRejected);
    EXPECT_EQ(UaPkiCertificate::from_der(ZuvoTest::file_bytes(store_.certificateFile)).public_key().key_bits(),
              kDefaultClientKeyBits);
}

} // namespace security_setup_test
} // namespace ZuvoOpcUa
