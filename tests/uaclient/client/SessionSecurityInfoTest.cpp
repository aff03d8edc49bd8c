// What the session facade makes of a security record before it opens any channel: policies and
// modes that do not go together, a secured mode without client credentials or without the
// server's certificate, and a server certificate that fails validation. None of these may fall
// back to an unsecured channel: the transport is never asked to connect.
#include "uaclient/client/UaSession.h"
#include "uaclient/security/CertificateBuilder.h"
#include "uaclient/security/SecurityPolicy.h"
#include "uaclient/transport/Transport.h"

#include "tests/uaclient/security/SecurityTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace session_security_info_test {

using namespace UaClientSdk;

// A transport that counts how often it is opened and always refuses. A record that fails
// validation must leave the count at zero.
class NoTransport : public UaStack::Transport {
public:
    explicit NoTransport(std::atomic<int>& opens) : opens_(opens) {}
    UaStatusCode open(const std::string&, std::chrono::milliseconds) override
    {
        // The count goes up before the refusal, so an attempt that gets this far is recorded even
        // though it fails.
        ++opens_;
        return OpcUa_BadConnectionRejected;
    }
    const UaStack::NegotiatedLimits& limits() const override { return limits_; }
    UaStatusCode write(std::span<const std::uint8_t>) override { return OpcUa_BadConnectionClosed; }
    UaStatusCode read(std::vector<std::uint8_t>&) override { return OpcUa_BadConnectionClosed; }
    void close() override {}

private:
    std::atomic<int>& opens_;
    UaStack::NegotiatedLimits limits_;
};

// The certificate in DER form, with its private key as PEM, in the form setClientCertificate takes
// them.
struct Certificate {
    std::vector<std::uint8_t> der;
    std::vector<std::uint8_t> keyPem;
};

// Makes a self-signed certificate: the same subject serves as issuer, and the key from the given
// slot both signs it and supplies its public key. The client uses slot 0 and the server slot 1.
Certificate make_certificate(int slot, const std::string& name)
{
    const UaPkiPrivateKey& key = SecurityTest::test_key(2048, slot);
    UaPkiCertificateInfo info;
    info.uri = "urn:zuvo:" + name;
    info.validTime = 3600;
    UaPkiIdentity subject;
    subject.commonName = name;
    Certificate certificate;
    certificate.der = build_certificate(info, subject, key.public_key(), subject, key).to_der();
    // The PEM key is copied into a plain vector.
    const UaStack::SecretBytes pem = key.to_pem();
    certificate.keyPem.assign(pem.data(), pem.data() + pem.size());
    return certificate;
}

TEST(SessionSecurityInfo, RecordsThatCannotGiveTheAskedSecurityFailBeforeConnecting)
{
    const Certificate client = make_certificate(0, "client");
    const Certificate server = make_certificate(1, "server");
    SecurityTest::TempFolder folders;
    // Returns a complete Basic256Sha256 record for the given mode. Each case then breaks exactly
    // one part of it. The server certificate is never put into the trusted folder, so with
    // validation on it stays untrusted.
    const auto secured = [&](MessageSecurityMode mode) {
        SessionSecurityInfo info;
        info.sSecurityPolicy = UaString(std::string(UaStack::kPolicyUriBasic256Sha256));
        info.messageSecurityMode = mode;
        info.serverCertificate = UaByteString(server.der);
        EXPECT_TRUE(info.setClientCertificate(client.der, client.keyPem, UaString()).isGood());
        EXPECT_TRUE(info.initializePkiProviderOpenSSL(UaString((folders.path() / "revoked").string()),
                                                      UaString((folders.path() / "trusted").string()))
                        .isGood());
        return info;
    };
    // clang-format off
    const struct {
        const char* label;
        SessionSecurityInfo info;
        UaStatusCode expected;
    } cases[] = {
        {"unknown policy", [] { SessionSecurityInfo i; i.sSecurityPolicy = "http://example.org/Nope"; return i; }(),
         OpcUa_BadSecurityPolicyRejected},
        {"mode None with a secured policy", [&] { auto i = secured(MessageSecurityMode::None); return i; }(),
         OpcUa_BadSecurityModeRejected},
        {"mode Invalid", [&] { auto i = secured(MessageSecurityMode::Invalid); return i; }(), OpcUa_BadSecurityModeRejected},
        {"Sign with policy None",
         [&] { auto i = secured(MessageSecurityMode::Sign); i.sSecurityPolicy = UaString(std::string(UaStack::kPolicyUriNone)); return i; }(),
         OpcUa_BadSecurityPolicyRejected},
        {"no client certificate",
         [&] { auto i = secured(MessageSecurityMode::Sign); i.clientCredentials = {}; return i; }(), OpcUa_BadConfigurationError},
        {"no server certificate",
         [&] { auto i = secured(MessageSecurityMode::SignAndEncrypt); i.serverCertificate = UaByteString(); return i; }(),
         OpcUa_BadCertificateInvalid},
        {"server certificate not trusted", secured(MessageSecurityMode::SignAndEncrypt), OpcUa_BadCertificateUntrusted},
        {"validation on without a PKI provider",
         [&] { auto i = secured(MessageSecurityMode::Sign); i.pkiProvider.reset(); return i; }(), OpcUa_BadCertificateUntrusted},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::atomic<int> opens{0};
        // Each case gets a fresh counter and session, and the factory holds the counter by
        // reference. Both live in the same loop pass, so the session never outlives the counter.
        UaSession session([&opens] { return std::make_unique<NoTransport>(opens); });
        EXPECT_EQ(session.connect("opc.tcp://127.0.0.1:4840", SessionConnectInfo(), c.info, nullptr).statusCode(),
                  c.expected)
            << c.label;
        // A count of zero shows the record was refused before any transport was opened. This rules
        // out falling back to an unsecured channel.
        EXPECT_EQ(opens.load(), 0) << c.label;
    }

    // Validation off: the record is usable and the connect gets as far as the transport.
    SessionSecurityInfo relaxed = secured(MessageSecurityMode::SignAndEncrypt);
    // With verification off, the same record passes validation. The connect then reaches
    // NoTransport, whose refusal and count of 1 show that the factory is really used, so the zero
    // counts above are not empty checks.
    relaxed.doServerCertificateVerify = false;
    std::atomic<int> opens{0};
    UaSession session([&opens] { return std::make_unique<NoTransport>(opens); });
    EXPECT_EQ(session.connect("opc.tcp://127.0.0.1:4840", SessionConnectInfo(), relaxed, nullptr).statusCode(),
              OpcUa_BadConnectionRejected);
    EXPECT_EQ(opens.load(), 1);
}

} // namespace session_security_info_test
