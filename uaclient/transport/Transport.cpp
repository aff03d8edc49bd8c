// The default asynchronous open: the synchronous one, run on the shared loop.
#include "uaclient/transport/Transport.h"

#include "uaclient/transport/NetworkLoop.h"

#include <boost/asio/post.hpp>

namespace UaStack {

void Transport::open_async(const std::string& endpointUrl, std::chrono::milliseconds timeout,
                           std::function<void(UaStatusCode)> done)
{
    auto loop = NetworkLoop::acquire();
    boost::asio::io_context& context = loop->context();
    boost::asio::post(context, [this, loop = std::move(loop), endpointUrl, timeout, done = std::move(done)] {
        done(open(endpointUrl, timeout));
    });
}

} // namespace UaStack
