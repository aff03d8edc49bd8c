// P_hash over HMAC, and the split of its output into the keys of one side.
#include "uaclient/security/KeyDerivation.h"

#include "uaclient/security/SymmetricCrypto.h"

#include <algorithm>
#include <array>
#include <vector>

namespace UaStack {
namespace {

// Nonces longer than this are not nonces; refusing them bounds the work an answer can cause.
constexpr std::size_t kMaxNonceLength = 1024;

// Any algorithm other than PSha1 gets HMAC-SHA256; p_hash turns None away before it calls this.
SymmetricSignatureAlgorithm hmac_for(KeyDerivationAlgorithm algorithm)
{
    return algorithm == KeyDerivationAlgorithm::PSha1 ? SymmetricSignatureAlgorithm::HmacSha1
                                                      : SymmetricSignatureAlgorithm::HmacSha256;
}

UaStatusCode derive_side(const SecurityPolicy& policy, std::span<const std::uint8_t> secret,
                         std::span<const std::uint8_t> seed, SymmetricKeys& keys)
{
    // One P_hash stream covers all three values of a side, cut in order into signing key,
    // encrypting key and IV; for example, lengths of 32, 32 and 16 give an 80-byte stream.
    const std::size_t total = policy.signingKeyLength + policy.encryptingKeyLength + policy.symmetricBlockSize;
    SecretBytes stream(total);
    const UaStatusCode status = p_hash(policy.keyDerivation, secret, seed, stream.view());
    // On failure `keys` is not touched.
    if (status != OpcUa_Good) {
        return status;
    }
    const std::span<const std::uint8_t> all = stream.view();
    keys.signingKey = SecretBytes(all.subspan(0, policy.signingKeyLength));
    keys.encryptingKey = SecretBytes(all.subspan(policy.signingKeyLength, policy.encryptingKeyLength));
    keys.initializationVector =
        SecretBytes(all.subspan(policy.signingKeyLength + policy.encryptingKeyLength, policy.symmetricBlockSize));
    return OpcUa_Good;
}

} // namespace

UaStatusCode p_hash(KeyDerivationAlgorithm algorithm, std::span<const std::uint8_t> secret,
                    std::span<const std::uint8_t> seed, std::span<std::uint8_t> out)
{
    if (algorithm == KeyDerivationAlgorithm::None) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    const SymmetricSignatureAlgorithm hmac = hmac_for(algorithm);
    const std::size_t hashSize = hmac_size(hmac);
    // A(0) = seed, A(i) = HMAC(secret, A(i-1)); output block i = HMAC(secret, A(i) + seed).
    SecretBytes a(hashSize);
    SecretBytes input(hashSize + seed.size());
    std::copy(seed.begin(), seed.end(), input.data() + hashSize);
    std::array<std::uint8_t, 32> block{};
    UaStatusCode status = hmac_sign(hmac, secret, seed, a.view());
    std::size_t written = 0;
    // Each pass appends one HMAC block, and the loop stops at the first failed HMAC, whose status
    // is returned. With SHA-256 (32 bytes) and 80 bytes wanted, three passes write 32, 32 and 16
    // bytes.
    while (status == OpcUa_Good && written < out.size()) {
        // The first hashSize bytes of input hold the current A(i). The seed behind them was copied
        // once and stays in place.
        std::copy(a.data(), a.data() + hashSize, input.data());
        status = hmac_sign(hmac, secret, input.view(), std::span<std::uint8_t>(block.data(), hashSize));
        if (status != OpcUa_Good) {
            break;
        }
        const std::size_t take = std::min(hashSize, out.size() - written);
        std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take), out.begin() + written);
        written += take;
        // Advances A to A(i+1) for the next block. A failure here ends the loop with that status,
        // even when out is already full.
        status = hmac_sign(hmac, secret, a.view(), a.view());
    }
    // The block buffer held key stream, so it is wiped before the return on both success and
    // failure.
    OPENSSL_cleanse(block.data(), block.size());
    return status;
}

UaStatusCode derive_channel_keys(const SecurityPolicy& policy, std::span<const std::uint8_t> clientNonce,
                                 std::span<const std::uint8_t> serverNonce, ChannelKeys& keys)
{
    if (policy.is_none()) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    // Both nonces must be at least the policy's nonce length and at most kMaxNonceLength bytes.
    // This is checked before any HMAC work.
    if (clientNonce.size() < policy.nonceLength || serverNonce.size() < policy.nonceLength ||
        clientNonce.size() > kMaxNonceLength || serverNonce.size() > kMaxNonceLength) {
        return OpcUa_BadNonceInvalid;
    }
    ChannelKeys derived;
    // The client keys take the server nonce as secret and the client nonce as seed; the server
    // keys swap them. The second side runs only when the first succeeded.
    UaStatusCode status = derive_side(policy, serverNonce, clientNonce, derived.clientKeys);
    if (status == OpcUa_Good) {
        status = derive_side(policy, clientNonce, serverNonce, derived.serverKeys);
    }
    if (status == OpcUa_Good) {
        // `keys` is replaced only when both sides succeeded, so a failed derivation leaves the
        // caller's previous keys intact.
        keys = std::move(derived);
    }
    return status;
}

UaStatusCode make_nonce(const SecurityPolicy& policy, SecretBytes& nonce)
{
    // None has no nonce length of its own, so 32 bytes are drawn. On failure `nonce` keeps its
    // previous value.
    SecretBytes fresh(policy.is_none() ? 32 : policy.nonceLength);
    const UaStatusCode status = random_bytes(fresh.view());
    if (status == OpcUa_Good) {
        nonce = std::move(fresh);
    }
    return status;
}

} // namespace UaStack
