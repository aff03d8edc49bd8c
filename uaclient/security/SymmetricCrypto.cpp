// HMAC and AES-CBC with OpenSSL 3. Algorithm objects are fetched once per process (fetching is
// the costly part of a call); contexts are made per call, so keys can be used from any thread.
#include "uaclient/security/SymmetricCrypto.h"

#include "uaclient/security/OpenSslHandles.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>

namespace UaStack {
namespace {

constexpr std::size_t kAesBlockSize = 16;

// Function-local static: fetched on the first call only and never freed. If the fetch fails it
// stays null, and every later HMAC call fails.
EVP_MAC* hmac_algorithm()
{
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

const char* digest_name(SymmetricSignatureAlgorithm algorithm)
{
    // Any value other than HmacSha1 maps to SHA256. None never gets here because hmac_sign and
    // hmac_verify reject it first.
    return algorithm == SymmetricSignatureAlgorithm::HmacSha1 ? "SHA1" : "SHA256";
}

EVP_CIPHER* cipher_for(SymmetricEncryptionAlgorithm algorithm)
{
    // Both ciphers are fetched on the first call, whichever one is asked for. A failed fetch
    // leaves that static null, which aes_cbc reports as an invalid argument.
    static EVP_CIPHER* const aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    static EVP_CIPHER* const aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    switch (algorithm) {
    case SymmetricEncryptionAlgorithm::Aes128Cbc: return aes128;
    case SymmetricEncryptionAlgorithm::Aes256Cbc: return aes256;
    case SymmetricEncryptionAlgorithm::None: break;
    }
    return nullptr;
}

std::size_t aes_key_size(SymmetricEncryptionAlgorithm algorithm)
{
    // Returns 32 for None as well, but aes_cbc has already rejected None because cipher_for
    // returned null.
    return algorithm == SymmetricEncryptionAlgorithm::Aes128Cbc ? 16 : 32;
}

bool compute_hmac(SymmetricSignatureAlgorithm algorithm, std::span<const std::uint8_t> key,
                  std::span<const std::uint8_t> data, std::uint8_t* out)
{
    EVP_MAC* mac = hmac_algorithm();
    if (mac == nullptr) {
        return false;
    }
    EvpMacCtxPtr context(EVP_MAC_CTX_new(mac));
    // The digest name travels as an EVP_MAC_init parameter. OSSL_PARAM takes a non-const char
    // pointer, hence the const_cast.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest_name(algorithm)), 0),
        OSSL_PARAM_construct_end(),
    };
    std::size_t length = 0;
    // The steps run in order and stop at the first failure. The final length must equal the digest
    // size, for example 20 bytes for HmacSha1, or the call counts as failed.
    const bool done = context && EVP_MAC_init(context.get(), key.data(), key.size(), params) == 1 &&
                      EVP_MAC_update(context.get(), data.data(), data.size()) == 1 &&
                      EVP_MAC_final(context.get(), out, &length, hmac_size(algorithm)) == 1 &&
                      length == hmac_size(algorithm);
    if (!done) {
        // Failed OpenSSL calls leave entries on the thread's error queue; clearing them keeps
        // later calls from seeing stale errors.
        clear_openssl_errors();
    }
    return done;
}

UaStatusCode aes_cbc(SymmetricEncryptionAlgorithm algorithm, std::span<const std::uint8_t> key,
                     std::span<const std::uint8_t> iv, std::span<std::uint8_t> data, int encrypt)
{
    EVP_CIPHER* cipher = cipher_for(algorithm);
    // Checked before OpenSSL is touched. For Aes256Cbc, a 32-byte key, a 16-byte IV and 48 bytes
    // of data pass, while 50 bytes fail the block-multiple test. The INT32_MAX bound is there
    // because EVP_CipherUpdate takes an int length.
    if (cipher == nullptr || key.size() != aes_key_size(algorithm) || iv.size() != kAesBlockSize ||
        data.size() % kAesBlockSize != 0 || data.size() > static_cast<std::size_t>(INT32_MAX)) {
        return OpcUa_BadInvalidArgument;
    }
    // Zero bytes is a whole number of blocks, so it succeeds without creating a context.
    if (data.empty()) {
        return OpcUa_Good;
    }
    EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
    // With padding off, EVP_CipherFinal_ex adds nothing, so length plus finalLength must equal the
    // input size, for example 48 + 0 = 48.
    int length = 0;
    int finalLength = 0;
    // CBC in place is safe in OpenSSL (input and output may be the same buffer).
    const bool done =
        context && EVP_CipherInit_ex2(context.get(), cipher, key.data(), iv.data(), encrypt, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
        EVP_CipherUpdate(context.get(), data.data(), &length, data.data(), static_cast<int>(data.size())) == 1 &&
        EVP_CipherFinal_ex(context.get(), data.data() + length, &finalLength) == 1 &&
        static_cast<std::size_t>(length + finalLength) == data.size();
    if (!done) {
        clear_openssl_errors();
        // Any OpenSSL failure after the argument checks is BadSecurityChecksFailed, not
        // BadInvalidArgument.
        return OpcUa_BadSecurityChecksFailed;
    }
    return OpcUa_Good;
}

} // namespace

std::size_t hmac_size(SymmetricSignatureAlgorithm algorithm)
{
    switch (algorithm) {
    // 20 and 32 are the SHA-1 and SHA-256 digest lengths; None has no signature and gets 0.
    case SymmetricSignatureAlgorithm::HmacSha1: return 20;
    case SymmetricSignatureAlgorithm::HmacSha256: return 32;
    case SymmetricSignatureAlgorithm::None: break;
    }
    return 0;
}

UaStatusCode hmac_sign(SymmetricSignatureAlgorithm algorithm, std::span<const std::uint8_t> key,
                       std::span<const std::uint8_t> data, std::span<std::uint8_t> signature)
{
    // A signature buffer of the wrong length is a caller error here, unlike in hmac_verify.
    if (algorithm == SymmetricSignatureAlgorithm::None || signature.size() != hmac_size(algorithm) || key.empty()) {
        return OpcUa_BadInvalidArgument;
    }
    return compute_hmac(algorithm, key, data, signature.data()) ? OpcUa_Good : OpcUa_BadSecurityChecksFailed;
}

UaStatusCode hmac_verify(SymmetricSignatureAlgorithm algorithm, std::span<const std::uint8_t> key,
                         std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature)
{
    if (algorithm == SymmetricSignatureAlgorithm::None || key.empty()) {
        return OpcUa_BadInvalidArgument;
    }
    // 32 bytes hold the longest HMAC; only the first hmac_size(algorithm) bytes are written and
    // compared.
    std::array<std::uint8_t, 32> expected{};
    // A received signature of the wrong length, for example 20 bytes under HmacSha256, is reported
    // as a failed check.
    if (signature.size() != hmac_size(algorithm) || !compute_hmac(algorithm, key, data, expected.data())) {
        return OpcUa_BadSecurityChecksFailed;
    }
    return CRYPTO_memcmp(expected.data(), signature.data(), signature.size()) == 0 ? OpcUa_Good
                                                                                   : OpcUa_BadSecurityChecksFailed;
}

UaStatusCode aes_cbc_encrypt(SymmetricEncryptionAlgorithm algorithm, std::span<const std::uint8_t> key,
                             std::span<const std::uint8_t> iv, std::span<std::uint8_t> data)
{
    return aes_cbc(algorithm, key, iv, data, 1);
}

UaStatusCode aes_cbc_decrypt(SymmetricEncryptionAlgorithm algorithm, std::span<const std::uint8_t> key,
                             std::span<const std::uint8_t> iv, std::span<std::uint8_t> data)
{
    return aes_cbc(algorithm, key, iv, data, 0);
}

UaStatusCode random_bytes(std::span<std::uint8_t> out)
{
    // An empty request succeeds without calling RAND_bytes.
    if (out.empty()) {
        return OpcUa_Good;
    }
    // RAND_bytes takes an int count, so larger requests are refused before the call.
    if (out.size() > static_cast<std::size_t>(INT32_MAX) || RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        clear_openssl_errors();
        return OpcUa_BadInternalError;
    }
    return OpcUa_Good;
}

} // namespace UaStack
