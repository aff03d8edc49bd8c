// The server-certificate check against the trusted and revoked folders: each failure gives its
// standard status, the Disable* switches pass exactly the suppressible ones, and a certificate
// copied into the trusted folder is trusted at the next check.
#include "SecurityTestSupport.h"

#include "uaclient/security/CertificateBuilder.h"
#include "uaclient/security/PkiStore.h"

#include <gtest/gtest.h>

#include <openssl/x509v3.h>

namespace pki_store_test {

using namespace SecurityTest;
using namespace UaStack;

constexpr const char* kServerUri = "urn:test-server:Peer";

// Fills only the organization and the common name; the untrusted check below looks for "CN=Server"
// in its reason text, which comes from the common name given here.
UaPkiIdentity identity(const std::string& commonName)
{
    UaPkiIdentity name;
    name.organization = "Test";
    name.commonName = commonName;
    return name;
}

// Shared application data of the certificates built here; the URI equals kServerUri, so check()
// with its default URI matches unless a case passes another URI.
UaPkiCertificateInfo server_info()
{
    UaPkiCertificateInfo info;
    info.uri = kServerUri;
    info.dnsNames = {"localhost"};
    info.validTime = 86400;
    return info;
}

// Re-signs a copy of `certificate` after `change` has altered it.
template <typename Change>
UaPkiCertificate altered(const UaPkiCertificate& certificate, const UaPkiPrivateKey& signer, Change change)
{
    // Works on a duplicate, so the passed certificate stays unchanged, and re-signs after the
    // change, because any edit to a signed field leaves the old signature no longer matching the
    // content.
    X509* copy = X509_dup(certificate.x509());
    change(copy);
    X509_sign(copy, signer.evp(), EVP_sha256());
    return UaPkiCertificate(copy);
}

// Both offsets are seconds from now; for example (-7200, -3600) gives a window that ended an hour
// ago, which is how the tests make an expired certificate.
void set_validity(X509* certificate, long fromSeconds, long toSeconds)
{
    X509_gmtime_adj(X509_getm_notBefore(certificate), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(certificate), toSeconds);
}

void replace_extension(X509* certificate, int nid, const char* value)
{
    // Deletes any existing extension of this NID first, so the certificate never carries two of
    // the same kind; when none exists X509_get_ext_by_NID gives -1, the delete gives null and
    // freeing null does nothing.
    X509_EXTENSION_free(X509_delete_ext(certificate, X509_get_ext_by_NID(certificate, nid, -1)));
    X509V3_CTX context;
    // The certificate is set as both issuer and subject of the conversion context that
    // X509V3_EXT_conf_nid reads while parsing the value.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // The value uses the openssl configuration syntax, for example "critical,CA:TRUE";
    // X509_add_ext adds its own copy, so the local extension is freed right after.
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate authority: the builder's certificate turned into a CA.
UaPkiCertificate make_ca(const UaPkiPrivateKey& key)
{
    // Self-signed first, with "Test CA" as both subject and issuer, then re-signed by the same key
    // after the CA flag and the certificate and CRL signing usages replace the builder's
    // extensions.
    const UaPkiCertificate base =
        build_certificate(server_info(), identity("Test CA"), key.public_key(), identity("Test CA"), key);
    return altered(base, key, [](X509* certificate) {
        replace_extension(certificate, NID_basic_constraints, "critical,CA:TRUE");
        replace_extension(certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    });
}

// A revocation list of `ca` listing `revokedSerials`, valid from an hour ago for `validSeconds`.
std::vector<std::uint8_t> make_crl(const UaPkiCertificate& ca, const UaPkiPrivateKey& caKey,
                                   const std::vector<const UaPkiCertificate*>& revoked, long validSeconds = 86400)
{
    X509_CRL* crl = X509_CRL_new();
    // Version value 1 is the zero-based encoding of a version 2 list.
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.x509()));
    // lastUpdate lies an hour in the past so the list is already in force when a check runs;
    // nextUpdate is validSeconds from now, a day by default.
    ASN1_TIME* last = X509_gmtime_adj(nullptr, -3600);
    ASN1_TIME* next = X509_gmtime_adj(nullptr, validSeconds);
    X509_CRL_set1_lastUpdate(crl, last);
    X509_CRL_set1_nextUpdate(crl, next);
    for (const UaPkiCertificate* certificate : revoked) {
        X509_REVOKED* entry = X509_REVOKED_new();
        // The serial and date setters copy their arguments, which is why last may be freed after
        // the loop; every entry is revoked as of lastUpdate.
        X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(certificate->x509()));
        X509_REVOKED_set_revocationDate(entry, last);
        X509_CRL_add0_revoked(crl, entry);
    }
    ASN1_TIME_free(last);
    ASN1_TIME_free(next);
    // Entries are put in serial order before signing, since the signature covers the encoded list
    // in its final order.
    X509_CRL_sort(crl);
    X509_CRL_sign(crl, caKey.evp(), EVP_sha256());
    unsigned char* der = nullptr;
    // With der null, i2d_X509_CRL allocates the buffer itself; the bytes are copied into the
    // vector before that buffer is released.
    const int length = i2d_X509_CRL(crl, &der);
    std::vector<std::uint8_t> bytes(der, der + length);
    OPENSSL_free(der);
    X509_CRL_free(crl);
    return bytes;
}

