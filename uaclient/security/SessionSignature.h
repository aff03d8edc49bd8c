// The application signatures of session establishment (OPC UA Part 4, 5.6.2 and 5.6.3): the
// client proves its certificate by signing the server certificate followed by the server nonce
// (ActivateSession clientSignature); the server proves its certificate by signing the client
// certificate followed by the client nonce (CreateSession serverSignature).
#pragma once

#include "uaclient/security/SecurityPolicy.h"
#include "uaclient/security/UaPkiKeys.h"
#include "uaclient/types/StatusCodes.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace UaStack {

// OPC UA SignatureData: the algorithm URI and the signature bytes.
struct SessionSignature {
    std::string algorithm;
    std::vector<std::uint8_t> signature;
};

// Signs certificate + nonce with the policy's asymmetric signature algorithm. `certificate` is
// the other side's certificate as it was sent (a whole chain when a chain was sent).
[[nodiscard]] UaStatusCode create_session_signature(const SecurityPolicy& policy, const UaPkiPrivateKey& key,
                                                    std::span<const std::uint8_t> certificate,
                                                    std::span<const std::uint8_t> nonce, SessionSignature& out);

// Checks the other side's SignatureData over certificate + nonce with its public key: the
// algorithm URI must be the policy's and the signature valid (BadApplicationSignatureInvalid
// otherwise).
[[nodiscard]] UaStatusCode verify_session_signature(const SecurityPolicy& policy, EVP_PKEY* signerKey,
                                                    std::span<const std::uint8_t> certificate,
                                                    std::span<const std::uint8_t> nonce,
                                                    const SessionSignature& signature);

} // namespace UaStack
