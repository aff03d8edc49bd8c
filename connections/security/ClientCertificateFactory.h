// Creating the client's application instance certificate: a new RSA key pair and a
// self-signed X.509 v3 certificate naming this host (common name, domain component, DNS and IPv4
// entries) and the client's application URI, valid for five years.
#pragma once

#include "uaclient/security/SecretBytes.h"
#include "uaclient/types/StatusCodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoOpcUa {

// The key length of a generated client key unless the connection is told otherwise.
constexpr int kDefaultClientKeyBits = 4096;
// Validity of a generated certificate from the moment of creation: 1,825 days.
constexpr std::int64_t kClientCertificateValiditySeconds = 157'680'000;

struct GeneratedClientCertificate {
    UaStack::SecretBytes privateKeyPem; // unencrypted PEM, PKCS #1
    std::vector<std::uint8_t> certificateDer;
};

// Makes the key pair and the certificate. Good, or BadInternalError with a text in `error` (no
// key material in it) when the key or the certificate cannot be made.
[[nodiscard]] UaStatusCode create_client_certificate(int keyBits, GeneratedClientCertificate& created,
                                                     std::string& error);

} // namespace ZuvoOpcUa
