// Key pairs, the certificate builder and the key and certificate files: what the certificate
// setup of an application creates must read back the same, pass the openssl command line with
// the asked extensions, and keep the private key file to its owner.
#include "SecurityTestSupport.h"

#include "uaclient/security/CertificateBuilder.h"

#include <gtest/gtest.h>

#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <set>
#include <string>

namespace certificate_builder_test {

using namespace SecurityTest;

UaPkiIdentity application_identity(const std::string& host)
{
    UaPkiIdentity identity;
    identity.domainComponent = host;
    identity.country = "DE";
    identity.state = "Nordland";
    identity.locality = "Quendal";
    identity.organization = "Vornach";
    identity.organizationUnit = "HMI";
    identity.commonName = host;
    return identity;
}

UaPkiCertificateInfo application_info(const std::string& host)
{
    UaPkiCertificateInfo info;
    info.uri = "urn:" + host + ":Vornach:ZuvoOpcUaClient";
    info.dnsNames = {host};
    info.ipAddresses = {"192.168.10.7", "10.0.0.1"};
    info.validTime = 157680000;
    info.comment = "Generated application instance certificate";
    return info;
}

UaPkiCertificate self_signed(const UaPkiPrivateKey& key, const std::string& host = "hmi-host")
{
    const UaPkiIdentity identity = application_identity(host);
    std::string error;
    UaPkiCertificate certificate =
        build_certificate(application_info(host), identity, key.public_key(), identity, key, nullptr, &error);
    EXPECT_FALSE(certificate.is_null()) << error;
    return certificate;
}

mode_t file_mode(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(CertificateBuilder, SelfSignedCertificateCarriesTheAskedContent)
{
    const UaPkiPrivateKey& key = test_key(2048);
    const auto before = std::chrono::system_clock::now();
    const UaPkiCertificate certificate = self_signed(key);
    ASSERT_FALSE(certificate.is_null());

    EXPECT_EQ(X509_get_version(certificate.x509()), X509_VERSION_3);
    EXPECT_EQ(certificate.subject_text(), "CN=hmi-host,OU=HMI,O=Vornach,L=Quendal,ST=Nordland,C=DE,DC=hmi-host")
        << "RFC 2253 lists the parts last first: written DC, C, ST, L, O, OU, CN";
    EXPECT_EQ(certificate.issuer_text(), certificate.subject_text());
    EXPECT_TRUE(certificate.is_self_signed());
    EXPECT_EQ(certificate.application_uri(), "urn:hmi-host:Vornach:ZuvoOpcUaClient");
    EXPECT_EQ(certificate.dns_names(), std::vector<std::string>{"hmi-host"});
    EXPECT_EQ(certificate.ip_addresses(), (std::vector<std::string>{"192.168.10.7", "10.0.0.1"}));
    EXPECT_EQ(X509_get_signature_nid(certificate.x509()), NID_sha256WithRSAEncryption);

    // Serial 0 becomes a random positive number of 64 bits: certificates made in the same second
    // never share it. The validity runs 157,680,000 s from the creation.
    std::set<std::string> serials{certificate.serial_number()};
    for (int i = 0; i < 3; ++i) {
        serials.insert(self_signed(key).serial_number());
    }
    EXPECT_EQ(serials.size(), 4u);
    for (const std::string& serial : serials) {
        ASSERT_EQ(serial.size(), 16u) << serial << ": positive, 64 bits";
        EXPECT_NE(std::string("89ABCDEF").find(serial.front()), std::string::npos) << serial << ": the top bit set";
    }
    const auto created = std::chrono::system_clock::to_time_t(before);
    EXPECT_NEAR(static_cast<double>(std::chrono::system_clock::to_time_t(certificate.valid_from())),
                static_cast<double>(created), 5.0);
    const auto validity =
        std::chrono::duration_cast<std::chrono::seconds>(certificate.valid_to() - certificate.valid_from());
    EXPECT_EQ(validity.count(), 157680000);

    // The fixed extension set, with its critical flags.
    const struct {
        int nid;
        bool critical;
    } extensions[] = {
        {NID_basic_constraints, true}, {NID_subject_key_identifier, false}, {NID_authority_key_identifier, false},
        {NID_key_usage, true},         {NID_ext_key_usage, true},           {NID_subject_alt_name, false},
        {NID_netscape_comment, false},
    };
    for (const auto& e : extensions) {
        const int index = X509_get_ext_by_NID(certificate.x509(), e.nid, -1);
        ASSERT_GE(index, 0) << OBJ_nid2sn(e.nid);
        EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(certificate.x509(), index)) == 1, e.critical)
            << OBJ_nid2sn(e.nid);
    }
    EXPECT_EQ(X509_get_key_usage(certificate.x509()),
              static_cast<std::uint32_t>(KU_NON_REPUDIATION | KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT |
                                         KU_DATA_ENCIPHERMENT | KU_KEY_CERT_SIGN));
    EXPECT_EQ(X509_get_extended_key_usage(certificate.x509()),
              static_cast<std::uint32_t>(XKU_SSL_SERVER | XKU_SSL_CLIENT));
    EXPECT_EQ(X509_check_ca(certificate.x509()), 0) << "CA:FALSE";
}