// Each test gets a fresh temporary folder with empty trusted and revoked subfolders and a
// self-signed server certificate made with the key of slot 1.
class PkiStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(trusted());
        std::filesystem::create_directories(revoked());
        server_ = build_certificate(server_info(), identity("Server"), serverKey_.public_key(), identity("Server"),
                                    serverKey_);
        // An assertion in SetUp stops the test before its body runs when the certificate could not
        // be built.
        ASSERT_FALSE(server_.is_null());
    }

    std::filesystem::path trusted() const { return folder_.path() / "trusted"; }
    std::filesystem::path revoked() const { return folder_.path() / "revoked"; }
    void trust(const UaPkiCertificate& certificate, const std::string& name) const
    {
        // write_bytes truncates, so trusting again under the same file name replaces the earlier
        // certificate.
        write_bytes(trusted() / name, certificate.to_der());
    }
    CertificateCheckResult check(const UaPkiCertificate& certificate, const CertificateCheckSwitches& switches = {},
                                 std::string_view uri = kServerUri) const
    {
        // A new PkiStore for every call, so each check sees the folders as they are at that
        // moment; by default no switch is set and the expected URI is kServerUri.
        return PkiStore(trusted(), revoked()).validate(certificate.to_der(), switches, uri);
    }

    TempFolder folder_;
    // A reference into test_key's cache, shared by every test of the run; slot 1 keeps it apart
    // from the slot 0 and slot 2 keys.
    const UaPkiPrivateKey& serverKey_ = test_key(2048, 1);
    UaPkiCertificate server_;
};

TEST_F(PkiStoreTest, TrustFollowsTheFolders)
{
    // Nothing is trusted yet, so the self-signed server certificate fails as untrusted and the
    // reason names its subject.
    const CertificateCheckResult untrusted = check(server_);
    EXPECT_EQ(untrusted.status, OpcUa_BadCertificateUntrusted);
    EXPECT_NE(untrusted.reason.find("CN=Server"), std::string::npos) << untrusted.reason;

    trust(server_, "server.der");
    // The reason is only printed when the status differs from Good.
    EXPECT_EQ(check(server_).status, OpcUa_Good) << check(server_).reason;

    // Also in the revoked folder: revoked wins.
    write_bytes(revoked() / "server.der", server_.to_der());
    // The same bytes now sit in both folders, and revocation takes precedence over trust.
    EXPECT_EQ(check(server_).status, OpcUa_BadCertificateRevoked);

    // No store, or bytes that are no certificate.
    EXPECT_EQ(PkiStore().validate(server_.to_der(), {}, kServerUri).status, OpcUa_BadCertificateUntrusted);
    // Bytes that do not parse give CertificateInvalid, not Untrusted, even with folders present.
    EXPECT_EQ(PkiStore(trusted(), revoked()).validate(as_bytes("junk"), {}, kServerUri).status,
              OpcUa_BadCertificateInvalid);
}

