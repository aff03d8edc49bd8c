// GetEndpoints over a channel of its own.
#include "uaclient/client/UaDiscovery.h"

#include "uaclient/codec/services/DiscoveryService.h"
#include "uaclient/session/ClientSession.h"
#include "uaclient/transport/TcpTransport.h"

namespace UaClientSdk {

UaDiscovery::UaDiscovery() : UaDiscovery([] { return std::make_unique<UaStack::TcpTransport>(); }) {}

UaDiscovery::UaDiscovery(std::function<std::unique_ptr<UaStack::Transport>()> transportFactory)
    : transportFactory_(std::move(transportFactory))
{
}

UaStatus UaDiscovery::getEndpoints(ServiceSettings& serviceSettings, const UaString& discoveryUrl,
                                   const SessionSecurityInfo& securityInfo, UaEndpointDescriptions& endpoints,
                                   std::stop_token stop)
{
    if (securityInfo.messageSecurityMode != MessageSecurityMode::None) {
        return OpcUa_BadSecurityModeRejected;
    }
    if (stop.stop_requested()) {
        return OpcUa_BadShutdown;
    }
    using Clock = std::chrono::steady_clock;
    const auto timeout =
        std::chrono::milliseconds(serviceSettings.callTimeout == 0 ? 10000 : serviceSettings.callTimeout);
    const Clock::time_point deadline = Clock::now() + timeout;

    const auto connection = std::make_shared<UaStack::ChannelConnection>(transportFactory_());
    UaStack::ChannelConnection& channel = *connection;
    // Declared after the channel, so that a stop still running on another thread is waited for
    // before the channel goes.
    const std::stop_callback onStop(stop, [&channel] { channel.close(OpcUa_BadShutdown); });
    if (const UaStatusCode status = channel.open(discoveryUrl.to_utf8(), timeout, 600000); status != OpcUa_Good) {
        return stop.stop_requested() ? OpcUa_BadShutdown : status;
    }
    UaStack::GetEndpointsRequest request;
    request.endpointUrl = discoveryUrl;
    UaStack::GetEndpointsResponse response;
    UaStack::CallSettings settings;
    settings.timeout = std::max(std::chrono::milliseconds(1),
                                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    settings.returnDiagnostics = serviceSettings.returnDiagnostics;
    const UaStatusCode status = UaStack::ClientSession::invoke_on(channel, UaNodeId(), request, response, settings);
    channel.close();
    if (ua_is_bad(status)) {
        return stop.stop_requested() ? OpcUa_BadShutdown : status;
    }
    endpoints = std::move(response.endpoints);
    return status;
}

} // namespace UaClientSdk
