// GetEndpoints over a channel of its own.
#include "uaclient/client/UaDiscovery.h"

#include "uaclient/codec/services/DiscoveryService.h"
#include "uaclient/session/ClientSession.h"
#include "uaclient/session/ServiceMessage.h"
#include "uaclient/transport/NetworkLoop.h"
#include "uaclient/transport/OnceCompletion.h"
#include "uaclient/transport/TcpTransport.h"

#include <atomic>
#include <exception>
#include <optional>

namespace UaClientSdk {

// The default constructor gives every channel a fresh TcpTransport; the factory is called once per
// getEndpoints or getEndpointsAsync call.
UaDiscovery::UaDiscovery() : UaDiscovery([] { return std::make_unique<UaStack::TcpTransport>(); }) {}

UaDiscovery::UaDiscovery(std::function<std::unique_ptr<UaStack::Transport>()> transportFactory)
    : transportFactory_(std::move(transportFactory))
{
}

// Runs on the calling thread. It refuses a secured mode or an already requested stop before any
// network step, then runs open, request and close against one deadline.
UaStatus UaDiscovery::getEndpoints(ServiceSettings& serviceSettings, const UaString& discoveryUrl,
                                   const SessionSecurityInfo& securityInfo, UaEndpointDescriptions& endpoints,
                                   std::stop_token stop)
{
    // Only security None is accepted here; any other mode returns BadSecurityModeRejected without
    // a channel ever being made.
    if (securityInfo.messageSecurityMode != MessageSecurityMode::None) {
        return OpcUa_BadSecurityModeRejected;
    }
    if (stop.stop_requested()) {
        return OpcUa_BadShutdown;
    }
    using Clock = std::chrono::steady_clock;
    // A callTimeout of 0 falls back to 10000 ms. The time-out bounds open and request together:
    // callTimeout 3000 gives one 3 s deadline for both.
    const auto timeout =
        std::chrono::milliseconds(serviceSettings.callTimeout == 0 ? 10000 : serviceSettings.callTimeout);
    const Clock::time_point deadline = Clock::now() + timeout;

    // Each call builds its own channel from the factory, so two calls on the same UaDiscovery
    // share no connection state.
    const auto connection = std::make_shared<UaStack::ChannelConnection>(transportFactory_());
    UaStack::ChannelConnection& channel = *connection;
    // Declared after the channel, so that a stop still running on another thread is waited for
    // before the channel goes.
    const std::stop_callback onStop(stop, [&channel] { channel.close(OpcUa_BadShutdown); });
    // When a stop closed the channel during the open, the open fails with whatever the transport
    // reports; the caller gets BadShutdown instead.
    if (const UaStatusCode status = channel.open(discoveryUrl.to_utf8(), timeout, 600000); status != OpcUa_Good) {
        return stop.stop_requested() ? OpcUa_BadShutdown : status;
    }
    UaStack::GetEndpointsRequest request;
    request.endpointUrl = discoveryUrl;
    UaStack::GetEndpointsResponse response;
    UaStack::CallSettings settings;
    // The request gets only what the open left of the deadline. With a 10000 ms deadline and 9400
    // ms spent opening, it gets 600 ms. The floor of 1 ms keeps the time-out positive once the
    // deadline has passed.
    settings.timeout = std::max(std::chrono::milliseconds(1),
                                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    settings.returnDiagnostics = serviceSettings.returnDiagnostics;
    // The request goes over the bare channel with an empty NodeId, as no session is created for
    // discovery.
    const UaStatusCode status = UaStack::ClientSession::invoke_on(channel, UaNodeId(), request, response, settings);
    // The channel is closed before the status is examined, so it closes on success and failure
    // alike.
    channel.close();
    if (ua_is_bad(status)) {
        return stop.stop_requested() ? OpcUa_BadShutdown : status;
    }
    // Endpoints are replaced on any status that is not bad, so an uncertain status also delivers
    // them and is returned as it stands.
    endpoints = std::move(response.endpoints);
    return status;
}

namespace {

// One asynchronous GetEndpoints: its channel, its stop and its completion, called once.
struct EndpointsCall : std::enable_shared_from_this<EndpointsCall> {
    // The stop callback captures its own copy of this pointer, so closing from another thread
    // never depends on the EndpointsCall still existing.
    std::shared_ptr<UaStack::ChannelConnection> channel;
    std::stop_token stop;
    UaDiscovery::EndpointsCompletion done;
    // exchange(true) lets only the first finish() through. A stop close, a failed step and a late
    // completion may all reach finish(), but done runs once.
    std::atomic<bool> isFinished{false};
    // Held in an optional because a stop_callback cannot be default-constructed. As a member it is
    // destroyed with the call, which deregisters it from the stop token.
    std::optional<std::stop_callback<std::function<void()>>> onStop; // set once, before the open

    // Closes the channel, turns a bad status into BadShutdown when a stop was requested, then
    // hands status and endpoints to done.
    void finish(UaStatusCode status, UaEndpointDescriptions endpoints = {})
    {
        if (isFinished.exchange(true)) {
            return;
        }
        try {
            channel->close();
        } catch (const std::exception&) {
            // The channel ends with the call all the same; the completion must come.
        }
        // Only bad statuses are mapped. A good answer that arrives after a stop request is still
        // delivered with its endpoints.
        if (ua_is_bad(status) && stop.stop_requested()) {
            status = OpcUa_BadShutdown;
        }
        done(UaStatus(status), std::move(endpoints));
    }
    // What a step that threw ends the call with (run_step): its failure, once.
    auto failed()
    {
        // The returned handler holds the call through shared_from_this, so the call outlives the
        // step that failed. This requires the call to be owned by a shared_ptr, which the
        // make_shared below ensures.
        return [self = shared_from_this()](UaStatusCode status) { self->finish(status); };
    }
};

} // namespace

// The refusals are the same as in getEndpoints, but they are reported through the network loop.
// Every later outcome reaches done through finish().
void UaDiscovery::getEndpointsAsync(const ServiceSettings& serviceSettings, const UaString& discoveryUrl,
                                    const SessionSecurityInfo& securityInfo, std::stop_token stop,
                                    EndpointsCompletion done)
{
    UaStatusCode refusal = OpcUa_Good;
    if (securityInfo.messageSecurityMode != MessageSecurityMode::None) {
        refusal = OpcUa_BadSecurityModeRejected;
    } else if (stop.stop_requested()) {
        refusal = OpcUa_BadShutdown;
    }
    if (refusal != OpcUa_Good) {
        // The refusal is posted to the loop, so done never runs inside this call, even when
        // nothing was started.
        UaStack::NetworkLoop::post(
            [done = std::move(done), refusal] { done(UaStatus(refusal), UaEndpointDescriptions()); });
        return;
    }
    const auto timeout =
        std::chrono::milliseconds(serviceSettings.callTimeout == 0 ? 10000 : serviceSettings.callTimeout);
    UaStack::step_point("discovery start"); // the transport holds the network loop: it may start it
    // Nothing else owns the call: the lambdas that capture it (open completion, request
    // completion, failure handlers) keep it alive until the last of them has run.
    auto call = std::make_shared<EndpointsCall>();
    call->channel = std::make_shared<UaStack::ChannelConnection>(transportFactory_());
    call->stop = stop;
    call->done = std::move(done);
    // The deadline is taken from the channel's own clock, the same clock the request step later
    // measures the time left against.
    const auto deadline = call->channel->clock().now() + timeout;
    // A stop closes the channel: the step under way ends at once, and finish() answers BadShutdown.
    call->onStop.emplace(std::move(stop), [channel = call->channel] { channel->close(OpcUa_BadShutdown); });
    // Copied into an owned string because discoveryUrl and serviceSettings are references that
    // need not outlive this call, while the lambdas run later on the loop.
    const std::string url = discoveryUrl.to_utf8();
    const auto returnDiagnostics = serviceSettings.returnDiagnostics;
    // Each step runs inside the channel's completion, which counts as run already: a step that
    // throws (an allocation) must end the call itself, or nothing would.
    call->channel->open_async(url, timeout, 600000, [call, url, deadline, returnDiagnostics](UaStatusCode opened) {
        UaStack::run_step(
            [&] {
                // A failed open ends the call here; finish() turns it into BadShutdown if a stop
                // caused it.
                if (opened != OpcUa_Good) {
                    call->finish(opened);
                    return;
                }
                UaStack::step_point("discovery request");
                UaStack::ChannelConnection& channel = *call->channel;
                UaStack::GetEndpointsRequest request;
                request.endpointUrl = UaString(url);
                UaStack::CallSettings settings;
                // What the open left of the time-out, clamped at 0. With a 10000 ms deadline and
                // 10200 ms already spent, the request is encoded with a 0 ms time-out.
                settings.timeout =
                    std::max(std::chrono::milliseconds(0),
                             std::chrono::duration_cast<std::chrono::milliseconds>(deadline - channel.clock().now()));
                settings.returnDiagnostics = returnDiagnostics;
                // The id is drawn once and used both in the encoded message and in call_async,
                // which matches the answer to this request by it.
                const std::uint32_t requestId = channel.next_request_id();
                UaStack::BinaryWriter message =
                    UaStack::ClientSession::encode_request(channel, UaNodeId(), requestId, request, settings);
                channel.call_async(requestId, std::move(message), deadline, [call](UaStack::ResponseMessage&& answer) {
                    UaStack::run_step(
                        [&] {
                            // A non-Good status on the answer (a time-out, a closed channel or a
                            // stop) ends the call before any decoding.
                            if (answer.status != OpcUa_Good) {
                                call->finish(answer.status);
                                return;
                            }
                            UaStack::GetEndpointsResponse response;
                            // The body is decoded under the channel's response limits, so an
                            // oversized answer fails with a bad status rather than being accepted.
                            const UaStatusCode status = UaStack::ClientSession::decode_response(
                                answer.body(), response, call->channel->response_limits());
                            if (ua_is_bad(status)) {
                                call->finish(status);
                                return;
                            }
                            // Reached for good and uncertain statuses alike; both deliver the
                            // decoded endpoints.
                            call->finish(status, std::move(response.endpoints));
                        },
                        call->failed());
                });
            },
            call->failed());
    });
}

} // namespace UaClientSdk
