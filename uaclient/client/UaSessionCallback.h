// The session's notifications to its owner: changes of the connection status.
#pragma once

#include "uaclient/session/ReconnectRefusal.h"
#include "uaclient/types/StatusCodes.h"

#include <cstdint>

namespace UaClientSdk {

namespace UaClient {
enum ServerStatus : std::int32_t {
    Disconnected = 0,
    Connected = 1,
    ConnectionWarningWatchdogTimeout = 2,
    ConnectionErrorApiReconnect = 3,
    ServerShutdown = 4,
    NewSessionCreated = 5,
};
} // namespace UaClient

// Called on the session's own threads (the connecting thread for the first Connected, the
// keep-alive thread afterwards), never while the session holds a lock; the callback may call
// the session's services.
class UaSessionCallback {
public:
    virtual ~UaSessionCallback() = default;
    virtual void connectionStatusChanged(std::uint32_t clientConnectionId, UaClient::ServerStatus serverStatus) = 0;
    // A reconnect attempt of a lost session failed with `status` at `step`; `endsReconnect`: the
    // server refused it for what the session was opened with
    // (SessionConnectInfo::bFallBackOnRefusedReconnect), the session reconnects no more and reports
    // Disconnected next: its owner connects anew. On a thread of the network loop; must not block,
    // nor release the session. Nothing by default.
    virtual void reconnectFailed(std::uint32_t clientConnectionId, UaStatusCode status, UaStack::ReconnectStep step,
                                 bool endsReconnect)
    {
        (void)clientConnectionId;
        (void)status;
        (void)step;
        (void)endsReconnect;
    }
};

} // namespace UaClientSdk
