// The trust decision on a server certificate: pinned by "certificateTrust", or accepted by
// the PKI store's trusted and revoked folders; validity periods count in both ways.
#include "connections/security/ServerCertificateTrust.h"
#include "tests/connections/security/SecurityTestSupport.h"
#include "text/strings/Base64.h"

#include <gtest/gtest.h>

namespace ZuvoOpcUa {
namespace server_certificate_trust_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds the two certificates once for the whole suite, since each needs a fresh RSA key. Each
// test gets its own working directory holding empty "trusted" and "revoked" folders.
class ServerCertificateTrustTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Raw pointers, created here and deleted in TearDownTestSuite, so the certificates live
        // exactly as long as the suite.
        server = new ZuvoTest::TestCertificate(ZuvoTest::make_test_certificate("server"));
        other = new ZuvoTest::TestCertificate(ZuvoTest::make_test_certificate("other"));
    }
    static void TearDownTestSuite()
    {
        delete server;
        delete other;
    }
    void SetUp() override
    {
        // Stops the test if mkdtemp failed. Otherwise the folders below would be made in the
        // directory the process started in.
        ASSERT_TRUE(cwd_.ok());
        fs::create_directories("trusted");
        fs::create_directories("revoked");
    }
    // The pin text is the Base64 encoding of the certificate's DER bytes.
    static std::string pin(const UaPkiCertificate& certificate) { return ZuvoSrv::base64_encode(certificate.to_der()); }

    static inline ZuvoTest::TestCertificate* server = nullptr;
    static inline ZuvoTest::TestCertificate* other = nullptr;
    // cwd_ is declared before store_, so the working directory has already changed when the store
    // is built on the relative folder names. It is also restored only after the store is
    // destroyed.
    ZuvoTest::ScopedWorkingDirectory cwd_;
    UaStack::PkiStore store_{"trusted", "revoked"};
    // Matches the "urn:test:" + name URI that make_test_certificate gives the "server"
    // certificate.
    const std::string uri_ = "urn:test:server";
};

TEST_F(ServerCertificateTrustTest, PinnedCertificate)
{
    const std::vector<std::uint8_t> der = server->certificate.to_der();
    EXPECT_EQ(judge_server_certificate(der, pin(server->certificate), &store_, uri_).status, OpcUa_Good);
    EXPECT_EQ(judge_server_certificate(der, pin(server->certificate), nullptr, uri_).status, OpcUa_Good)
        << "a pin needs no store";

    const auto refused = judge_server_certificate(der, pin(other->certificate), &store_, uri_);
    EXPECT_EQ(refused.status, OpcUa_BadCertificateUntrusted);
    // The refusal carries a readable reason; the test only demands that it contain "server".
    EXPECT_NE(refused.reason.find("server"), std::string::npos) << refused.reason;
    EXPECT_EQ(judge_server_certificate(der, "", nullptr, uri_).status, OpcUa_BadCertificateUntrusted);
    EXPECT_EQ(judge_server_certificate(der, "not base64 !", &store_, uri_).status, OpcUa_BadCertificateUntrusted);

    // make_test_certificate asks for 3600 seconds of validity, so two hours later lies past its
    // end. Two hours earlier lies before its start, so both fail even though the pin matches.
    const auto later = std::chrono::system_clock::now() + 2h;
    EXPECT_EQ(judge_server_certificate(der, pin(server->certificate), &store_, uri_, later).status,
              OpcUa_BadCertificateTimeInvalid)
        << "a pinned certificate past its validity";
    const auto earlier = std::chrono::system_clock::now() - 2h;
    EXPECT_EQ(judge_server_certificate(der, pin(server->certificate), &store_, uri_, earlier).status,
              OpcUa_BadCertificateTimeInvalid);
}

TEST_F(ServerCertificateTrustTest, TrustedAndRevokedFolders)
{
    const std::vector<std::uint8_t> der = server->certificate.to_der();
    // With no pin and nothing in the trusted folder, the certificate is untrusted.
    EXPECT_EQ(judge_server_certificate(der, "", &store_, uri_).status, OpcUa_BadCertificateUntrusted);

    ASSERT_EQ(server->certificate.to_der_file("trusted/server.der").status, OpcUa_Good);
    EXPECT_EQ(judge_server_certificate(der, "", &store_, uri_).status, OpcUa_Good);
    // A pin that does not match does not refuse on its own; the decision falls through to the
    // store.
    EXPECT_EQ(judge_server_certificate(der, pin(other->certificate), &store_, uri_).status, OpcUa_Good)
        << "a pin of another certificate does not stop the store";
    // The store accepts only a certificate whose URI equals the expected one.
    EXPECT_EQ(judge_server_certificate(der, "", &store_, "urn:someone:else").status, OpcUa_BadCertificateUriInvalid);

    // The certificate is now in both folders, and revoked wins over trusted.
    ASSERT_EQ(server->certificate.to_der_file("revoked/server.der").status, OpcUa_Good);
    EXPECT_EQ(judge_server_certificate(der, "", &store_, uri_).status, OpcUa_BadCertificateRevoked);
}

TEST_F(ServerCertificateTrustTest, UnreadableCertificates)
{
    const std::vector<std::uint8_t> garbage{0x30, 0x03, 0x01, 0x02};
    // Unreadable bytes are refused as invalid before the pin or the store is consulted, even when
    // the pin is that of the real certificate.
    EXPECT_EQ(judge_server_certificate({}, pin(server->certificate), &store_, uri_).status,
              OpcUa_BadCertificateInvalid);
    EXPECT_EQ(judge_server_certificate(garbage, pin(server->certificate), &store_, uri_).status,
              OpcUa_BadCertificateInvalid);
}

} // namespace server_certificate_trust_test
} // namespace ZuvoOpcUa
