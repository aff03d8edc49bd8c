// RSA signatures and encryption under each policy's algorithms: signatures made by the openssl
// command line verify here, our own round-trip, and what we encrypt the openssl command line
// decrypts (when it is installed).
#include "SecurityTestSupport.h"

#include "uaclient/security/AsymmetricCrypto.h"

#include <gtest/gtest.h>

#include <fstream>
#include <openssl/pem.h>

namespace asymmetric_crypto_test {

using namespace SecurityTest;
using namespace UaStack;

struct SignatureVectors {
    Bytes message;
    std::map<std::string, Bytes> signatures;
    UaPkiPublicKey publicKey;
};

SignatureVectors load_vectors()
{
    SignatureVectors vectors;
    std::ifstream in(test_data("rsa-signatures.txt"));
    std::string line;
    std::string pem;
    bool inKey = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line == "public-key") {
            inKey = true;
            continue;
        }
        if (inKey) {
            pem += line + "\n";
            continue;
        }
        const auto space = line.find(' ');
        const std::string name = line.substr(0, space);
        const Bytes value = from_hex(line.substr(space + 1));
        if (name == "message") {
            vectors.message = value;
        } else {
            vectors.signatures[name] = value;
        }
    }
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    vectors.publicKey = UaPkiPublicKey(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return vectors;
}

TEST(AsymmetricCrypto, VerifiesSignaturesOfTheOpensslCommandLine)
{
    const SignatureVectors vectors = load_vectors();
    ASSERT_FALSE(vectors.publicKey.is_null()) << "test data missing: " << test_data("rsa-signatures.txt");
    const struct {
        const char* name;
        AsymmetricSignatureAlgorithm algorithm;
    } cases[] = {
        {"rsa-pkcs1-sha256", AsymmetricSignatureAlgorithm::RsaPkcs1Sha256},
        {"rsa-pkcs1-sha1", AsymmetricSignatureAlgorithm::RsaPkcs1Sha1},
        {"rsa-pss-sha256", AsymmetricSignatureAlgorithm::RsaPssSha256},
    };
    for (const auto& c : cases) {
        const Bytes& signature = vectors.signatures.at(c.name);
        EXPECT_EQ(asymmetric_verify(c.algorithm, vectors.publicKey.evp(), vectors.message, signature), OpcUa_Good)
            << c.name;
        Bytes otherMessage = vectors.message;
        otherMessage[0] ^= 0x20;
        EXPECT_EQ(asymmetric_verify(c.algorithm, vectors.publicKey.evp(), otherMessage, signature),
                  OpcUa_BadSecurityChecksFailed)
            << c.name;
    }
    // A signature is valid only under its own algorithm.
    EXPECT_EQ(asymmetric_verify(AsymmetricSignatureAlgorithm::RsaPkcs1Sha1, vectors.publicKey.evp(), vectors.message,
                                vectors.signatures.at("rsa-pkcs1-sha256")),
              OpcUa_BadSecurityChecksFailed);
}

