// UA-TCP over a Boost.Asio TCP socket.
#include "uaclient/transport/TcpTransport.h"

#include "uaclient/transport/OpcTcpUrl.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace UaStack {
namespace {

using Clock = std::chrono::steady_clock;

UaStatusCode status_of(const boost::system::error_code& error)
{
    if (!error) {
        return OpcUa_Good;
    }
    if (error == boost::asio::error::eof || error == boost::asio::error::connection_reset ||
        error == boost::asio::error::broken_pipe || error == boost::asio::error::shut_down ||
        error == boost::asio::error::operation_aborted || error == boost::asio::error::bad_descriptor) {
        return OpcUa_BadConnectionClosed;
    }
    if (error == boost::asio::error::connection_refused) {
        return OpcUa_BadConnectionRejected;
    }
    return OpcUa_BadCommunicationError;
}

// Largest Error message accepted: header, code, length prefix and a reason of 4096 bytes.
constexpr std::uint32_t kMaxErrorMessageSize = kMessageHeaderSize + 8 + kMaxErrorReasonLength;

} // namespace

struct TcpTransport::Socket {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket{io};
};

TcpTransport::TcpTransport(TransportLimits offered)
    : offered_(offered), asio_(std::make_unique<Socket>()), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TcpTransport::~TcpTransport()
{
    boost::system::error_code ignored;
    asio_->socket.close(ignored);
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

UaStatusCode TcpTransport::run_until(Clock::time_point deadline, const bool& done)
{
    // In short slices, so that close() from another thread ends a connect at once.
    constexpr auto kSlice = std::chrono::milliseconds(20);
    asio_->io.restart();
    while (!done) {
        if (closed_.load(std::memory_order_acquire)) {
            return OpcUa_BadConnectionClosed;
        }
        const Clock::time_point sliceEnd = std::min(deadline, Clock::now() + kSlice);
        if (asio_->io.run_one_until(sliceEnd) == 0 && !done) {
            if (Clock::now() >= deadline) {
                return OpcUa_BadTimeout;
            }
            asio_->io.restart();
        }
    }
    return OpcUa_Good;
}

UaStatusCode TcpTransport::connect_socket(const std::string& host, std::uint16_t port, Clock::time_point deadline)
{
    boost::asio::ip::tcp::resolver resolver(asio_->io);
    bool done = false;
    boost::system::error_code result;
    resolver.async_resolve(
        host, std::to_string(port),
        [&](const boost::system::error_code& error, boost::asio::ip::tcp::resolver::results_type endpoints) {
            if (error) {
                result = error;
                done = true;
                return;
            }
            boost::asio::async_connect(
                asio_->socket, endpoints,
                [&](const boost::system::error_code& connectError, const boost::asio::ip::tcp::endpoint&) {
                    result = connectError;
                    done = true;
                });
        });
    if (const UaStatusCode status = run_until(deadline, done); status != OpcUa_Good) {
        resolver.cancel();
        boost::system::error_code ignored;
        asio_->socket.close(ignored);
        asio_->io.restart();
        asio_->io.run(); // lets the cancelled handlers finish before their captures go away
        return status;
    }
    if (result) {
        const UaStatusCode status = status_of(result);
        return status == OpcUa_BadConnectionClosed ? OpcUa_BadConnectionRejected : status;
    }
    boost::system::error_code ignored;
    asio_->socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    return OpcUa_Good;
}

UaStatusCode TcpTransport::handshake(const std::string& endpointUrl, Clock::time_point deadline)
{
    HelloMessage hello;
    hello.limits = offered_;
    hello.endpointUrl = endpointUrl.substr(0, kMaxEndpointUrlLength);
    const std::vector<std::uint8_t> helloBytes = encode_hello(hello);

    bool done = false;
    boost::system::error_code result;
    std::uint8_t headerBytes[kMessageHeaderSize];
    std::vector<std::uint8_t> body;
    MessageHeader header;
    UaStatusCode headerStatus = OpcUa_Good;
    boost::asio::async_write(
        asio_->socket, boost::asio::buffer(helloBytes), [&](const boost::system::error_code& error, std::size_t) {
            if (error) {
                result = error;
                done = true;
                return;
            }
            boost::asio::async_read(
                asio_->socket, boost::asio::buffer(headerBytes),
                [&](const boost::system::error_code& readError, std::size_t) {
                    if (readError) {
                        result = readError;
                        done = true;
                        return;
                    }
                    headerStatus = decode_message_header(headerBytes, header);
                    const bool sizeOk = header.messageSize <= kMaxErrorMessageSize;
                    if (headerStatus != OpcUa_Good || !sizeOk ||
                        (header.type != MessageType::Acknowledge && header.type != MessageType::Error)) {
                        if (headerStatus == OpcUa_Good) {
                            headerStatus = sizeOk ? OpcUa_BadTcpMessageTypeInvalid : OpcUa_BadTcpMessageTooLarge;
                        }
                        done = true;
                        return;
                    }
                    body.resize(header.messageSize - kMessageHeaderSize);
                    boost::asio::async_read(asio_->socket, boost::asio::buffer(body),
                                            [&](const boost::system::error_code& bodyError, std::size_t) {
                                                result = bodyError;
                                                done = true;
                                            });
                });
        });
    if (const UaStatusCode status = run_until(deadline, done); status != OpcUa_Good) {
        boost::system::error_code ignored;
        asio_->socket.close(ignored);
        asio_->io.restart();
        asio_->io.run();
        return status;
    }
    if (result) {
        return status_of(result);
    }
    if (headerStatus != OpcUa_Good) {
        return headerStatus;
    }
    if (header.type == MessageType::Error) {
        ErrorMessage error;
        if (decode_error(body, error) != OpcUa_Good) {
            return OpcUa_BadTcpInternalError;
        }
        errorReason_ = error.reason;
        return ua_is_bad(error.error) ? error.error : OpcUa_BadTcpInternalError;
    }
    TransportLimits acknowledged;
    if (const UaStatusCode status = decode_acknowledge(body, acknowledged); status != OpcUa_Good) {
        return status;
    }
    return negotiate_limits(offered_, acknowledged, negotiated_);
}

UaStatusCode TcpTransport::open(const std::string& endpointUrl, std::chrono::milliseconds timeout)
{
    OpcTcpUrl url;
    if (const UaStatusCode status = parse_opc_tcp_url(endpointUrl, url); status != OpcUa_Good) {
        return status;
    }
    const Clock::time_point deadline = Clock::now() + timeout;
    if (const UaStatusCode status = connect_socket(url.host, url.port, deadline); status != OpcUa_Good) {
        return status;
    }
    if (const UaStatusCode status = handshake(endpointUrl, deadline); status != OpcUa_Good) {
        boost::system::error_code ignored;
        asio_->socket.close(ignored);
        return status;
    }
    // From here on the socket is used with blocking calls: one recv per read instead of
    // recv, poll and recv again.
    boost::system::error_code ignored;
    asio_->socket.native_non_blocking(false, ignored);
    pending_.assign(static_cast<std::size_t>(negotiated_.receiveBufferSize) + 65536, 0);
    pendingStart_ = 0;
    pendingEnd_ = 0;
    isConnected_.store(true, std::memory_order_release);
    return OpcUa_Good;
}

UaStatusCode TcpTransport::write(std::span<const std::uint8_t> bytes)
{
    if (closed_.load(std::memory_order_acquire)) {
        return OpcUa_BadConnectionClosed;
    }
    boost::system::error_code error;
    boost::asio::write(asio_->socket, boost::asio::buffer(bytes.data(), bytes.size()), error);
    return status_of(error);
}

UaStatusCode TcpTransport::write_parts(std::span<const std::span<const std::uint8_t>> parts)
{
    if (closed_.load(std::memory_order_acquire)) {
        return OpcUa_BadConnectionClosed;
    }
    std::vector<boost::asio::const_buffer> buffers;
    buffers.reserve(parts.size());
    for (const auto& part : parts) {
        buffers.emplace_back(part.data(), part.size());
    }
    boost::system::error_code error;
    boost::asio::write(asio_->socket, buffers, error);
    return status_of(error);
}

UaStatusCode TcpTransport::take_message(std::vector<std::uint8_t>& message, bool& complete)
{
    complete = false;
    const std::size_t available = pendingEnd_ - pendingStart_;
    if (available < kMessageHeaderSize) {
        return OpcUa_Good;
    }
    MessageHeader header;
    const std::span<const std::uint8_t> bytes(pending_.data() + pendingStart_, available);
    if (const UaStatusCode status = decode_message_header(bytes, header); status != OpcUa_Good) {
        return status;
    }
    const std::uint32_t limit =
        header.type == MessageType::Error ? kMaxErrorMessageSize : negotiated_.receiveBufferSize;
    if (header.messageSize > limit) {
        return OpcUa_BadTcpMessageTooLarge;
    }
    if (available < header.messageSize) {
        return OpcUa_Good;
    }
    if (header.type == MessageType::Error) {
        ErrorMessage error;
        if (decode_error(bytes.subspan(kMessageHeaderSize, header.messageSize - kMessageHeaderSize), error) !=
            OpcUa_Good) {
            return OpcUa_BadTcpInternalError;
        }
        errorReason_ = error.reason;
        return ua_is_bad(error.error) ? error.error : OpcUa_BadTcpInternalError;
    }
    if (header.type != MessageType::Message && header.type != MessageType::OpenChannel &&
        header.type != MessageType::CloseChannel) {
        return OpcUa_BadTcpMessageTypeInvalid;
    }
    message.assign(bytes.begin(), bytes.begin() + header.messageSize);
    pendingStart_ += header.messageSize;
    complete = true;
    return OpcUa_Good;
}

UaStatusCode TcpTransport::read(std::vector<std::uint8_t>& message)
{
    for (;;) {
        if (closed_.load(std::memory_order_acquire)) {
            return OpcUa_BadConnectionClosed;
        }
        bool complete = false;
        if (const UaStatusCode status = take_message(message, complete); status != OpcUa_Good) {
            return status;
        }
        if (complete) {
            return OpcUa_Good;
        }
        // Move the partial message to the front so that a whole chunk always fits.
        if (pendingStart_ > 0) {
            std::memmove(pending_.data(), pending_.data() + pendingStart_, pendingEnd_ - pendingStart_);
            pendingEnd_ -= pendingStart_;
            pendingStart_ = 0;
        }
        std::size_t received = 0;
        if (const UaStatusCode status = receive_some(received); status != OpcUa_Good) {
            return status;
        }
        pendingEnd_ += received;
    }
}

UaStatusCode TcpTransport::receive_some(std::size_t& received)
{
    // One blocking recv per wait: the socket's receive time-out (SO_RCVTIMEO) keeps it within
    // the deadline. The time-out is only set again when it would outlast the time left, and
    // then to a power of two of microseconds at most that long, so that calls with similar
    // deadlines (the usual case) leave it alone; a wait that ends early just goes round again.
    const int socket = asio_->socket.native_handle();
    for (;;) {
        if (closed_.load(std::memory_order_acquire)) {
            return OpcUa_BadConnectionClosed;
        }
        int flags = 0;
        if (readDeadline_ != Clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(readDeadline_ - Clock::now()).count();
            if (left <= 0) {
                flags = MSG_DONTWAIT; // only what is there already
            } else if (receiveTimeoutUs_ == 0 || receiveTimeoutUs_ > left) {
                std::int64_t timeout = 1;
                while (timeout * 2 <= left && timeout < kMaxReceiveTimeoutUs) {
                    timeout *= 2;
                }
                timeval value{};
                value.tv_sec = static_cast<time_t>(timeout / 1000000);
                value.tv_usec = static_cast<suseconds_t>(timeout % 1000000);
                if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
                    return closed_.load(std::memory_order_acquire) ? OpcUa_BadConnectionClosed
                                                                   : OpcUa_BadCommunicationError;
                }
                receiveTimeoutUs_ = timeout;
            }
        }
        const ssize_t count = ::recv(socket, pending_.data() + pendingEnd_, pending_.size() - pendingEnd_, flags);
        if (count > 0) {
            received = static_cast<std::size_t>(count);
            return OpcUa_Good;
        }
        if (count == 0) {
            return OpcUa_BadConnectionClosed; // end of stream
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (readDeadline_ != Clock::time_point::max() && Clock::now() >= readDeadline_) {
                return OpcUa_BadTimeout;
            }
            continue; // the time-out was shorter than the time left, or there is no deadline
        }
        if (closed_.load(std::memory_order_acquire) || error == ECONNRESET || error == EPIPE || error == ESHUTDOWN ||
            error == EBADF || error == ENOTCONN) {
            return OpcUa_BadConnectionClosed;
        }
        return OpcUa_BadCommunicationError;
    }
}

bool TcpTransport::wait_for_input()
{
    if (wakeFd_ < 0 || !isConnected_.load(std::memory_order_acquire)) {
        return false;
    }
    pollfd fds[2] = {{asio_->socket.native_handle(), POLLIN | POLLRDHUP, 0}, {wakeFd_, POLLIN, 0}};
    while (!closed_.load(std::memory_order_acquire)) {
        const int ready = ::poll(fds, 2, -1);
        if (ready > 0) {
            if (fds[1].revents != 0) {
                std::uint64_t count = 0;
                (void)!::read(wakeFd_, &count, sizeof count);
            }
            break;
        }
        if (ready < 0 && errno != EINTR) {
            break; // the read that follows finds out what is wrong
        }
    }
    return true;
}

void TcpTransport::wake_input_wait()
{
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }
}

void TcpTransport::close()
{
    closed_.store(true, std::memory_order_release);
    wake_input_wait();
    // While open() runs, the socket belongs to the connecting thread: it sees closed_ within a
    // slice and gives up by itself.
    if (!isConnected_.load(std::memory_order_acquire)) {
        return;
    }
    boost::system::error_code ignored;
    asio_->socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
}

} // namespace UaStack
