// RSA operations through EVP_PKEY contexts; one context per call, so keys can be shared across
// threads.
#include "uaclient/security/AsymmetricCrypto.h"

#include "uaclient/security/OpenSslHandles.h"

#include <openssl/rsa.h>

namespace UaStack {
namespace {

std::size_t padding_overhead(AsymmetricEncryptionAlgorithm algorithm)
{
    switch (algorithm) {
    case AsymmetricEncryptionAlgorithm::RsaPkcs1: return 11;
    // OAEP overhead is twice the hash length plus 2: 42 for SHA-1's 20-byte digest, 66 for
    // SHA-256's 32.
    case AsymmetricEncryptionAlgorithm::RsaOaepSha1: return 2 * 20 + 2;
    case AsymmetricEncryptionAlgorithm::RsaOaepSha256: return 2 * 32 + 2;
    case AsymmetricEncryptionAlgorithm::None: break;
    }
    // None gives 0, which plain_text_block_size reports as no usable block.
    return 0;
}

bool is_rsa(EVP_PKEY* key) { return key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA; }

const EVP_MD* signature_digest(AsymmetricSignatureAlgorithm algorithm)
{
    // Every signature algorithm other than RsaPkcs1Sha1, PSS included, hashes with SHA-256. None
    // does not get here, because sign and verify reject it first.
    return algorithm == AsymmetricSignatureAlgorithm::RsaPkcs1Sha1 ? EVP_sha1() : EVP_sha256();
}

// Sets padding (and for PSS the salt length: the digest length, as Part 7 asks for
// RSA-PSS-SHA2-256) on a signing or verifying context.
bool configure_signature(EVP_PKEY_CTX* context, AsymmetricSignatureAlgorithm algorithm)
{
    if (algorithm == AsymmetricSignatureAlgorithm::RsaPssSha256) {
        return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) > 0 &&
               EVP_PKEY_CTX_set_rsa_pss_saltlen(context, RSA_PSS_SALTLEN_DIGEST) > 0 &&
               EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha256()) > 0;
    }
    return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) > 0;
}

bool configure_encryption(EVP_PKEY_CTX* context, AsymmetricEncryptionAlgorithm algorithm)
{
    switch (algorithm) {
    case AsymmetricEncryptionAlgorithm::RsaPkcs1: return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) > 0;
    case AsymmetricEncryptionAlgorithm::RsaOaepSha1:
        return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) > 0 &&
               EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha1()) > 0 &&
               EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha1()) > 0;
    case AsymmetricEncryptionAlgorithm::RsaOaepSha256:
        return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) > 0 &&
               EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha256()) > 0 &&
               EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha256()) > 0;
    case AsymmetricEncryptionAlgorithm::None: break;
    }
    return false;
}

} // namespace

std::size_t rsa_block_size(EVP_PKEY* key) { return is_rsa(key) ? static_cast<std::size_t>(EVP_PKEY_get_size(key)) : 0; }

std::size_t plain_text_block_size(AsymmetricEncryptionAlgorithm algorithm, EVP_PKEY* key)
{
    const std::size_t block = rsa_block_size(key);
    const std::size_t overhead = padding_overhead(algorithm);
    // Example: a 2048-bit key has 256-byte blocks, so OAEP SHA-256 leaves 256 - 66 = 190 plain
    // bytes. A key no larger than the overhead, or None, gives 0.
    return overhead == 0 || block <= overhead ? 0 : block - overhead;
}

std::size_t asymmetric_encrypted_size(AsymmetricEncryptionAlgorithm algorithm, EVP_PKEY* key, std::size_t plainSize)
{
    const std::size_t plainBlock = plain_text_block_size(algorithm, key);
    if (plainBlock == 0) {
        return 0;
    }
    // Rounds up to whole plain blocks. With a 256-byte key and 190 bytes per block, 500 bytes need
    // 3 blocks, or 768 cipher bytes; 0 plain bytes give 0.
    return (plainSize + plainBlock - 1) / plainBlock * rsa_block_size(key);
}

UaStatusCode asymmetric_sign(AsymmetricSignatureAlgorithm algorithm, const UaPkiPrivateKey& key,
                             std::span<const std::uint8_t> data, std::vector<std::uint8_t>& signature)
{
    if (algorithm == AsymmetricSignatureAlgorithm::None) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    if (!is_rsa(key.evp())) {
        return OpcUa_BadInvalidArgument;
    }
    EvpMdCtxPtr digest(EVP_MD_CTX_new());
    EVP_PKEY_CTX* context = nullptr; // owned by `digest`
    // The buffer starts at the modulus length, which is the size of an RSA signature.
    // EVP_DigestSign sets length to the bytes it wrote, and the vector is trimmed to that.
    std::size_t length = rsa_block_size(key.evp());
    std::vector<std::uint8_t> result(length);
    if (!digest || EVP_DigestSignInit(digest.get(), &context, signature_digest(algorithm), nullptr, key.evp()) != 1 ||
        !configure_signature(context, algorithm) ||
        EVP_DigestSign(digest.get(), result.data(), &length, data.data(), data.size()) != 1) {
        // Clears the OpenSSL error queue so that no stale entry is left for a later call that
        // reads it.
        clear_openssl_errors();
        return OpcUa_BadSecurityChecksFailed;
    }
    result.resize(length);
    // signature is replaced only on success.
    signature = std::move(result);
    return OpcUa_Good;
}

