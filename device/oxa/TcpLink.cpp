/*
 * Sends one request at a time to the device over a reconnecting FrameSocket and checks each answer
 * before returning it. Every failure comes back as result -1 with an OxaLinkError. Any failure
 * after connecting closes the socket, so the next call reconnects.
 */
#include "device/oxa/TcpLink.h"

#include "device/oxa/DevsimFrames.h"
#include "device/oxa/KavOxaDll.h"

namespace ZuvoOxa {
namespace {

OxaAnswer link_failure(OxaLinkError cause)
{
    OxaAnswer answer;
    answer.result = -1;
    answer.linkError = cause;
    return answer;
}

} // namespace

OxaAnswer TcpLink::call(const OxaRequest& request, std::chrono::milliseconds timeout)
{
    std::lock_guard lock(mutex_);
    // One deadline covers connecting, sending and receiving together, so a slow connect leaves
    // less time for the answer.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A device that restarted (or dropped the link) while the link was idle has closed the
    // connection: the call connects anew instead of failing as aborted.
    if (socket_.is_open() && socket_.closed_while_idle()) {
        socket_.close();
    }
    if (!socket_.is_open()) {
        // Only a timed-out connect reports TimedOut; every other connect failure reports Refused.
        switch (FrameSocket::connect(host_, port_, deadline, socket_)) {
        case FrameIo::Ok: break;
        case FrameIo::TimedOut: return link_failure(OxaLinkError::TimedOut);
        default: return link_failure(OxaLinkError::Refused);
        }
    }
    // Ids grow per call and wrap at 2^32. The answer must carry this id, so an answer left over
    // from another exchange is rejected.
    const uint32_t id = nextId_++;
    // A failed exchange leaves the connection in an unknown place in the stream: close it.
    auto fail = [this](FrameIo io) {
        socket_.close();
        return link_failure(io == FrameIo::TimedOut ? OxaLinkError::TimedOut
                            : io == FrameIo::Closed ? OxaLinkError::Aborted
                                                    : OxaLinkError::Protocol);
    };
    // The counter goes up before the send, so a request whose send fails still counts.
    ++roundTrips_;
    if (FrameIo io = socket_.send_all(encode_request_frame({id, request}), deadline); io != FrameIo::Ok) {
        return fail(io);
    }
    std::vector<uint8_t> payload;
    if (FrameIo io = socket_.receive_frame(payload, deadline); io != FrameIo::Ok) {
        return fail(io);
    }
    std::optional<DevsimAnswerFrame> frame = decode_answer_payload(payload);
    // This is the largest data length accepted for the request kind. Kinds other than the three
    // named allow none, so any data in their answer fails. For example, a Read with readLength 4
    // answered with 5 bytes fails as Protocol.
    const uint64_t most = request.kind == OxaRequestKind::ReadDeviceInfo ? kOxaDeviceNameSize
                          : request.kind == OxaRequestKind::Read || request.kind == OxaRequestKind::ReadWrite
                              ? request.readLength
                              : 0;
    if (!frame || frame->id != id || frame->answer.data.size() > most) {
        return fail(FrameIo::Malformed);
    }
    return std::move(frame->answer);
}

uint64_t TcpLink::round_trips() const
{
    std::lock_guard lock(mutex_);
    return roundTrips_;
}

// Wraps a new TcpLink in a shared_ptr and returns whatever open_port returns for it.
int32_t open_tcp_port(const std::string& host, uint16_t tcpPort)
{
    return open_port(std::make_shared<TcpLink>(host, tcpPort));
}

} // namespace ZuvoOxa
