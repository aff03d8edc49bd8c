/*
 * Decides whether a server certificate is trusted. The first certificate of the received chain is
 * compared with the pinned one, and the PKI store judges the whole chain only when there is no
 * match. A default-constructed result stands for Good.
 */
#include "connections/security/ServerCertificateTrust.h"

#include "text/strings/Base64.h"

#include <vector>

namespace ZuvoOpcUa {

UaStack::CertificateCheckResult judge_server_certificate(std::span<const std::uint8_t> serverCertificate,
                                                         std::string_view certificateTrust,
                                                         const UaStack::PkiStore* store,
                                                         std::string_view serverApplicationUri,
                                                         std::chrono::system_clock::time_point now)
{
    std::vector<UaPkiCertificate> chain;
    if (serverCertificate.empty() || UaStack::split_certificate_chain(serverCertificate, chain) != OpcUa_Good ||
        chain.empty()) {
        return {OpcUa_BadCertificateInvalid, "the server sent no readable certificate"};
    }
    const UaPkiCertificate& leaf = chain.front();

    // A pin that does not decode, or that differs from the leaf, does not fail here; the decision
    // falls through to the store.
    if (!certificateTrust.empty()) {
        const UaPkiCertificate pinned = UaPkiCertificate::from_der(ZuvoSrv::base64_decode(certificateTrust));
        if (!pinned.is_null() && pinned == leaf) {
            // A matching pin skips the store but not the validity period: a leaf that expired a
            // day before now is refused with BadCertificateTimeInvalid.
            if (now < leaf.valid_from() || now > leaf.valid_to()) {
                return {OpcUa_BadCertificateTimeInvalid,
                        "the pinned server certificate " + leaf.subject_text() + " is outside its validity period"};
            }
            return {};
        }
    }

    // Without a configured store, only the pin could have trusted the certificate.
    if (store == nullptr || !store->is_configured()) {
        return {OpcUa_BadCertificateUntrusted,
                "the server certificate " + leaf.subject_text() + " is not the pinned certificate"};
    }
    // Every check of the store counts: no switch is relaxed here.
    return store->validate(serverCertificate, UaStack::CertificateCheckSwitches{}, serverApplicationUri);
}

} // namespace ZuvoOpcUa
