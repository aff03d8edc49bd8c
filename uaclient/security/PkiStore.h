// The PKI store of a session's security record and the check of a server certificate against
// it (OPC UA Part 4, 6.1.3, certificate validation): the certificate (chain) must lead to a
// certificate in the trusted folder and not be revoked by a revocation list or a certificate
// in the revoked folder; validity periods, application URI and key usage are checked too. Each
// failure has its standard Bad status; the Disable* switches of the security record let the
// suppressible ones pass.
//
// The folders are read at every check, so a certificate copied into the trusted folder is
// trusted by the next connect without a restart. Thread use: validate() is const and may run on
// several threads at once.
#pragma once

#include "uaclient/security/SecurityPolicy.h"
#include "uaclient/security/UaPkiCertificate.h"
#include "uaclient/types/StatusCodes.h"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace UaStack {

// The certificate-check switches of the security record, all off by default (every check
// counts). The last two relax the application URI and the key usage checks.
struct CertificateCheckSwitches {
    bool DisableErrorCertificateTimeInvalid = false;
    bool DisableErrorCertificateIssuerTimeInvalid = false;
    bool DisableErrorCertificateRevocationUnknown = false;
    bool DisableErrorCertificateIssuerRevocationUnknown = false;
    bool DisableErrorCertificateUriInvalid = false;
    bool DisableErrorCertificateUseNotAllowed = false;

    // The relaxed rules: every switch on.
    void disable_all()
    {
        DisableErrorCertificateTimeInvalid = DisableErrorCertificateIssuerTimeInvalid = true;
        DisableErrorCertificateRevocationUnknown = DisableErrorCertificateIssuerRevocationUnknown = true;
        DisableErrorCertificateUriInvalid = DisableErrorCertificateUseNotAllowed = true;
    }
};

struct CertificateCheckResult {
    UaStatusCode status = OpcUa_Good;
    std::string reason; // empty when good; names the certificate's subject, never key material
};

class PkiStore {
public:
    PkiStore() = default;
    PkiStore(std::filesystem::path trustedFolder, std::filesystem::path revokedFolder);

    [[nodiscard]] bool is_configured() const { return !trustedFolder_.empty(); }
    [[nodiscard]] const std::filesystem::path& trusted_folder() const { return trustedFolder_; }
    [[nodiscard]] const std::filesystem::path& revoked_folder() const { return revokedFolder_; }

    // Checks `certificateChain` (DER, leaf first, possibly followed by its issuers) as the
    // certificate of a server whose application URI is `serverApplicationUri` (not checked when
    // empty). An unconfigured store trusts nothing (BadCertificateUntrusted).
    [[nodiscard]] CertificateCheckResult validate(std::span<const std::uint8_t> certificateChain,
                                                  const CertificateCheckSwitches& switches,
                                                  std::string_view serverApplicationUri) const;

private:
    std::filesystem::path trustedFolder_;
    std::filesystem::path revokedFolder_;
};

// Checks the key of a certificate against a policy's allowed asymmetric key lengths
// (BadCertificatePolicyCheckFailed outside them, BadCertificateInvalid for a key that is not
// RSA). Good for None.
[[nodiscard]] UaStatusCode check_certificate_policy(const UaPkiCertificate& certificate, const SecurityPolicy& policy);

} // namespace UaStack
