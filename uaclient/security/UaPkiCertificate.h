// An X.509 certificate of the OPC UA client platform: read from DER or PEM, written as DER, and
// the properties the channel and the certificate checks need (thumbprint, public key,
// application URI, validity, key usage). A certificate whose bytes could not be read is null
// (no X.509 behind it); every query on a null certificate answers empty.
#pragma once

#include "uaclient/security/PkiFiles.h"
#include "uaclient/security/UaPkiKeys.h"
#include "uaclient/types/StatusCodes.h"

#include <openssl/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

class UaPkiCertificate {
public:
    UaPkiCertificate() = default;
    // Takes ownership of `certificate`.
    explicit UaPkiCertificate(X509* certificate);

    // Reads one DER certificate that takes exactly `der` (no trailing bytes). Null on empty or
    // malformed bytes.
    [[nodiscard]] static UaPkiCertificate from_der(std::span<const std::uint8_t> der);
    // Reads the first PEM certificate of `pem`.
    [[nodiscard]] static UaPkiCertificate from_pem(std::span<const std::uint8_t> pem);
    // DER or PEM, whichever the bytes are.
    [[nodiscard]] static UaPkiCertificate from_der_or_pem(std::span<const std::uint8_t> bytes);
    [[nodiscard]] static UaPkiCertificate from_file(const std::filesystem::path& path, std::string* error = nullptr);

    [[nodiscard]] bool is_null() const { return !x509_; }
    [[nodiscard]] X509* x509() const { return x509_.get(); }

    [[nodiscard]] std::vector<std::uint8_t> to_der() const;
    [[nodiscard]] UaStack::PkiFileResult to_der_file(const std::filesystem::path& path) const;

    // SHA-1 of the DER bytes (OPC UA's certificate thumbprint); all zero for a null certificate.
    [[nodiscard]] std::array<std::uint8_t, 20> thumbprint() const;
    [[nodiscard]] UaPkiPublicKey public_key() const;

    // The names in RFC 2253 form, for messages.
    [[nodiscard]] std::string subject_text() const;
    [[nodiscard]] std::string issuer_text() const;
    [[nodiscard]] std::string common_name() const;
    // The serial number in upper-case hexadecimal.
    [[nodiscard]] std::string serial_number() const;
    // The URIs of the subjectAltName (the first is the application URI), its DNS names and IP
    // addresses (in text form).
    [[nodiscard]] std::vector<std::string> uris() const;
    [[nodiscard]] std::string application_uri() const;
    [[nodiscard]] std::vector<std::string> dns_names() const;
    [[nodiscard]] std::vector<std::string> ip_addresses() const;
    [[nodiscard]] std::chrono::system_clock::time_point valid_from() const;
    [[nodiscard]] std::chrono::system_clock::time_point valid_to() const;
    [[nodiscard]] bool is_self_signed() const;

    friend bool operator==(const UaPkiCertificate& a, const UaPkiCertificate& b);

private:
    std::shared_ptr<X509> x509_;
};

namespace UaStack {

// Splits a ByteString that holds one certificate or a chain of DER certificates one after the
// other (leaf first), as endpoints and secure-channel headers carry them. Good only when every
// byte belongs to a certificate; BadCertificateInvalid otherwise.
[[nodiscard]] UaStatusCode split_certificate_chain(std::span<const std::uint8_t> bytes,
                                                   std::vector<UaPkiCertificate>& chain);

// The thumbprint of the first certificate in `bytes` (BadCertificateInvalid when unreadable).
[[nodiscard]] UaStatusCode certificate_thumbprint(std::span<const std::uint8_t> bytes,
                                                  std::array<std::uint8_t, 20>& thumbprint);

} // namespace UaStack
