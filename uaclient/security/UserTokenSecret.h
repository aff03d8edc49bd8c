// The secret of a user identity token (the password of a user-name token) in the legacy
// encrypted format of OPC UA Part 4, 7.41.2.2: length (UInt32, little-endian, of secret and
// nonce) + secret + server nonce, encrypted with the server certificate's public key under the
// asymmetric encryption algorithm of the token policy's security policy, or of the channel's
// when the token policy names none.
#pragma once

#include "uaclient/security/SecretBytes.h"
#include "uaclient/security/SecurityPolicy.h"
#include "uaclient/security/UaPkiKeys.h"
#include "uaclient/types/StatusCodes.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace UaStack {

struct EncryptedTokenSecret {
    std::vector<std::uint8_t> data;
    std::string encryptionAlgorithm; // empty when the secret went unencrypted (None)
};

// The policy that protects a token's secret: the token policy's own when it names one, else
// the channel's. Null when the URI in force is not a known policy.
[[nodiscard]] const SecurityPolicy* token_security_policy(std::string_view tokenPolicyUri,
                                                          std::string_view channelPolicyUri);

// Encrypts the secret for the server. Under None the secret goes as it is (the caller decides
// whether that is acceptable). A key that cannot be used gives BadCertificateInvalid.
[[nodiscard]] UaStatusCode encrypt_token_secret(const SecurityPolicy& policy, EVP_PKEY* serverPublicKey,
                                                std::span<const std::uint8_t> secret,
                                                std::span<const std::uint8_t> serverNonce, EncryptedTokenSecret& out);

// The server's side, for tests and tools: decrypts and checks the layout and the nonce
// (BadIdentityTokenInvalid when they do not match).
[[nodiscard]] UaStatusCode decrypt_token_secret(const SecurityPolicy& policy, const UaPkiPrivateKey& serverKey,
                                                std::span<const std::uint8_t> encrypted,
                                                std::span<const std::uint8_t> serverNonce, SecretBytes& secret);

} // namespace UaStack
