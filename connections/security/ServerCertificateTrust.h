// The trust decision on a server certificate when a security entry does not accept every
// server certificate: the certificate is trusted when it is the one pinned by the entry's
// "certificateTrust" (base64 of its DER bytes) and within its validity period, or when the PKI
// store accepts it (in or issued from the trusted folder, not revoked, valid, matching the
// server's application URI).
#pragma once

#include "uaclient/security/PkiStore.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ZuvoOpcUa {

// `serverCertificate`: the endpoint's ServerCertificate (DER, possibly followed by its issuers).
// `store` may be null: then only the pinned certificate counts. Good, or the Bad status of the
// reason with a text naming the certificate's subject.
[[nodiscard]] UaStack::CertificateCheckResult
judge_server_certificate(std::span<const std::uint8_t> serverCertificate, std::string_view certificateTrust,
                         const UaStack::PkiStore* store, std::string_view serverApplicationUri,
                         std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace ZuvoOpcUa
