// HMAC, AES-CBC and the key derivation against published vectors (RFC 2202, RFC 4231,
// NIST SP 800-38A) and against the openssl command line's TLS1-PRF (which is P_SHA1 / P_SHA256
// for these digests), computed once while the tests were written.
#include "SecurityTestSupport.h"

#include "uaclient/security/KeyDerivation.h"
#include "uaclient/security/SymmetricCrypto.h"

#include <gtest/gtest.h>

namespace symmetric_crypto_test {

using namespace SecurityTest;
using namespace UaStack;

// For each digest, the signature made with the RFC case 2 key and message must match the published
// tag. Verify must then accept that tag. It must reject the same tag with one bit flipped and the
// tag one byte short. Sign must refuse an output buffer one byte short.
TEST(SymmetricCrypto, HmacMatchesPublishedVectors)
{
    const Bytes data = as_bytes("what do ya want for nothing?");
    const Bytes key = as_bytes("Jefe");
    const struct {
        const char* name;
        SymmetricSignatureAlgorithm algorithm;
        const char* expected;
    } cases[] = {
        {"RFC 2202 HMAC-SHA1 case 2", SymmetricSignatureAlgorithm::HmacSha1,
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"RFC 4231 HMAC-SHA256 case 2", SymmetricSignatureAlgorithm::HmacSha256,
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    };
    for (const auto& c : cases) {
        // The buffer is sized by hmac_size. The expected hex has 40 and 64 digits, so this must be
        // 20 bytes for SHA-1 and 32 for SHA-256.
        Bytes signature(hmac_size(c.algorithm));
        ASSERT_EQ(hmac_sign(c.algorithm, key, data, signature), OpcUa_Good) << c.name;
        EXPECT_EQ(to_hex(signature), c.expected) << c.name;
        EXPECT_EQ(hmac_verify(c.algorithm, key, data, signature), OpcUa_Good) << c.name;
        // Flipping the lowest bit of the last byte keeps the length, so only the comparison of the
        // tag bytes can make verify fail.
        signature.back() ^= 1;
        EXPECT_EQ(hmac_verify(c.algorithm, key, data, signature), OpcUa_BadSecurityChecksFailed) << c.name;
        // The tag is now 19 or 32 minus one bytes. Verify must fail on the length alone, and sign
        // must return BadInvalidArgument rather than write a cut-off tag into the smaller buffer.
        signature.pop_back();
        EXPECT_EQ(hmac_verify(c.algorithm, key, data, signature), OpcUa_BadSecurityChecksFailed) << c.name << " short";
        EXPECT_EQ(hmac_sign(c.algorithm, key, data, signature), OpcUa_BadInvalidArgument) << c.name << " short out";
    }
}

// Uses the SP 800-38A CBC examples: one 16-byte block under AES-128 and two blocks under AES-256,
// each encrypted and then decrypted back in place.
TEST(SymmetricCrypto, AesCbcMatchesNistVectorsAndRoundTrips)
{
    // This is the IV shared by both vectors, one AES block of 16 bytes.
    const Bytes iv = from_hex("000102030405060708090a0b0c0d0e0f");
    const struct {
        const char* name;
        SymmetricEncryptionAlgorithm algorithm;
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"F.2.1 AES-128", SymmetricEncryptionAlgorithm::Aes128Cbc, "2b7e151628aed2a6abf7158809cf4f3c",
         "6bc1bee22e409f96e93d7e117393172a", "7649abac8119b246cee98e9b12e9197d"},
        {"F.2.5 AES-256", SymmetricEncryptionAlgorithm::Aes256Cbc,
         "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
    };
    for (const auto& c : cases) {
        const Bytes key = from_hex(c.key);
        Bytes data = from_hex(c.plain);
        // Both calls work in place on data. The plaintexts are whole blocks and the expected
        // ciphertexts have the same length, so neither call pads.
        ASSERT_EQ(aes_cbc_encrypt(c.algorithm, key, iv, data), OpcUa_Good) << c.name;
        EXPECT_EQ(to_hex(data), c.cipher) << c.name;
        ASSERT_EQ(aes_cbc_decrypt(c.algorithm, key, iv, data), OpcUa_Good) << c.name;
        EXPECT_EQ(to_hex(data), c.plain) << c.name;
    }
}

// Each call has exactly one wrong argument: a 17-byte payload that is not a multiple of 16, a
// 16-byte key for AES-256, an 8-byte IV, or the None algorithm.
TEST(SymmetricCrypto, AesCbcRefusesWrongSizes)
{
    const Bytes key16(16, 1);
    const Bytes key32(32, 1);
    const Bytes iv(16, 2);
    Bytes block(16, 3);
    Bytes partial(17, 3);
    EXPECT_EQ(aes_cbc_encrypt(SymmetricEncryptionAlgorithm::Aes128Cbc, key16, iv, partial), OpcUa_BadInvalidArgument);
    EXPECT_EQ(aes_cbc_encrypt(SymmetricEncryptionAlgorithm::Aes256Cbc, key16, iv, block), OpcUa_BadInvalidArgument);
    EXPECT_EQ(aes_cbc_decrypt(SymmetricEncryptionAlgorithm::Aes256Cbc, key32, Bytes(8, 0), block),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(aes_cbc_encrypt(SymmetricEncryptionAlgorithm::None, key32, iv, block), OpcUa_BadInvalidArgument);
    // partial still holds its seventeen 3s, so the size check rejects the call before any byte is
    // encrypted.
    EXPECT_EQ(partial, Bytes(17, 3)) << "a refused call leaves the data alone";
}

TEST(KeyDerivation, PHashMatchesTlsPrfVectors)
{
    const Bytes secret = from_hex("9b63232436de25e783fae7d5b7c17e88");
    const Bytes seed = from_hex("a0ba9f936cda311827a6f796ffd5198c");
    // labelled is the 10 label bytes followed by the 16 seed bytes, 26 in all. The TLS PRF puts
    // the label in front of the seed, so only the published vector needs it. The openssl runs
    // passed the bare seed.
    Bytes labelled = as_bytes("test label");
    labelled.insert(labelled.end(), seed.begin(), seed.end());
    const struct {
        const char* name;
        KeyDerivationAlgorithm algorithm;
        Bytes seed;
        const char* expected;
    } cases[] = {
        // The TLS 1.2 PRF test vector (SHA-256, label "test label").
        {"published TLS 1.2 vector", KeyDerivationAlgorithm::PSha256, labelled,
         "e3f229ba727be17b8d122620557cd453c2aab21d07c3d495329b52d4e61edb5a6b301791e90d35c9c9a46b4e14baf9af0fa022f7"
         "077def17abfd3797c0564bab4fbc91666e9def9b97fce34f796789baa48082d122ee42c5a72e5a5110fff70187347b66"},
        {"P_SHA256, openssl kdf", KeyDerivationAlgorithm::PSha256, seed,
         "339e306b064d5458da9ae38b6e7b1a73a2129b843446c57556dcb7b42b22c7d1a752c95782a2312953c0ae09b4231fbed6402e9d"
         "a5f056a9d3e50870181e03ad91853f212837e1e0de98bde2ed49daebb7fe693ba7c03e61f2fee4507930d061d1f0b1cc"},
        {"P_SHA1, openssl kdf", KeyDerivationAlgorithm::PSha1, seed,
         "8975100bfa8016e99f4e39c26e48ab61593df7a2786db31074880a5d25ff87d74bfc409a86556fc114d3c3cafa0e5ca7f04488ef"
         "20fc2c712e0600bdb5298f215d10508dc93f90ca3104b1258f6e8929"},
    };
    for (const auto& c : cases) {
        const std::string expected = c.expected;
        // The output length comes from the expected hex. 200 digits ask for 100 bytes in each
        // SHA-256 case, and 160 digits ask for 80 bytes for SHA-1.
        Bytes out(expected.size() / 2);
        ASSERT_EQ(p_hash(c.algorithm, secret, c.seed, out), OpcUa_Good) << c.name;
        EXPECT_EQ(to_hex(out), expected) << c.name;
        // A shorter request is a prefix of the same stream.
        Bytes prefix(21);
        // 21 bytes is one SHA-1 block plus 1 byte, or part of the first SHA-256 block. In both
        // cases the last block is cut partway, and the result must still match the first 42 hex
        // digits of the long run.
        ASSERT_EQ(p_hash(c.algorithm, secret, c.seed, prefix), OpcUa_Good) << c.name;
        EXPECT_EQ(to_hex(prefix), expected.substr(0, 42)) << c.name;
    }
}

// The nonces are 0..31 for the client and 0x80..0x9f for the server. Each side's expected stream
// is one P_hash output, read as signing key, then encrypting key, then IV. For Basic256Sha256 that
// is 32+32+16 = 80 bytes, or 160 hex digits. For Basic256 it is 24+32+16 = 72 bytes, or 144
// digits.
TEST(KeyDerivation, ChannelKeysSplitTheStreamOfEachSide)
{
    Bytes clientNonce(32);
    Bytes serverNonce(32);
    for (std::size_t i = 0; i < 32; ++i) {
        clientNonce[i] = static_cast<std::uint8_t>(i);
        serverNonce[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    // openssl kdf TLS1-PRF: secret = server nonce, seed = client nonce for the client's keys.
    const struct {
        const char* name;
        std::string_view policyUri;
        const char* clientStream;
        const char* serverStream;
    } cases[] = {
        {"Basic256Sha256", kPolicyUriBasic256Sha256,
         "2af527aa718110faf5eb0d676e2a0985495125fd62e6ad63b129793f8f6f43161b4b5e8d4e842728e1f9a047e998615c9bd646d6"
         "20ab90a6cf46eea29d6c9842c3c4f8750b47e94eac19e52a5439dd1e",
         "a32cfbeae0a5afe142dadbecb94195a2685c99541cf5b71e9efd592a4b3648ffe7689712d1babf38c6352b86e5c0881a52af7b41"
         "8d551caa289df8cf84278e708081af129e631f1a8c56f073c2d50ce8"},
        {"Basic256 (P_SHA1, 24-byte signing key)", kPolicyUriBasic256,
         "fe820eb991249c252cc689a45fee8eeff8bd830279d51dd19bc615e4abe19abbb2d51cc79bbd62a13e2e36a6cfe883f93aa4450d"
         "8b9b1a18649011be218d452407220b7ebd11f271",
         nullptr},
    };
    for (const auto& c : cases) {
        const SecurityPolicy* policy = find_security_policy(c.policyUri);
        ASSERT_NE(policy, nullptr) << c.name;
        ChannelKeys keys;
        ASSERT_EQ(derive_channel_keys(*policy, clientNonce, serverNonce, keys), OpcUa_Good) << c.name;
        // Joining the hex of the three keys in derivation order only equals the stream if each key
        // is the next slice, with no bytes skipped or reordered.
        const auto joined = [](const SymmetricKeys& side) {
            return to_hex(side.signingKey.view()) + to_hex(side.encryptingKey.view()) +
                   to_hex(side.initializationVector.view());
        };
        EXPECT_EQ(keys.clientKeys.signingKey.size(), policy->signingKeyLength) << c.name;
        EXPECT_EQ(keys.clientKeys.encryptingKey.size(), policy->encryptingKeyLength) << c.name;
        // The IV is one AES block of 16 bytes under both policies.
        EXPECT_EQ(keys.clientKeys.initializationVector.size(), 16u) << c.name;
        EXPECT_EQ(joined(keys.clientKeys), c.clientStream) << c.name;
        // A null serverStream skips the server side. Only Basic256Sha256 checks it.
        if (c.serverStream != nullptr) {
            EXPECT_EQ(joined(keys.serverKeys), c.serverStream) << c.name;
        }
    }
}

TEST(KeyDerivation, RefusesShortNoncesAndTheNonePolicy)
{
    const SecurityPolicy& policy = *find_security_policy(kPolicyUriAes256Sha256RsaPss);
    const Bytes good(32, 7);
    const Bytes shortNonce(31, 7);
    // The same keys object goes through all three refused calls, so its still-empty client signing
    // key afterwards shows none of them wrote partial keys.
    ChannelKeys keys;
    // This policy wants 32-byte nonces: 31 bytes from the client, or an empty server nonce, gives
    // BadNonceInvalid.
    EXPECT_EQ(derive_channel_keys(policy, shortNonce, good, keys), OpcUa_BadNonceInvalid);
    EXPECT_EQ(derive_channel_keys(policy, good, Bytes(), keys), OpcUa_BadNonceInvalid);
    EXPECT_EQ(derive_channel_keys(*find_security_policy(kPolicyUriNone), good, good, keys),
              OpcUa_BadSecurityPolicyRejected);
    EXPECT_TRUE(keys.clientKeys.signingKey.empty()) << "nothing derived on failure";

    SecretBytes first;
    SecretBytes second;
    // make_nonce fills 32 bytes for this policy. Two calls that differ show each call draws fresh
    // random bytes rather than a fixed value.
    ASSERT_EQ(make_nonce(policy, first), OpcUa_Good);
    ASSERT_EQ(make_nonce(policy, second), OpcUa_Good);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(to_hex(first.view()), to_hex(second.view()));
}

TEST(SecurityPolicies, LookupIsExactAndTheTableFollowsThePolicyProfiles)
{
    // The lowercase URI and the empty string both give nullptr, while the exact None constant is
    // found.
    EXPECT_EQ(find_security_policy("http://opcfoundation.org/UA/SecurityPolicy#basic256sha256"), nullptr);
    EXPECT_EQ(find_security_policy(""), nullptr);
    ASSERT_NE(find_security_policy(kPolicyUriNone), nullptr);
    EXPECT_TRUE(find_security_policy(kPolicyUriNone)->is_none());
    // Derived key lengths and key ranges are the values every peer must agree on.
    const struct {
        std::string_view uri;
        // Key and signature lengths are in bytes, and the asymmetric key limits are in bits.
        std::size_t signingKey, encryptingKey, signature, minBits, maxBits;
    } cases[] = {
        {kPolicyUriBasic128Rsa15, 16, 16, 20, 1024, 2048},      {kPolicyUriBasic256, 24, 32, 20, 1024, 2048},
        {kPolicyUriBasic256Sha256, 32, 32, 32, 2048, 4096},     {kPolicyUriAes128Sha256RsaOaep, 32, 16, 32, 2048, 4096},
        {kPolicyUriAes256Sha256RsaPss, 32, 32, 32, 2048, 4096},
    };
    for (const auto& c : cases) {
        const SecurityPolicy* policy = find_security_policy(c.uri);
        ASSERT_NE(policy, nullptr) << c.uri;
        EXPECT_EQ(policy->signingKeyLength, c.signingKey) << c.uri;
        EXPECT_EQ(policy->encryptingKeyLength, c.encryptingKey) << c.uri;
        EXPECT_EQ(policy->symmetricSignatureLength, c.signature) << c.uri;
        // The stored signature length must agree with hmac_size of the policy's HMAC algorithm.
        // The table therefore cannot pair a 20-byte length with a 32-byte HMAC.
        EXPECT_EQ(hmac_size(policy->symmetricSignature), c.signature) << c.uri;
        EXPECT_EQ(policy->minAsymmetricKeyBits, c.minBits) << c.uri;
        EXPECT_EQ(policy->maxAsymmetricKeyBits, c.maxBits) << c.uri;
    }
}

} // namespace symmetric_crypto_test
