// The default asynchronous open: the synchronous one, run on the shared loop.
#include "uaclient/transport/Transport.h"

#include "uaclient/transport/NetworkLoop.h"

namespace UaStack {

void Transport::open_async(const std::string& endpointUrl, std::chrono::milliseconds timeout,
                           std::function<void(UaStatusCode)> done)
{
    NetworkLoop::post([this, endpointUrl, timeout, done = std::move(done)] { done(open(endpointUrl, timeout)); });
}

} // namespace UaStack
