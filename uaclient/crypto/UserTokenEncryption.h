// Encryption of a user identity token's secret (the password of a user-name token) with the
// server's certificate, under the asymmetric algorithm of the token policy's security policy
// (OPC UA Part 4, 7.36.2.2; the policies' AsymmetricEncryptionAlgorithm in Part 7).
#pragma once

#include "uaclient/codec/StatusCodes.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace UaStack {

struct EncryptedSecret {
    std::vector<std::uint8_t> data;
    std::string algorithmUri; // the token's encryptionAlgorithm
};

// True when the policy URI names a policy under which the secret is encrypted (every known
// policy except None).
[[nodiscard]] bool is_encrypting_security_policy(std::string_view securityPolicyUri);

// Encrypts length (UInt32) + secret + serverNonce with the public key of the first certificate
// in `serverCertificate` (DER). Unknown policies give BadSecurityPolicyRejected, a certificate
// that cannot be read BadCertificateInvalid, an OpenSSL failure BadInternalError.
[[nodiscard]] UaStatusCode encrypt_user_token_secret(std::string_view securityPolicyUri,
                                                     std::span<const std::uint8_t> serverCertificate,
                                                     std::span<const std::uint8_t> secret,
                                                     std::span<const std::uint8_t> serverNonce, EncryptedSecret& out);

} // namespace UaStack
