// Key derivation of the secure channel (OPC UA Part 6, 6.7.5): the pseudo-random functions
// P_SHA1 and P_SHA256 (RFC 2246 / RFC 5246 P_hash) and the signing key, encrypting key and IV of
// each side, derived from the nonces of an OpenSecureChannel exchange. A renewal derives a
// fresh set from the renewal's nonces.
#pragma once

#include "uaclient/security/SecretBytes.h"
#include "uaclient/security/SecurityPolicy.h"
#include "uaclient/types/StatusCodes.h"

#include <cstdint>
#include <span>

namespace UaStack {

// Fills `out` with the first out.size() bytes of P_hash(secret, seed).
[[nodiscard]] UaStatusCode p_hash(KeyDerivationAlgorithm algorithm, std::span<const std::uint8_t> secret,
                                  std::span<const std::uint8_t> seed, std::span<std::uint8_t> out);

struct SymmetricKeys {
    SecretBytes signingKey;
    SecretBytes encryptingKey;
    SecretBytes initializationVector;
};

// The keys of one security token. The client signs and encrypts what it sends with
// `clientKeys` and checks and decrypts what it receives with `serverKeys`.
struct ChannelKeys {
    SymmetricKeys clientKeys; // P_hash(serverNonce, clientNonce)
    SymmetricKeys serverKeys; // P_hash(clientNonce, serverNonce)
};

// Derives both key sets. A nonce shorter than the policy's nonce length gives BadNonceInvalid;
// the None policy gives BadSecurityPolicyRejected.
[[nodiscard]] UaStatusCode derive_channel_keys(const SecurityPolicy& policy, std::span<const std::uint8_t> clientNonce,
                                               std::span<const std::uint8_t> serverNonce, ChannelKeys& keys);

// A new random nonce of the policy's nonce length (for OpenSecureChannel); 32 bytes for None
// (the session nonce length of Part 4).
[[nodiscard]] UaStatusCode make_nonce(const SecurityPolicy& policy, SecretBytes& nonce);

} // namespace UaStack
