/*
 * Owns one nonblocking TCP socket descriptor and moves whole devsim frames over it, each step
 * under an optional deadline. connect builds the socket and hands it to the caller only once it is
 * connected. send_all and receive_exact loop over nonblocking send and recv, and when the kernel
 * has no room or no data they park in wait, which polls until the deadline passes. receive_frame
 * reads the four-byte header, checks the announced length, then reads exactly that many payload
 * bytes. A descriptor has one owner: a move hands it over and leaves -1 behind, and close can be
 * repeated.
 */
#include "device/oxa/FrameSocket.h"

#include "device/oxa/DevsimFrames.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZuvoOxa {

FrameSocket& FrameSocket::operator=(FrameSocket&& other) noexcept
{
    // A self-move leaves the socket untouched; otherwise the old descriptor is closed before the
    // other's is taken over, so it does not leak.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void FrameSocket::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool FrameSocket::closed_while_idle() const
{
    if (fd_ < 0) {
        return true;
    }
    // A zero time-out makes this a probe that never blocks; POLLRDHUP also reports a peer that
    // shut down its sending side.
    pollfd fd{fd_, POLLIN | POLLRDHUP, 0};
    int ready = 0;
    do {
        ready = ::poll(&fd, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0; // readable (end of stream or stray bytes), hung up, in error, or poll failed
}

FrameIo FrameSocket::wait(short events, Deadline deadline)
{
    for (;;) {
        int timeoutMs = -1;
        if (deadline) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return FrameIo::TimedOut;
            }
            // The cast to milliseconds rounds down, so one millisecond is added to keep poll from
            // waking just before the deadline and looping; the cap keeps the value within int.
            timeoutMs = static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30));
        }
        pollfd fd{fd_, events, 0};
        // A time-out (0) or EINTR goes round the loop again, which recomputes the time left and
        // returns TimedOut once the deadline has passed.
        int ready = ::poll(&fd, 1, timeoutMs);
        if (ready > 0) {
            return FrameIo::Ok; // errors and hang-ups show in the following read or write
        }
        if (ready < 0 && errno != EINTR) {
            return FrameIo::Closed;
        }
    }
}

FrameIo FrameSocket::connect(const std::string& host, uint16_t port, Deadline deadline, FrameSocket& out)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only numeric IPv4 text is parsed; "localhost" is the one name mapped, to 127.0.0.1.
    if (::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &address.sin_addr) != 1) {
        return FrameIo::Closed;
    }
    FrameSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.is_open()) {
        return FrameIo::Closed;
    }
    int one = 1;
    ::setsockopt(socket.fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(socket.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            return FrameIo::Closed;
        }
        // A nonblocking connect finishes in the background; writability marks its end and SO_ERROR
        // tells whether it succeeded.
        if (FrameIo io = socket.wait(POLLOUT, deadline); io != FrameIo::Ok) {
            return io;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return FrameIo::Closed;
        }
    }
    // On every earlier return the local socket's destructor closes the descriptor and out is left
    // as it was.
    out = std::move(socket);
    return FrameIo::Ok;
}

FrameIo FrameSocket::send_all(std::span<const uint8_t> bytes, Deadline deadline)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (FrameIo io = wait(POLLOUT, deadline); io != FrameIo::Ok) {
                return io;
            }
        } else {
            return FrameIo::Closed;
        }
    }
    return FrameIo::Ok;
}

FrameIo FrameSocket::receive_exact(uint8_t* out, size_t length, Deadline deadline)
{
    size_t done = 0;
    while (done < length) {
        ssize_t got = ::recv(fd_, out + done, length - done, MSG_DONTWAIT);
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (FrameIo io = wait(POLLIN, deadline); io != FrameIo::Ok) {
                return io;
            }
        } else {
            // A zero-length request never reaches this loop and returns Ok.
            return FrameIo::Closed; // 0: the peer closed; < 0: reset
        }
    }
    return FrameIo::Ok;
}

FrameIo FrameSocket::receive_frame(std::vector<uint8_t>& payload, Deadline deadline)
{
    uint8_t header[kDevsimFrameHeaderSize];
    if (FrameIo io = receive_exact(header, sizeof header, deadline); io != FrameIo::Ok) {
        return io;
    }
    std::optional<uint32_t> length = frame_payload_length(std::span<const uint8_t, kDevsimFrameHeaderSize>(header));
    if (!length) {
        return FrameIo::Malformed;
    }
    // The length is already bounded by kDevsimMaxPayload, so a header cannot make this allocate
    // more; after a failed read payload keeps the announced size with only part of it filled.
    payload.resize(*length);
    return receive_exact(payload.data(), payload.size(), deadline);
}

} // namespace ZuvoOxa
