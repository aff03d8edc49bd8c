// The client's application instance certificate with its private key, as the security record
// of a session holds them: loaded from the PKI store's certificate file (DER or PEM) and key
// file (PEM), or set from memory. The key's PEM text and the password never reach an error text.
#pragma once

#include "uaclient/security/UaPkiCertificate.h"
#include "uaclient/security/UaPkiKeys.h"
#include "uaclient/types/StatusCodes.h"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace UaStack {

struct ClientCredentials {
    UaPkiCertificate certificate;
    std::vector<std::uint8_t> certificateDer; // as sent in OpenSecureChannel and CreateSession
    UaPkiPrivateKey privateKey;

    [[nodiscard]] bool is_complete() const { return !certificate.is_null() && !privateKey.is_null(); }
};

struct CredentialsResult {
    UaStatusCode status = OpcUa_Good;
    std::string error;
};

// Loads certificate and key; the key must belong to the certificate. On failure `credentials`
// is left as it was and the status is BadCertificateInvalid (unreadable or mismatched) or the
// file's status (BadNotFound, BadNotReadable).
[[nodiscard]] CredentialsResult load_client_credentials(const std::filesystem::path& certificateFile,
                                                        const std::filesystem::path& privateKeyFile,
                                                        std::string_view password, ClientCredentials& credentials);

// The same from memory: certificate as DER (or PEM), key as PEM.
[[nodiscard]] CredentialsResult set_client_credentials(std::span<const std::uint8_t> certificate,
                                                       std::span<const std::uint8_t> privateKeyPem,
                                                       std::string_view password, ClientCredentials& credentials);

} // namespace UaStack
