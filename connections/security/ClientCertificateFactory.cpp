/*
 * Generates an RSA key pair of the requested size, fills the certificate's names from this host's
 * name and IPv4 addresses, and has the builder sign it with that same key. Each failing step
 * returns BadInternalError with a text in error; on success created holds the DER certificate and
 * the PEM private key.
 */
#include "connections/security/ClientCertificateFactory.h"

#include "connections/connection/UaHmiNamespaceConnection.h"
#include "support/system/HostAddresses.h"
#include "uaclient/security/CertificateBuilder.h"

#include <system_error>

namespace ZuvoOpcUa {

namespace {

// A failed address lookup becomes an empty list, so the certificate is still made, only without IP
// entries.
std::vector<std::string> host_addresses_or_none()
{
    try {
        return ZuvoSrv::host_ipv4_addresses();
    } catch (const std::system_error&) {
        return {}; // no host name: a certificate without IP entries
    }
}

} // namespace

UaStatusCode create_client_certificate(int keyBits, GeneratedClientCertificate& created, std::string& error)
{
    const UaPkiRsaKeyPair keys = UaPkiRsaKeyPair::generate(keyBits);
    if (keys.is_null()) {
        error = "cannot generate an RSA key of " + std::to_string(keyBits) + " bits";
        return OpcUa_BadInternalError;
    }

    // An empty host name drops only the DNS entry; it still goes into the subject's domain
    // component and common name.
    const std::string hostName = local_host_name();
    UaPkiCertificateInfo info;
    info.uri = client_application_uri();
    if (!hostName.empty()) {
        info.dnsNames.push_back(hostName);
    }
    info.ipAddresses = host_addresses_or_none();
    info.validTime = kClientCertificateValiditySeconds;
    info.serialNumber = 0; // the builder draws a random one
    info.comment = "ZuvoOpcUaClient application instance certificate";

    UaPkiIdentity subject;
    subject.domainComponent = hostName;
    subject.country = "DE";
    subject.state = "Nordmark";
    subject.locality = "Quendal";
    subject.organization = "Vornach";
    subject.organizationUnit = "HMI";
    subject.commonName = hostName;

    std::string buildError;
    // Passing subject as both subject and issuer, and signing with the new private key, makes the
    // certificate self-signed.
    const UaPkiCertificate certificate =
        build_certificate(info, subject, keys.public_key(), subject, keys.private_key(), nullptr, &buildError);
    if (certificate.is_null()) {
        error = "cannot build the client certificate: " + buildError;
        return OpcUa_BadInternalError;
    }
    created.certificateDer = certificate.to_der();
    created.privateKeyPem = keys.private_key().to_pem();
    if (created.certificateDer.empty() || created.privateKeyPem.empty()) {
        error = "cannot encode the client certificate or key";
        return OpcUa_BadInternalError;
    }
    return OpcUa_Good;
}

} // namespace ZuvoOpcUa
