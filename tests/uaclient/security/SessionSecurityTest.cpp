// Session establishment's security pieces: application signatures over certificate + nonce,
// the legacy encrypted user-token secret, and loading the client's certificate and key.
#include "SecurityTestSupport.h"

#include "uaclient/security/AsymmetricCrypto.h"
#include "uaclient/security/CertificateBuilder.h"
#include "uaclient/security/ClientCredentials.h"
#include "uaclient/security/SessionSignature.h"
#include "uaclient/security/UserTokenSecret.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

namespace session_security_test {

using namespace SecurityTest;
using namespace UaStack;

// Self-signed under the given key, with the name as common name and "urn:" plus the name as
// application URI.
UaPkiCertificate certificate_for(const UaPkiPrivateKey& key, const std::string& name)
{
    UaPkiIdentity identity;
    identity.commonName = name;
    UaPkiCertificateInfo info;
    info.uri = "urn:" + name;
    info.validTime = 3600;
    return build_certificate(info, identity, key.public_key(), identity, key);
}

TEST(SessionSignature, SignedByOneSideVerifiedByTheOther)
{
    // The client signs with the slot 0 key over the certificate of a different key in slot 1, so a
    // mix-up of the two keys would fail verification.
    const UaPkiPrivateKey& clientKey = test_key(2048);
    const Bytes serverCertificate = certificate_for(test_key(2048, 1), "server").to_der();
    const Bytes serverNonce(32, 0x5A);
    for (const SecurityPolicy& policy : security_policies()) {
        SessionSignature signature;
        ASSERT_EQ(create_session_signature(policy, clientKey, serverCertificate, serverNonce, signature), OpcUa_Good)
            << policy.shortName;
        // Under the None policy the signature stays empty, and nothing is left to verify.
        if (policy.is_none()) {
            EXPECT_TRUE(signature.algorithm.empty());
            EXPECT_TRUE(signature.signature.empty());
            continue;
        }
        EXPECT_EQ(signature.algorithm, policy.asymmetricSignatureUri) << policy.shortName;
        const UaPkiPublicKey clientPublic = clientKey.public_key();
        EXPECT_EQ(verify_session_signature(policy, clientPublic.evp(), serverCertificate, serverNonce, signature),
                  OpcUa_Good)
            << policy.shortName;

        Bytes otherNonce = serverNonce;
        // Flipping the lowest bit of the last nonce byte must invalidate a signature made over the
        // original nonce.
        otherNonce[31] ^= 1;
        EXPECT_EQ(verify_session_signature(policy, clientPublic.evp(), serverCertificate, otherNonce, signature),
                  OpcUa_BadApplicationSignatureInvalid)
            << policy.shortName;
        SessionSignature renamed = signature;
        // The bytes are unchanged and only the algorithm URI differs from the policy's, which
        // alone makes verification fail.
        renamed.algorithm = "http://www.w3.org/2000/09/xmldsig#rsa-sha1-x";
        EXPECT_EQ(verify_session_signature(policy, clientPublic.evp(), serverCertificate, serverNonce, renamed),
                  OpcUa_BadApplicationSignatureInvalid)
            << policy.shortName;
    }
}

TEST(UserTokenSecret, LegacyLayoutUnderEachPolicy)
{
    const UaPkiPrivateKey& serverKey = test_key(2048, 1);
    const UaPkiPublicKey serverPublic = serverKey.public_key();
    const Bytes password = as_bytes("s3cret-pässword");
    const Bytes nonce(32, 0xC3);
    for (const SecurityPolicy& policy : security_policies()) {
        EncryptedTokenSecret encrypted;
        ASSERT_EQ(encrypt_token_secret(policy, serverPublic.evp(), password, nonce, encrypted), OpcUa_Good)
            << policy.shortName;
        if (policy.is_none()) {
            // Under the None policy the data is the password itself, with no algorithm named.
            EXPECT_EQ(encrypted.data, password);
            EXPECT_TRUE(encrypted.encryptionAlgorithm.empty());
            continue;
        }
        EXPECT_EQ(encrypted.encryptionAlgorithm, policy.asymmetricEncryptionUri) << policy.shortName;
        // Output comes in whole 256-byte blocks, the modulus size of a 2048-bit key.
        EXPECT_EQ(encrypted.data.size() % 256, 0u) << policy.shortName;
        // The plain text is length (of password and nonce) + password + nonce.
        SecretBytes plain;
        ASSERT_EQ(asymmetric_decrypt(policy.asymmetricEncryption, serverKey, encrypted.data, plain), OpcUa_Good);
        // A four-byte little-endian length counting password plus the 32-byte nonce; the sum is
        // under 256, so only the first byte is non-zero, for example a 16-byte password gives {48,
        // 0, 0, 0}.
        const Bytes expectedLength = {static_cast<std::uint8_t>(password.size() + 32), 0, 0, 0};
        EXPECT_EQ(Bytes(plain.data(), plain.data() + 4), expectedLength) << policy.shortName;
        EXPECT_EQ(Bytes(plain.data() + 4, plain.data() + 4 + password.size()), password) << policy.shortName;

        SecretBytes secret;
        ASSERT_EQ(decrypt_token_secret(policy, serverKey, encrypted.data, nonce, secret), OpcUa_Good);
        EXPECT_EQ(Bytes(secret.data(), secret.data() + secret.size()), password);
        // Decryption checks the nonce that follows the password, so another nonce gives
        // IdentityTokenInvalid.
        EXPECT_EQ(decrypt_token_secret(policy, serverKey, encrypted.data, Bytes(32, 0), secret),
                  OpcUa_BadIdentityTokenInvalid)
            << "another nonce";
    }
    // A long password spans several RSA blocks.
    const Bytes longPassword(400, 'x');
    EncryptedTokenSecret encrypted;
    const SecurityPolicy& pss = *find_security_policy(kPolicyUriAes256Sha256RsaPss);
    ASSERT_EQ(encrypt_token_secret(pss, serverPublic.evp(), longPassword, nonce, encrypted), OpcUa_Good);
    // 4 + 400 + 32 = 436 plain bytes; each block carries fewer than 256 of them because of
    // padding, so the result spans three blocks.
    EXPECT_EQ(encrypted.data.size(), 3u * 256);
    // A null public key fails as an invalid certificate.
    EXPECT_EQ(encrypt_token_secret(pss, nullptr, password, nonce, encrypted), OpcUa_BadCertificateInvalid);

    // The token policy's own policy wins over the channel's; an empty one takes the channel's.
    EXPECT_EQ(token_security_policy(kPolicyUriBasic256, kPolicyUriNone)->uri, kPolicyUriBasic256);
    EXPECT_EQ(token_security_policy("", kPolicyUriAes128Sha256RsaOaep)->uri, kPolicyUriAes128Sha256RsaOaep);
    EXPECT_EQ(token_security_policy("urn:unknown", kPolicyUriBasic256), nullptr);
}

TEST(ClientCredentials, LoadFromFilesAndRefuseWhatDoesNotBelongTogether)
{
    TempFolder folder;
    const UaPkiPrivateKey& key = test_key(2048);
    const UaPkiCertificate certificate = certificate_for(key, "client");
    ASSERT_EQ(key.to_pem_file(folder.path() / "private" / "key.pem").status, OpcUa_Good);
    ASSERT_EQ(certificate.to_der_file(folder.path() / "public" / "cert.der").status, OpcUa_Good);
    // A second key from slot 1 that does not belong to the certificate.
    ASSERT_EQ(test_key(2048, 1).to_pem_file(folder.path() / "private" / "other.pem").status, OpcUa_Good);

    ClientCredentials credentials;
    // The empty password suits the key file, which was written without encryption.
    const CredentialsResult loaded = load_client_credentials(folder.path() / "public" / "cert.der",
                                                             folder.path() / "private" / "key.pem", "", credentials);
    ASSERT_EQ(loaded.status, OpcUa_Good) << loaded.error;
    EXPECT_TRUE(credentials.is_complete());
    EXPECT_EQ(credentials.certificateDer, certificate.to_der());

    const struct {
        const char* name;
        std::string certificateFile;
        std::string keyFile;
        UaStatusCode expected;
    } cases[] = {
        {"key of another certificate", "public/cert.der", "private/other.pem", OpcUa_BadCertificateInvalid},
        {"no certificate file", "public/missing.der", "private/key.pem", OpcUa_BadNotFound},
        {"no key file", "public/cert.der", "private/missing.pem", OpcUa_BadCertificateInvalid},
        {"key file as certificate", "private/key.pem", "private/key.pem", OpcUa_BadCertificateInvalid},
    };
    for (const auto& c : cases) {
        // A fresh object per case, so the final check proves that a failed load leaves it
        // incomplete.
        ClientCredentials kept;
        const CredentialsResult result =
            load_client_credentials(folder.path() / c.certificateFile, folder.path() / c.keyFile, "", kept);
        EXPECT_EQ(result.status, c.expected) << c.name << ": " << result.error;
        EXPECT_FALSE(result.error.empty()) << c.name;
        // The error text must not contain the PEM label, so the key file's content never shows up
        // in a message.
        EXPECT_EQ(result.error.find("PRIVATE KEY"), std::string::npos) << c.name;
        EXPECT_FALSE(kept.is_complete()) << c.name;
    }
}

TEST(ClientCredentials, EncryptedKeyNeedsItsPasswordWhichNeverShowsInTheError)
{
    const UaPkiPrivateKey& key = test_key(2048);
    const std::string password = "pw-7f3a-only-in-this-test";
    BIO* bio = BIO_new(BIO_s_mem());
    // Writes the key as PEM encrypted with AES-256-CBC under the password, into a memory buffer.
    ASSERT_EQ(PEM_write_bio_PrivateKey(bio, key.evp(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                       const_cast<char*>(password.c_str())),
              1);
    char* data = nullptr;
    // data points into the buffer, so the bytes are copied before BIO_free releases it.
    const long length = BIO_get_mem_data(bio, &data);
    const Bytes pem(data, data + length);
    BIO_free(bio);
    const Bytes certificate = certificate_for(key, "client").to_der();

    ClientCredentials credentials;
    EXPECT_EQ(set_client_credentials(certificate, pem, password, credentials).status, OpcUa_Good);
    EXPECT_TRUE(credentials.is_complete());
    // Both the empty and the wrong password fail, and the error never contains "pw-", the prefix
    // of the real password and the wrong one alike.
    for (const std::string& wrong : {std::string(), std::string("pw-wrong-one")}) {
        ClientCredentials none;
        const CredentialsResult result = set_client_credentials(certificate, pem, wrong, none);
        EXPECT_EQ(result.status, OpcUa_BadCertificateInvalid);
        EXPECT_EQ(result.error.find("pw-"), std::string::npos) << result.error;
        EXPECT_FALSE(none.is_complete());
    }
}

} // namespace session_security_test
