// The security record of a connect. Only message security mode None is available so far; the
// certificate and PKI setup of the signing and encrypting modes is not built yet.
#include "connections/connection/UaHmiNamespaceConnection.h"

#include "support/log/Log.h"

namespace ZuvoOpcUa {

namespace {
constexpr std::int32_t kSecurityModeNone = 1;
}

UaStatus UaHmiNamespaceConnection::setup_security(ZuvoSrv::Context context,
                                                  UaClientSdk::SessionSecurityInfo& securityInfo, bool) {
    const std::shared_ptr<SecuritySettings> security = security_settings();
    if (!security) {
        return UaStatus(OpcUa_Bad);
    }
    if (security->securityMode == kSecurityModeNone) {
        // No discovery, no PKI folder, no files, no configuration writes. The relaxed
        // certificate rules of acceptAllServerCertificates have nothing to relax without a
        // server certificate.
        securityInfo.messageSecurityMode = UaClientSdk::MessageSecurityMode::None;
        securityInfo.sSecurityPolicy = UaString("http://opcfoundation.org/UA/SecurityPolicy#None");
        return UaStatus(OpcUa_Good);
    }
    // TODO(issue 7): certificate, PKI store and endpoint selection for the other modes.
    ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OPCUA_SECURITY_MODE_NOT_SUPPORTED", context)
        .add_parameter(name)
        .add_parameter(security->securityMode)
        .add_parameter(security->name);
    return UaStatus(OpcUa_BadSecurityModeRejected);
}

} // namespace ZuvoOpcUa
