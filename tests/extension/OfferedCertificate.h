// The certificate a server offers on its Basic256Sha256 endpoints, as its discovery shows it: for
// the tests that see a server renew its certificate and look for it in a pin or a log line.
#pragma once

#include "text/strings/Base64.h"
#include "text/strings/HexText.h"
#include "uaclient/client/UaDiscovery.h"
#include "uaclient/security/UaPkiCertificate.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoTest {

// The certificate as base64 of its DER bytes, and its SHA-1 thumbprint in upper-case hexadecimal.
struct OfferedCertificate {
    std::string base64;
    std::string thumbprint;
};

// The certificate the server at `url` offers on its Basic256Sha256 endpoints; empty when
// discovery fails.
inline OfferedCertificate offered_certificate(const std::string& url)
{
    UaClientSdk::UaDiscovery discovery;
    UaClientSdk::ServiceSettings settings;
    UaEndpointDescriptions endpoints;
    OfferedCertificate offered;
    if (!discovery.getEndpoints(settings, UaString(url), UaClientSdk::SessionSecurityInfo(), endpoints).isGood()) {
        return offered;
    }
    for (const auto& endpoint : endpoints) {
        if (endpoint.securityPolicyUri.to_utf8() != "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256") {
            continue;
        }
        const auto bytes = endpoint.serverCertificate.bytes();
        std::array<std::uint8_t, 20> thumbprint{};
        if (UaStack::certificate_thumbprint(bytes, thumbprint) == OpcUa_Good) {
            offered.base64 = ZuvoSrv::base64_encode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            offered.thumbprint = ZuvoSrv::bytes_to_upper_hex(thumbprint);
        }
    }
    return offered;
}

} // namespace ZuvoTest
