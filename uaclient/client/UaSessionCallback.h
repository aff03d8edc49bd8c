// The session's notifications to its owner: changes of the connection status.
#pragma once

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
};

} // namespace UaClientSdk
