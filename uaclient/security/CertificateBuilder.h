// Building X.509 version 3 application instance certificates: the certificate information
// (subjectAltName entries, validity, serial, comment), the subject and issuer names, signed
// with SHA-256 by the issuer's private key. The extensions are the fixed set of an OPC UA
// application instance certificate (see build_certificate).
#pragma once

#include "uaclient/security/UaPkiCertificate.h"
#include "uaclient/security/UaPkiKeys.h"

#include <cstdint>
#include <string>
#include <vector>

// What goes into the certificate besides the names and the key.
struct UaPkiCertificateInfo {
    std::string uri;                      // subjectAltName URI: the application URI
    std::vector<std::string> ipAddresses; // subjectAltName IP entries (IPv4 or IPv6 text)
    std::vector<std::string> dnsNames;    // subjectAltName DNS entries
    std::string eMail;                    // subjectAltName e-mail entry; none when empty
    std::int64_t validTime = 0;           // seconds from the moment of creation
    std::int64_t serialNumber = 0;        // 0: a random positive number of 64 bits
    std::string comment;                  // nsComment extension; none when empty
};

// A distinguished name. The parts are written in the order DC, C, ST, L, O, OU, CN, as UTF-8;
// empty parts are left out.
struct UaPkiIdentity {
    std::string domainComponent;
    std::string country; // two letters
    std::string state;
    std::string locality;
    std::string organization;
    std::string organizationUnit;
    std::string commonName;
};

// Builds and signs a certificate for `subjectKey`. Self-signed when `issuerCertificate` is null
// (then `issuer` names the issuer, normally equal to `subject`); otherwise issued under
// `issuerCertificate`, whose key `issuerKey` must be. Extensions: basicConstraints "critical,
// CA:FALSE"; subjectKeyIdentifier "hash"; authorityKeyIdentifier "keyid:always,
// issuer:always"; keyUsage "critical, nonRepudiation, digitalSignature, keyEncipherment,
// dataEncipherment, keyCertSign"; extendedKeyUsage "critical, serverAuth, clientAuth";
// subjectAltName from `info`; nsComment from `info.comment`. A null certificate and a text in
// `error` on failure (a bad country code, an IP address that is not one, a null key).
[[nodiscard]] UaPkiCertificate build_certificate(const UaPkiCertificateInfo& info, const UaPkiIdentity& subject,
                                                 const UaPkiPublicKey& subjectKey, const UaPkiIdentity& issuer,
                                                 const UaPkiPrivateKey& issuerKey,
                                                 const UaPkiCertificate* issuerCertificate = nullptr,
                                                 std::string* error = nullptr);
