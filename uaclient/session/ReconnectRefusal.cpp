// The table of reconnect refusals that end a session's reconnect.
#include "uaclient/session/ReconnectRefusal.h"

namespace UaStack {

bool reconnect_falls_back(ReconnectStep step, UaStatusCode status)
{
    const UaStatusCode code = status & 0xFFFF0000u;
    if (!ua_is_bad(code)) {
        return false;
    }
    switch (step) {
    case ReconnectStep::Socket: return false; // away, or busy: the server has not looked at the channel
    case ReconnectStep::OpenChannel:
        // The server took the connection and answered the OpenSecureChannel with an Error message
        // or a close, or with a certificate other than the endpoint's: the channel as the session
        // opens it is refused. A silent server, a busy one and this process's own shortage are not
        // refusals.
        return code != OpcUa_BadTimeout && code != OpcUa_BadRequestTimeout && code != OpcUa_BadResourceUnavailable &&
               code != OpcUa_BadOutOfMemory && code != OpcUa_BadTcpServerTooBusy &&
               code != OpcUa_BadMaxConnectionsReached && code != OpcUa_BadShutdown && code != OpcUa_BadInvalidState;
    case ReconnectStep::Reactivate:
        if (code == OpcUa_BadSessionIdInvalid) {
            return true; // the server no longer knows the session: it has started anew
        }
        [[fallthrough]];
    case ReconnectStep::CreateSession:
    case ReconnectStep::ActivateNew:
        // BadCertificateInvalid up to BadCertificateIssuerRevoked, BadSecurityChecksFailed among them.
        return (code >= OpcUa_BadCertificateInvalid && code <= OpcUa_BadCertificateIssuerRevoked) ||
               code == OpcUa_BadCertificateChainIncomplete || code == OpcUa_BadCertificatePolicyCheckFailed ||
               code == OpcUa_BadNoValidCertificates;
    }
    return false;
}

} // namespace UaStack
