// Legacy user-token secret format over the policy's asymmetric encryption.
#include "uaclient/security/UserTokenSecret.h"

#include "uaclient/security/AsymmetricCrypto.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>

namespace UaStack {

const SecurityPolicy* token_security_policy(std::string_view tokenPolicyUri, std::string_view channelPolicyUri)
{
    // An empty token policy URI falls back to the channel's. For example ("", a channel URI) looks
    // up the channel URI, and a non-empty token URI is used even when the channel's differs.
    return find_security_policy(tokenPolicyUri.empty() ? channelPolicyUri : tokenPolicyUri);
}

UaStatusCode encrypt_token_secret(const SecurityPolicy& policy, EVP_PKEY* serverPublicKey,
                                  std::span<const std::uint8_t> secret, std::span<const std::uint8_t> serverNonce,
                                  EncryptedTokenSecret& out)
{
    // Under None the secret is copied as it is and the algorithm URI is cleared, so the caller
    // sees that nothing was encrypted.
    if (policy.is_none()) {
        out.data.assign(secret.begin(), secret.end());
        out.encryptionAlgorithm.clear();
        return OpcUa_Good;
    }
    // A block size of 0 means the key cannot serve this algorithm, so the plaintext is never
    // built.
    if (plain_text_block_size(policy.asymmetricEncryption, serverPublicKey) == 0) {
        return OpcUa_BadCertificateInvalid;
    }
    const std::size_t contentLength = secret.size() + serverNonce.size();
    // The 4-byte prefix plus content must fit an Int32. For example, an 8-byte secret and a
    // 32-byte nonce give 40.
    if (contentLength > std::numeric_limits<std::int32_t>::max() - 4) {
        return OpcUa_BadEncodingLimitsExceeded;
    }
    SecretBytes plain(4 + contentLength);
    for (std::size_t i = 0; i < 4; ++i) {
        // Little-endian. A content length of 40 gives the bytes 0x28, 0, 0, 0.
        plain.data()[i] = static_cast<std::uint8_t>(contentLength >> (8 * i));
    }
    std::copy(secret.begin(), secret.end(), plain.data() + 4);
    std::copy(serverNonce.begin(), serverNonce.end(), plain.data() + 4 + secret.size());
    EncryptedTokenSecret result;
    // The ciphertext goes into a local result first, so out changes only once encryption has
    // succeeded.
    const UaStatusCode status =
        asymmetric_encrypt(policy.asymmetricEncryption, serverPublicKey, plain.view(), result.data);
    if (status != OpcUa_Good) {
        return status;
    }
    result.encryptionAlgorithm = std::string(policy.asymmetricEncryptionUri);
    out = std::move(result);
    return OpcUa_Good;
}

UaStatusCode decrypt_token_secret(const SecurityPolicy& policy, const UaPkiPrivateKey& serverKey,
                                  std::span<const std::uint8_t> encrypted, std::span<const std::uint8_t> serverNonce,
                                  SecretBytes& secret)
{
    if (policy.is_none()) {
        secret = SecretBytes(encrypted);
        return OpcUa_Good;
    }
    SecretBytes plain;
    if (asymmetric_decrypt(policy.asymmetricEncryption, serverKey, encrypted, plain) != OpcUa_Good ||
        plain.size() < 4) {
        return OpcUa_BadIdentityTokenInvalid;
    }
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        length |= static_cast<std::size_t>(plain.data()[i]) << (8 * i);
    }
    // The prefix must match the remaining bytes exactly and cover the nonce. CRYPTO_memcmp
    // compares the trailing nonce in constant time.
    if (length != plain.size() - 4 || length < serverNonce.size() ||
        CRYPTO_memcmp(plain.data() + 4 + length - serverNonce.size(), serverNonce.data(), serverNonce.size()) != 0) {
        return OpcUa_BadIdentityTokenInvalid;
    }
    // For 44 plaintext bytes, a length of 40 and a 32-byte nonce, the secret is the 8 bytes at
    // offset 4.
    secret = SecretBytes(plain.view().subspan(4, length - serverNonce.size()));
    return OpcUa_Good;
}

} // namespace UaStack
