// Discovery without a session: the endpoints a server offers (GetEndpoints over a secure
// channel of its own with security None).
#pragma once

#include "uaclient/client/ServiceSettings.h"
#include "uaclient/client/SessionSecurityInfo.h"
#include "uaclient/client/UaStatus.h"
#include "uaclient/codec/services/EndpointTypes.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace UaStack {
class Transport;
} // namespace UaStack

namespace UaClientSdk {

class UaDiscovery {
public:
    UaDiscovery();
    // For tests: connections through the given transports instead of sockets.
    explicit UaDiscovery(std::function<std::unique_ptr<UaStack::Transport>()> transportFactory);

    // Opens a channel to discoveryUrl, asks for its endpoints and closes the channel, all within
    // the call time-out. The security record must ask for None (the default). On a bad status
    // `endpoints` is left as it was. A stop requested through `stop` (from any thread) ends the
    // call at once with BadShutdown.
    UaStatus getEndpoints(ServiceSettings& serviceSettings, const UaString& discoveryUrl,
                          const SessionSecurityInfo& securityInfo, UaEndpointDescriptions& endpoints,
                          std::stop_token stop = {});
    // The same without holding the calling thread: `done` gets the status and (when good) the
    // endpoints exactly once, on a thread of the client's network loop, never inside this call. A
    // stop requested through `stop` ends it at once with BadShutdown. A step that throws on the
    // loop (an allocation) ends it with BadResourceUnavailable. When it cannot be started (the
    // network loop's threads cannot be, or no memory) this call throws and `done` never runs.
    // `done` must not block.
    using EndpointsCompletion = std::function<void(UaStatus, UaEndpointDescriptions)>;
    void getEndpointsAsync(const ServiceSettings& serviceSettings, const UaString& discoveryUrl,
                           const SessionSecurityInfo& securityInfo, std::stop_token stop, EndpointsCompletion done);

private:
    std::function<std::unique_ptr<UaStack::Transport>()> transportFactory_;
};

} // namespace UaClientSdk
