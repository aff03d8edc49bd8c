// Endpoint selection: the server's endpoints by discovery (a channel of its own with security
// None), the last one that matches the security entry's mode and policy, and, when asked for,
// the trust decision on its certificate.
#include "connections/connection/UaHmiNamespaceConnection.h"

#include "connections/security/ServerCertificateTrust.h"
#include "text/strings/HexText.h"
#include "uaclient/client/UaDiscovery.h"
#include "uaclient/security/UaPkiCertificate.h"

#include <array>

namespace ZuvoOpcUa {

namespace {

constexpr std::uint32_t kDiscoveryTimeoutMs = 10'000;

// The SHA-1 thumbprint of the certificate in hexadecimal, as certificate stores show it.
std::string thumbprint_text(std::span<const std::uint8_t> certificate)
{
    std::array<std::uint8_t, 20> thumbprint{};
    if (UaStack::certificate_thumbprint(certificate, thumbprint) != OpcUa_Good) {
        return "unreadable";
    }
    return ZuvoSrv::bytes_to_upper_hex(thumbprint);
}

} // namespace

UaStatus UaHmiNamespaceConnection::select_endpoint(UaClientSdk::SessionSecurityInfo& securityInfo, bool check,
                                                   std::string* reason)
{
    EndpointFailure failure;
    const UaStatus status = select_endpoint(attempt_of_now(), securityInfo, check, failure);
    if (reason != nullptr && status.isBad()) {
        *reason = std::move(failure.reason);
    }
    return status;
}

UaStatus UaHmiNamespaceConnection::select_endpoint(const Attempt& attempt,
                                                   UaClientSdk::SessionSecurityInfo& securityInfo, bool check,
                                                   EndpointFailure& failure)
{
    const std::shared_ptr<SecuritySettings>& security = attempt.records.securitySettings;
    if (!security) {
        failure = EndpointFailure{EndpointStep::Entry, "no security entry", {}};
        return UaStatus(OpcUa_Bad);
    }
    const std::shared_ptr<const UaHmiNamespace>& ns = attempt.records.hmiNamespace;
    const std::string url = ns ? ns->endpoint : std::string();

    UaEndpointDescriptions endpoints;
    {
        UaStatus status;
        // Discovered on the loop for this connect (discover_endpoints; a stop that cut the
        // discovery off has ended the connect before it is prepared); the public setup calls
        // discover here.
        if (const auto& discovered = attempt.discovered;
            discovered && discovered->url == url && discovered->status.statusCode() != OpcUa_BadShutdown) {
            status = discovered->status;
            endpoints = discovered->endpoints;
        } else if (!attempt.discoversHere) {
            // A connect discovers on the loop only; without its endpoints (the worker group is
            // closed: the extension is going away) it ends here.
            status = UaStatus(OpcUa_BadShutdown);
        } else {
            UaClientSdk::UaDiscovery discovery;
            UaClientSdk::ServiceSettings settings;
            settings.callTimeout = kDiscoveryTimeoutMs;
            const UaClientSdk::SessionSecurityInfo discoverySecurity;
            status = discovery.getEndpoints(settings, UaString(url), discoverySecurity, endpoints, attempt.stop);
        }
        if (!status.isGood()) {
            failure = EndpointFailure{EndpointStep::Discovery,
                                      "GetEndpoints at " + url + " failed with status " +
                                          UaStack::status_code_name(status.statusCode()),
                                      {}};
            return status;
        }
    }

    const UaStack::EndpointDescription* chosen = nullptr;
    for (const UaStack::EndpointDescription& endpoint : endpoints) {
        if (endpoint.securityPolicyUri.to_utf8() == security->policyMode &&
            static_cast<std::int32_t>(endpoint.securityMode) == security->securityMode) {
            chosen = &endpoint; // the last match wins
        }
    }
    if (chosen == nullptr) {
        // Never a fallback to another endpoint: the connect fails instead.
        failure =
            EndpointFailure{EndpointStep::Endpoint,
                            url + " offers no endpoint with security mode " + std::to_string(security->securityMode) +
                                " and policy \"" + security->policyMode + "\"",
                            {}};
        return UaStatus(OpcUa_BadSecurityPolicyRejected);
    }

    if (check) {
        const UaStack::CertificateCheckResult trust =
            judge_server_certificate(chosen->serverCertificate.bytes(), security->certificateTrust,
                                     securityInfo.pkiProvider.get(), chosen->server.applicationUri.to_utf8());
        if (ua_is_bad(trust.status)) {
            std::string thumbprint = thumbprint_text(chosen->serverCertificate.bytes());
            failure = EndpointFailure{EndpointStep::Certificate,
                                      "server certificate of " + url + " refused (" +
                                          UaStack::status_code_name(trust.status) + "): " + trust.reason +
                                          "; thumbprint " + thumbprint,
                                      std::move(thumbprint)};
            return UaStatus(trust.status);
        }
    }

    securityInfo.serverCertificate = chosen->serverCertificate;
    securityInfo.sSecurityPolicy = chosen->securityPolicyUri;
    securityInfo.messageSecurityMode = static_cast<UaClientSdk::MessageSecurityMode>(chosen->securityMode);
    return UaStatus(OpcUa_Good);
}

} // namespace ZuvoOpcUa
