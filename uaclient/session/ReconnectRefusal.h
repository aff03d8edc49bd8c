// Which failed reconnect attempts of a lost session were refused by a server that is there again,
// for what the session was opened with (its endpoint, the server certificate, the session), so
// that only a new connect with the server's endpoints as they are now can succeed: the table the
// session's fallback (SessionOptions::fallBackOnRefusedReconnect) follows.
#pragma once

#include "uaclient/types/StatusCodes.h"

namespace UaStack {

// The step at which a reconnect attempt failed.
enum class ReconnectStep {
    Socket,        // the socket, its Hello and the server's Acknowledge (the server may be away)
    OpenChannel,   // OpenSecureChannel, on a connection the server took
    Reactivate,    // ActivateSession of the session on the new channel
    CreateSession, // a new session, after the server refused the re-activation
    ActivateNew,   // the new session's ActivateSession
};

// Whether a reconnect attempt that failed at `step` with `status` was refused so: an Error message
// or a close answering the OpenSecureChannel, or a server certificate other than the endpoint's
// (not a time-out, a busy server, nor a shortage of this process); a refused certificate or
// security check in a session step (BadCertificate..., BadSecurityChecksFailed); a server that no
// longer knows the session (BadSessionIdInvalid answering its re-activation). A server that is
// away, busy or silent is not: the reconnect goes on. Info bits are ignored.
[[nodiscard]] bool reconnect_falls_back(ReconnectStep step, UaStatusCode status);

} // namespace UaStack