TEST(CertificateBuilder, EmptyNamePartsAndEntriesAreLeftOut)
{
    const UaPkiPrivateKey& key = test_key(2048);
    UaPkiIdentity identity;
    identity.organization = "Vornach";
    identity.commonName = "ZuvoOpcUa";
    UaPkiCertificateInfo info;
    info.uri = "urn:a,b:c"; // a comma stays inside the one URI entry
    info.validTime = 3600;
    info.serialNumber = 4711;
    const UaPkiCertificate certificate = build_certificate(info, identity, key.public_key(), identity, key);
    ASSERT_FALSE(certificate.is_null());
    EXPECT_EQ(certificate.subject_text(), "CN=ZuvoOpcUa,O=Vornach");
    EXPECT_EQ(certificate.uris(), std::vector<std::string>{"urn:a,b:c"});
    EXPECT_TRUE(certificate.ip_addresses().empty());
    EXPECT_EQ(certificate.serial_number(), "1267");
    EXPECT_LT(X509_get_ext_by_NID(certificate.x509(), NID_netscape_comment, -1), 0);
}

TEST(CertificateBuilder, RefusesInvalidInputWithAText)
{
    const UaPkiPrivateKey& key = test_key(2048);
    const UaPkiIdentity identity = application_identity("host");
    // clang-format off
    const struct {
        const char* name;
        UaPkiIdentity subject;
        UaPkiCertificateInfo info;
        bool nullKey;
        const char* errorPart;
    } cases[] = {
        {"three-letter country", [&] { auto i = identity; i.country = "DEU"; return i; }(), application_info("host"),
         false, "subject"},
        {"IP address that is none", identity, [] { auto i = application_info("host"); i.ipAddresses = {"300.1.1.1"}; return i; }(),
         false, "300.1.1.1"},
        {"no validity", identity, [] { auto i = application_info("host"); i.validTime = 0; return i; }(), false, "validity"},
        {"null key", identity, application_info("host"), true, "key"},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::string error;
        const UaPkiCertificate certificate = build_certificate(
            c.info, c.subject, c.nullKey ? UaPkiPublicKey() : key.public_key(), c.subject, key, nullptr, &error);
        EXPECT_TRUE(certificate.is_null()) << c.name;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
    }
}

TEST(CertificateBuilder, CertificateFromDerIsNullOnBadBytes)
{
    const std::vector<std::uint8_t> der = self_signed(test_key(2048)).to_der();
    ASSERT_FALSE(der.empty());
    std::vector<std::uint8_t> trailing = der;
    trailing.push_back(0);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool readable;
    } cases[] = {
        {"the certificate", der, true},
        {"empty", {}, false},
        {"text", as_bytes("not a certificate"), false},
        {"cut short", std::vector<std::uint8_t>(der.begin(), der.end() - 10), false},
        {"trailing byte", trailing, false},
    };
    for (const auto& c : cases) {
        const UaPkiCertificate certificate = UaPkiCertificate::from_der(c.bytes);
        EXPECT_EQ(!certificate.is_null(), c.readable) << c.name;
        EXPECT_EQ(certificate.x509() != nullptr, c.readable) << c.name;
    }
    EXPECT_TRUE(UaPkiCertificate::from_der({}).application_uri().empty());

    // Thumbprint: SHA-1 of the DER; a chain of two splits into two.
    std::array<std::uint8_t, 20> thumbprint{};
    ASSERT_EQ(UaStack::certificate_thumbprint(der, thumbprint), OpcUa_Good);
    EXPECT_EQ(thumbprint, UaPkiCertificate::from_der(der).thumbprint());
    std::vector<std::uint8_t> chain = der;
    chain.insert(chain.end(), der.begin(), der.end());
    std::vector<UaPkiCertificate> parts;
    ASSERT_EQ(UaStack::split_certificate_chain(chain, parts), OpcUa_Good);
    EXPECT_EQ(parts.size(), 2u);
    EXPECT_EQ(UaStack::split_certificate_chain(trailing, parts), OpcUa_BadCertificateInvalid);
}