TEST(AsymmetricCrypto, SignAndVerifyRoundTripForEachAlgorithm)
{
    const UaPkiPrivateKey& key = test_key(2048);
    const UaPkiPrivateKey& otherKey = test_key(2048, 1);
    const Bytes data = as_bytes("header, sequence header, body and padding");
    for (const auto algorithm :
         {AsymmetricSignatureAlgorithm::RsaPkcs1Sha1, AsymmetricSignatureAlgorithm::RsaPkcs1Sha256,
          AsymmetricSignatureAlgorithm::RsaPssSha256}) {
        const auto label = static_cast<int>(algorithm);
        Bytes signature;
        ASSERT_EQ(asymmetric_sign(algorithm, key, data, signature), OpcUa_Good) << label;
        EXPECT_EQ(signature.size(), 256u) << label;
        EXPECT_EQ(asymmetric_verify(algorithm, key.public_key().evp(), data, signature), OpcUa_Good) << label;
        EXPECT_EQ(asymmetric_verify(algorithm, otherKey.public_key().evp(), data, signature),
                  OpcUa_BadSecurityChecksFailed)
            << label;
        signature[100] ^= 1;
        EXPECT_EQ(asymmetric_verify(algorithm, key.public_key().evp(), data, signature), OpcUa_BadSecurityChecksFailed)
            << label;
    }
    Bytes signature;
    EXPECT_EQ(asymmetric_sign(AsymmetricSignatureAlgorithm::RsaPkcs1Sha256, UaPkiPrivateKey(), data, signature),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(asymmetric_sign(AsymmetricSignatureAlgorithm::None, key, data, signature),
              OpcUa_BadSecurityPolicyRejected);
}

TEST(AsymmetricCrypto, BlockSizesFollowKeyLengthAndPadding)
{
    const struct {
        int bits;
        AsymmetricEncryptionAlgorithm algorithm;
        std::size_t plainBlock;
    } cases[] = {
        {2048, AsymmetricEncryptionAlgorithm::RsaPkcs1, 245},
        {2048, AsymmetricEncryptionAlgorithm::RsaOaepSha1, 214},
        {2048, AsymmetricEncryptionAlgorithm::RsaOaepSha256, 190},
        {4096, AsymmetricEncryptionAlgorithm::RsaPkcs1, 501},
        {4096, AsymmetricEncryptionAlgorithm::RsaOaepSha1, 470},
        {4096, AsymmetricEncryptionAlgorithm::RsaOaepSha256, 446},
    };
    for (const auto& c : cases) {
        const UaPkiPublicKey publicKey = test_key(c.bits).public_key();
        EVP_PKEY* key = publicKey.evp();
        EXPECT_EQ(rsa_block_size(key), static_cast<std::size_t>(c.bits / 8)) << c.bits;
        EXPECT_EQ(plain_text_block_size(c.algorithm, key), c.plainBlock)
            << c.bits << " " << static_cast<int>(c.algorithm);
        EXPECT_EQ(asymmetric_encrypted_size(c.algorithm, key, c.plainBlock + 1), 2u * (c.bits / 8));
    }
    EXPECT_EQ(plain_text_block_size(AsymmetricEncryptionAlgorithm::RsaOaepSha1, nullptr), 0u);
}

TEST(AsymmetricCrypto, EncryptDecryptRoundTripOverSeveralBlocks)
{
    const UaPkiPrivateKey& key = test_key(2048);
    Bytes plain(500);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<std::uint8_t>(i * 7);
    }
    for (const auto algorithm : {AsymmetricEncryptionAlgorithm::RsaPkcs1, AsymmetricEncryptionAlgorithm::RsaOaepSha1,
                                 AsymmetricEncryptionAlgorithm::RsaOaepSha256}) {
        const auto label = static_cast<int>(algorithm);
        Bytes cipher = {0xAA};
        ASSERT_EQ(asymmetric_encrypt(algorithm, key.public_key().evp(), plain, cipher), OpcUa_Good) << label;
        EXPECT_EQ(cipher.size(), 1 + asymmetric_encrypted_size(algorithm, key.evp(), plain.size())) << "appended";
        const std::span<const std::uint8_t> blocks = std::span<const std::uint8_t>(cipher).subspan(1);
        SecretBytes decrypted;
        ASSERT_EQ(asymmetric_decrypt(algorithm, key, blocks, decrypted), OpcUa_Good) << label;
        EXPECT_EQ(Bytes(decrypted.data(), decrypted.data() + decrypted.size()), plain) << label;

        EXPECT_EQ(asymmetric_decrypt(algorithm, key, blocks.subspan(0, blocks.size() - 1), decrypted),
                  OpcUa_BadSecurityChecksFailed)
            << label << " partial block";
        Bytes tampered(blocks.begin(), blocks.end());
        tampered[3] ^= 0x40;
        EXPECT_EQ(asymmetric_decrypt(algorithm, key, tampered, decrypted), OpcUa_BadSecurityChecksFailed) << label;
        EXPECT_EQ(asymmetric_decrypt(algorithm, test_key(2048, 1), blocks, decrypted), OpcUa_BadSecurityChecksFailed)
            << label << " other key";
    }
}

TEST(AsymmetricCrypto, OpensslCommandLineAgreesWithOaepSha256AndPss)
{
    if (!openssl_cli_available()) {
        GTEST_SKIP() << "no openssl command line";
    }
    TempFolder folder;
    const UaPkiPrivateKey& key = test_key(2048);
    ASSERT_EQ(key.to_pem_file(folder.path() / "key.pem").status, OpcUa_Good);
    const Bytes plain = as_bytes("a password and a server nonce");
    Bytes cipher;
    ASSERT_EQ(asymmetric_encrypt(AsymmetricEncryptionAlgorithm::RsaOaepSha256, key.public_key().evp(), plain, cipher),
              OpcUa_Good);
    write_bytes(folder.path() / "cipher", cipher);
    std::string output;
    ASSERT_EQ(run_openssl("pkeyutl -decrypt -inkey " + (folder.path() / "key.pem").string() +
                              " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256"
                              " -in " +
                              (folder.path() / "cipher").string(),
                          output),
              0);
    EXPECT_EQ(output, "a password and a server nonce");

    Bytes signature;
    ASSERT_EQ(asymmetric_sign(AsymmetricSignatureAlgorithm::RsaPssSha256, key, plain, signature), OpcUa_Good);
    write_bytes(folder.path() / "message", plain);
    write_bytes(folder.path() / "signature", signature);
    EXPECT_EQ(run_openssl("dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -prverify " +
                              (folder.path() / "key.pem").string() + " -signature " +
                              (folder.path() / "signature").string() + " " + (folder.path() / "message").string(),
                          output),
              0)
        << output;
}

} // namespace asymmetric_crypto_test