TEST_F(PkiStoreTest, SuppressibleFailuresAndTheirSwitches)
{
    // Every variant is re-signed by the server key, so each stays self-signed with a valid
    // signature and differs from server_ in one field only: validity ended an hour ago, key usage
    // without key encipherment, or extended usage of client authentication only.
    const UaPkiCertificate expired = altered(server_, serverKey_, [](X509* c) { set_validity(c, -7200, -3600); });
    const UaPkiCertificate signOnly = altered(server_, serverKey_, [](X509* c) {
        replace_extension(c, NID_key_usage, "critical,digitalSignature,keyCertSign");
    });
    const UaPkiCertificate clientOnly =
        altered(server_, serverKey_, [](X509* c) { replace_extension(c, NID_ext_key_usage, "clientAuth"); });
    trust(expired, "expired.der");
    trust(signOnly, "sign-only.der");
    trust(clientOnly, "client-only.der");
    // All four are trusted, so the one altered field is the only failure left in each case.
    trust(server_, "server.der");

    // One switch set per suppressible failure, plus one with every switch on.
    CertificateCheckSwitches time;
    time.DisableErrorCertificateTimeInvalid = true;
    CertificateCheckSwitches uri;
    uri.DisableErrorCertificateUriInvalid = true;
    CertificateCheckSwitches use;
    use.DisableErrorCertificateUseNotAllowed = true;
    CertificateCheckSwitches all;
    all.disable_all();

    const struct {
        const char* name;
        const UaPkiCertificate* certificate;
        std::string_view uri;
        UaStatusCode strict;
        CertificateCheckSwitches relaxing;
    } cases[] = {
        {"expired", &expired, kServerUri, OpcUa_BadCertificateTimeInvalid, time},
        {"other application URI", &server_, "urn:other", OpcUa_BadCertificateUriInvalid, uri},
        {"no key encipherment", &signOnly, kServerUri, OpcUa_BadCertificateUseNotAllowed, use},
        {"client use only", &clientOnly, kServerUri, OpcUa_BadCertificateUseNotAllowed, use},
    };
    for (const auto& c : cases) {
        // Each case is checked three times: strict gives its own status, its own switch gives
        // Good, and all switches give Good.
        EXPECT_EQ(check(*c.certificate, {}, c.uri).status, c.strict) << c.name;
        EXPECT_EQ(check(*c.certificate, c.relaxing, c.uri).status, OpcUa_Good) << c.name;
        EXPECT_EQ(check(*c.certificate, all, c.uri).status, OpcUa_Good) << c.name;
    }
    // A switch for one failure does not pass another.
    EXPECT_EQ(check(expired, uri, "urn:other").status, OpcUa_BadCertificateTimeInvalid);
    // An empty expected URI skips the URI comparison, so the plain certificate passes.
    EXPECT_EQ(check(server_, {}, "").status, OpcUa_Good) << "no URI to compare";
    // Untrusted is never suppressible.
    std::filesystem::remove_all(trusted());
    EXPECT_EQ(check(server_, all).status, OpcUa_BadCertificateUntrusted);
}

