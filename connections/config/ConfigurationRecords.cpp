/*
 * Holds the per-entry configuration records and their small helpers: a security record whose
 * certificate and key texts are read and replaced under its own mutex, two equality checks over
 * every field, the ignore-list test of advanced settings, and the time-out clamp. The copy
 * constructor and both comparisons reach the certificate texts only through the locked getters, so
 * they never touch the private strings while another thread replaces them.
 */
#include "connections/config/ConfigurationRecords.h"

#include <climits>

namespace ZuvoOpcUa {

SecuritySettings::SecuritySettings(const SecuritySettings& other)
    : acceptAllServerCertificates(other.acceptAllServerCertificates),
      useHmiServerCertificate(other.useHmiServerCertificate), useGlobalUaUser(other.useGlobalUaUser),
      authEnabled(other.authEnabled), securityMode(other.securityMode), policyMode(other.policyMode),
      certificateTrust(other.certificateTrust), globalUser(other.globalUser), globalPassword(other.globalPassword),
      name(other.name), clientCertificate_(other.client_certificate()), clientPrivatekey_(other.client_private_key())
{
}

std::string SecuritySettings::client_certificate() const
{
    std::lock_guard lock(certificateMutex_);
    return clientCertificate_;
}

std::string SecuritySettings::client_private_key() const
{
    std::lock_guard lock(certificateMutex_);
    return clientPrivatekey_;
}

void SecuritySettings::set_client_certificate(std::string base64)
{
    std::lock_guard lock(certificateMutex_);
    clientCertificate_ = std::move(base64);
}

void SecuritySettings::set_client_private_key(std::string base64)
{
    std::lock_guard lock(certificateMutex_);
    clientPrivatekey_ = std::move(base64);
}

bool SecuritySettings::same_as(const SecuritySettings& other) const
{
    // Each certificate getter locks its own record in turn, so the two texts are compared as they
    // were at the moment each one was read.
    return acceptAllServerCertificates == other.acceptAllServerCertificates &&
           useHmiServerCertificate == other.useHmiServerCertificate && useGlobalUaUser == other.useGlobalUaUser &&
           authEnabled == other.authEnabled && securityMode == other.securityMode && policyMode == other.policyMode &&
           certificateTrust == other.certificateTrust && globalUser == other.globalUser &&
           globalPassword == other.globalPassword && name == other.name &&
           client_certificate() == other.client_certificate() && client_private_key() == other.client_private_key();
}

bool SecuritySettings::same_as_written_back(const SecuritySettings& configured) const
{
    // The configured texts are copied once, so the emptiness test and the equality test below see
    // the same value even if a setter runs meanwhile.
    const std::string certificate = configured.client_certificate();
    const std::string key = configured.client_private_key();
    return acceptAllServerCertificates == configured.acceptAllServerCertificates &&
           useHmiServerCertificate == configured.useHmiServerCertificate &&
           useGlobalUaUser == configured.useGlobalUaUser && authEnabled == configured.authEnabled &&
           securityMode == configured.securityMode && policyMode == configured.policyMode &&
           certificateTrust == configured.certificateTrust && globalUser == configured.globalUser &&
           globalPassword == configured.globalPassword && name == configured.name &&
           (certificate.empty() || certificate == client_certificate()) && (key.empty() || key == client_private_key());
}

bool AdvancedSettings::is_ignored_node(const UaNodeId& node) const
{
    switch (node.identifier_type()) {
    case UaNodeIdType::Numeric:
        // The configured numbers are signed 32-bit: an identifier above INT32_MAX cannot be
        // one of them (it must not wrap onto a negative entry).
        return node.numeric() <= static_cast<std::uint32_t>(INT32_MAX) &&
               ignoreIntegerNodes.contains(static_cast<std::int32_t>(node.numeric()));
    // String identifiers are converted to UTF-8 before the lookup, because the ignore set holds
    // std::string entries.
    case UaNodeIdType::String: return ignoreStringNodes.contains(node.string_id().to_utf8());
    default: return false;
    }
}

std::int32_t clamp_timeout_ms(std::int64_t milliseconds, std::int32_t fallback)
{
    // Examples: 0 or -5 gives fallback, 1500 gives 1500, 900000 gives 600000; the 64-bit input is
    // checked before the cast, so large values cannot wrap.
    if (milliseconds <= 0) {
        return fallback;
    }
    return milliseconds > kMaxTimeoutMs ? kMaxTimeoutMs : static_cast<std::int32_t>(milliseconds);
}

} // namespace ZuvoOpcUa