TEST(CertificateBuilder, KeyAndCertificateFilesReadBackWithPrivateModes)
{
    TempFolder folder;
    const UaPkiPrivateKey& key = test_key(2048);
    const UaPkiCertificate certificate = self_signed(key);
    const auto keyFile = folder.path() / "PKI" / "private" / "self_hmi_key.pem";
    const auto certificateFile = folder.path() / "PKI" / "public" / "self_hmi_cert.der";

    ASSERT_EQ(key.to_pem_file(keyFile).status, OpcUa_Good);
    ASSERT_EQ(certificate.to_der_file(certificateFile).status, OpcUa_Good);
    EXPECT_EQ(file_mode(keyFile), 0600u);
    EXPECT_EQ(file_mode(keyFile.parent_path()), 0700u);

    const UaStack::SecretBytes pem = key.to_pem();
    const std::string text(pem.data(), pem.data() + pem.size());
    EXPECT_EQ(text.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u) << "traditional PKCS #1 form";

    const UaPkiPrivateKey readKey = UaPkiPrivateKey::from_pem_file(keyFile);
    ASSERT_FALSE(readKey.is_null());
    EXPECT_EQ(EVP_PKEY_eq(readKey.evp(), key.evp()), 1);
    const UaPkiCertificate readCertificate = UaPkiCertificate::from_file(certificateFile);
    EXPECT_TRUE(readCertificate == certificate);

    // An older key file of wider mode, in a folder made beforehand by someone else, is tightened.
    const auto otherFolder = folder.path() / "other";
    std::filesystem::create_directories(otherFolder);
    ::chmod(otherFolder.c_str(), 0755);
    write_bytes(otherFolder / "key.pem", as_bytes("old"));
    ::chmod((otherFolder / "key.pem").c_str(), 0644);
    ASSERT_EQ(key.to_pem_file(otherFolder / "key.pem").status, OpcUa_Good);
    EXPECT_EQ(file_mode(otherFolder / "key.pem"), 0600u);
    EXPECT_EQ(file_mode(otherFolder), 0700u);
    EXPECT_FALSE(UaPkiPrivateKey::from_pem_file(otherFolder / "key.pem").is_null());
}

TEST(CertificateBuilder, KeyGenerationHonoursTheBitsAsked)
{
    const UaPkiRsaKeyPair pair = UaPkiRsaKeyPair::generate(1024);
    ASSERT_FALSE(pair.is_null());
    EXPECT_EQ(pair.private_key().key_bits(), 1024);
    EXPECT_EQ(pair.public_key().key_bits(), 1024);
    EXPECT_TRUE(UaPkiRsaKeyPair::generate(512).is_null());
    EXPECT_TRUE(UaPkiRsaKeyPair::generate(-1).is_null());
    EXPECT_EQ(test_key(4096).key_bits(), 4096);
}

TEST(CertificateBuilder, OpensslCommandLineReadsTheCertificate)
{
    if (!openssl_cli_available()) {
        GTEST_SKIP() << "no openssl command line";
    }
    TempFolder folder;
    const UaPkiCertificate certificate = self_signed(test_key(4096));
    ASSERT_EQ(certificate.to_der_file(folder.path() / "cert.der").status, OpcUa_Good);
    std::string text;
    ASSERT_EQ(run_openssl("x509 -inform DER -noout -text -in " + (folder.path() / "cert.der").string(), text), 0);
    for (const char* expected :
         {"Version: 3 (0x2)", "Signature Algorithm: sha256WithRSAEncryption", "Public-Key: (4096 bit)",
          "X509v3 Basic Constraints: critical", "CA:FALSE",
          "X509v3 Subject Key Identifier:", "X509v3 Authority Key Identifier:", "X509v3 Key Usage: critical",
          "Digital Signature, Non Repudiation, Key Encipherment, Data Encipherment, Certificate Sign",
          "X509v3 Extended Key Usage: critical", "TLS Web Server Authentication, TLS Web Client Authentication",
          "URI:urn:hmi-host:Vornach:ZuvoOpcUaClient, DNS:hmi-host, IP Address:192.168.10.7, IP "
          "Address:10.0.0.1",
          "Generated application instance certificate"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // The self-signature verifies.
    EXPECT_EQ(run_openssl("verify -check_ss_sig -partial_chain -trusted " + (folder.path() / "cert.der").string() +
                              " " + (folder.path() / "cert.der").string(),
                          text),
              0)
        << text;
}

} // namespace certificate_builder_test