TEST_F(PkiStoreTest, CertificateIssuedByATrustedAuthority)
{
    // Slot 2 gives the authority a key of its own, apart from the server key.
    const UaPkiPrivateKey& caKey = test_key(2048, 2);
    const UaPkiCertificate ca = make_ca(caKey);
    std::string error;
    const UaPkiCertificate issued =
        build_certificate(server_info(), identity("Issued server"), serverKey_.public_key(), {}, caKey, &ca, &error);
    ASSERT_FALSE(issued.is_null()) << error;
    // Not self-signed, so its trust has to come from the trusted authority, which is the only
    // certificate written to the trusted folder.
    EXPECT_FALSE(issued.is_self_signed());
    trust(ca, "ca.der");

    // No revocation list of the authority: revocation unknown, suppressible.
    EXPECT_EQ(check(issued).status, OpcUa_BadCertificateRevocationUnknown);
    CertificateCheckSwitches unknownRevocation;
    unknownRevocation.DisableErrorCertificateRevocationUnknown = true;
    EXPECT_EQ(check(issued, unknownRevocation).status, OpcUa_Good);

    // An empty list from the authority settles revocation and the check passes.
    write_bytes(revoked() / "ca.crl", make_crl(ca, caKey, {}));
    EXPECT_EQ(check(issued).status, OpcUa_Good) << check(issued).reason;
    // Overwrites the same file with a list naming the issued serial; that is a hard revocation,
    // which the unknown-revocation switch does not pass.
    write_bytes(revoked() / "ca.crl", make_crl(ca, caKey, {&issued}));
    EXPECT_EQ(check(issued).status, OpcUa_BadCertificateRevoked);
    EXPECT_EQ(check(issued, unknownRevocation).status, OpcUa_BadCertificateRevoked);

    // The authority itself expired: the issuer's time, with its own switch.
    write_bytes(revoked() / "ca.crl", make_crl(ca, caKey, {}));
    const UaPkiCertificate expiredCa = altered(ca, caKey, [](X509* c) { set_validity(c, -7200, -3600); });
    std::filesystem::remove(trusted() / "ca.der");
    trust(expiredCa, "ca.der");
    EXPECT_EQ(check(issued).status, OpcUa_BadCertificateIssuerTimeInvalid) << check(issued).reason;
    CertificateCheckSwitches issuerTime;
    issuerTime.DisableErrorCertificateIssuerTimeInvalid = true;
    EXPECT_EQ(check(issued, issuerTime).status, OpcUa_Good);

    // A chain sent along with the certificate does not make an untrusted authority trusted.
    std::filesystem::remove(trusted() / "ca.der");
    // The chain is the issued certificate's DER followed directly by the authority's DER.
    std::vector<std::uint8_t> chain = issued.to_der();
    const std::vector<std::uint8_t> caDer = ca.to_der();
    chain.insert(chain.end(), caDer.begin(), caDer.end());
    // The authority was removed from the trusted folder just before, so sending it along with the
    // certificate still gives Untrusted.
    EXPECT_EQ(PkiStore(trusted(), revoked()).validate(chain, {}, kServerUri).status, OpcUa_BadCertificateUntrusted);
}

TEST(CertificatePolicyCheck, KeyLengthMustSuitThePolicy)
{
    const UaPkiPrivateKey& key = test_key(2048);
    const UaPkiCertificate certificate =
        build_certificate(server_info(), identity("Server"), key.public_key(), identity("Server"), key);
    // A 1024-bit key made fresh for this test, outside the shared cache.
    const UaPkiRsaKeyPair small = UaPkiRsaKeyPair::generate(1024);
    const UaPkiCertificate smallCertificate =
        build_certificate(server_info(), identity("Small"), small.public_key(), identity("Small"), small.private_key());
    // Basic256Sha256 passes the 2048-bit key but refuses the 1024-bit one, Basic256 accepts the
    // 1024-bit key, and a null certificate is invalid under any policy.
    EXPECT_EQ(check_certificate_policy(certificate, *find_security_policy(kPolicyUriBasic256Sha256)), OpcUa_Good);
    EXPECT_EQ(check_certificate_policy(smallCertificate, *find_security_policy(kPolicyUriBasic256Sha256)),
              OpcUa_BadCertificatePolicyCheckFailed);
    EXPECT_EQ(check_certificate_policy(smallCertificate, *find_security_policy(kPolicyUriBasic256)), OpcUa_Good);
    EXPECT_EQ(check_certificate_policy(UaPkiCertificate(), *find_security_policy(kPolicyUriBasic256)),
              OpcUa_BadCertificateInvalid);
}

} // namespace pki_store_test