UaStatusCode asymmetric_verify(AsymmetricSignatureAlgorithm algorithm, EVP_PKEY* publicKey,
                               std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature)
{
    if (algorithm == AsymmetricSignatureAlgorithm::None) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    if (!is_rsa(publicKey)) {
        return OpcUa_BadInvalidArgument;
    }
    // A signature of the wrong length is refused before any OpenSSL call.
    if (signature.size() != rsa_block_size(publicKey)) {
        return OpcUa_BadSecurityChecksFailed;
    }
    EvpMdCtxPtr digest(EVP_MD_CTX_new());
    EVP_PKEY_CTX* context = nullptr;
    const bool valid =
        digest && EVP_DigestVerifyInit(digest.get(), &context, signature_digest(algorithm), nullptr, publicKey) == 1 &&
        configure_signature(context, algorithm) &&
        EVP_DigestVerify(digest.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
    // Cleared whether or not verification succeeded.
    clear_openssl_errors();
    return valid ? OpcUa_Good : OpcUa_BadSecurityChecksFailed;
}

UaStatusCode asymmetric_encrypt(AsymmetricEncryptionAlgorithm algorithm, EVP_PKEY* publicKey,
                                std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& cipher)
{
    if (algorithm == AsymmetricEncryptionAlgorithm::None) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    const std::size_t plainBlock = plain_text_block_size(algorithm, publicKey);
    const std::size_t cipherBlock = rsa_block_size(publicKey);
    // Also catches a null or non-RSA key, for which rsa_block_size is 0.
    if (plainBlock == 0) {
        return OpcUa_BadInvalidArgument;
    }
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(publicKey, nullptr));
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 || !configure_encryption(context.get(), algorithm)) {
        clear_openssl_errors();
        return OpcUa_BadSecurityChecksFailed;
    }
    const std::size_t start = cipher.size();
    // Existing bytes in cipher stay. The buffer grows up front by whole cipher blocks so that each
    // block is written in place.
    cipher.resize(start + asymmetric_encrypted_size(algorithm, publicKey, plain.size()));
    std::size_t written = start;
    for (std::size_t offset = 0; offset < plain.size(); offset += plainBlock) {
        // The last block may be short: 500 bytes at 190 per block go out as 190, 190 and 120.
        const std::size_t length = std::min(plainBlock, plain.size() - offset);
        std::size_t outLength = cipherBlock;
        if (EVP_PKEY_encrypt(context.get(), cipher.data() + written, &outLength, plain.data() + offset, length) <= 0 ||
            outLength != cipherBlock) {
            clear_openssl_errors();
            // On failure cipher is cut back to its size on entry, which drops the partial output.
            cipher.resize(start);
            return OpcUa_BadSecurityChecksFailed;
        }
        written += cipherBlock;
    }
    return OpcUa_Good;
}

UaStatusCode asymmetric_decrypt(AsymmetricEncryptionAlgorithm algorithm, const UaPkiPrivateKey& key,
                                std::span<const std::uint8_t> cipher, SecretBytes& plain)
{
    if (algorithm == AsymmetricEncryptionAlgorithm::None) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    const std::size_t cipherBlock = rsa_block_size(key.evp());
    // This also guards the modulo below, because a null or non-RSA key has block size 0.
    if (plain_text_block_size(algorithm, key.evp()) == 0) {
        return OpcUa_BadInvalidArgument;
    }
    if (cipher.empty() || cipher.size() % cipherBlock != 0) {
        return OpcUa_BadSecurityChecksFailed;
    }
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(key.evp(), nullptr));
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 || !configure_encryption(context.get(), algorithm)) {
        clear_openssl_errors();
        return OpcUa_BadSecurityChecksFailed;
    }
    // Every block decrypts to at most one block's bytes; the exact total is known at the end.
    SecretBytes result(cipher.size());
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < cipher.size(); offset += cipherBlock) {
        std::size_t outLength = cipherBlock;
        if (EVP_PKEY_decrypt(context.get(), result.data() + written, &outLength, cipher.data() + offset, cipherBlock) <=
            0) {
            clear_openssl_errors();
            // plain is left unchanged on any failure.
            return OpcUa_BadSecurityChecksFailed;
        }
        // Each block adds only the bytes it recovered, so the output stays packed; the resize
        // below trims the unused tail.
        written += outLength;
    }
    result.resize(written);
    plain = std::move(result);
    return OpcUa_Good;
}

} // namespace UaStack
