// TcpLink: the device link to zuvo-devsim over TCP. It connects on the first call, after a
// failure, and when it finds the connection closed by the device while it was idle (a device
// restart then costs no failed call); a connection dropped during a call fails it with Aborted,
// a device that does not answer in time with TimedOut (the connection is then closed, so no late
// answer is taken for a later call).
#pragma once

#include "device/oxa/FrameSocket.h"
#include "device/oxa/OxaLink.h"

#include <mutex>
#include <string>

namespace ZuvoOxa {

class TcpLink : public OxaLink {
public:
    TcpLink(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}
    OxaAnswer call(const OxaRequest& request, std::chrono::milliseconds timeout) override;

    // Number of request frames sent since the link was made (device round trips).
    uint64_t round_trips() const;

private:
    std::string host_;
    uint16_t port_;
    mutable std::mutex mutex_; // one call at a time on the connection
    FrameSocket socket_;
    uint32_t nextId_ = 1;
    uint64_t roundTrips_ = 0;
};

} // namespace ZuvoOxa
