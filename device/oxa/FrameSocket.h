// FrameSocket: a connected TCP socket that sends and receives whole devsim frames, each step
// bounded by a deadline. Used by the TCP device link and by zuvo-devsim.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ZuvoOxa {

enum class FrameIo { Ok, Closed, TimedOut, Malformed };

class FrameSocket {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>; // none: wait for ever

    FrameSocket() = default;
    explicit FrameSocket(int fd) : fd_(fd) {}
    ~FrameSocket() { close(); }
    FrameSocket(FrameSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FrameSocket& operator=(FrameSocket&& other) noexcept;
    FrameSocket(const FrameSocket&) = delete;
    FrameSocket& operator=(const FrameSocket&) = delete;

    // Connects to host:port (numeric IPv4 or "localhost"); Closed when refused, TimedOut.
    static FrameIo connect(const std::string& host, uint16_t port, Deadline deadline, FrameSocket& out);

    bool is_open() const { return fd_ >= 0; }
    void close();
    // Whether the peer closed or reset the connection while it was idle (between two calls,
    // when nothing may arrive on it): an end of stream, a reset, or bytes nobody asked for.
    // Does not wait.
    bool closed_while_idle() const;

    FrameIo send_all(std::span<const uint8_t> bytes, Deadline deadline);
    // One frame's payload; Malformed when the header announces more than the protocol allows.
    FrameIo receive_frame(std::vector<uint8_t>& payload, Deadline deadline);

private:
    FrameIo receive_exact(uint8_t* out, size_t length, Deadline deadline);
    FrameIo wait(short events, Deadline deadline);

    int fd_ = -1;
};

} // namespace ZuvoOxa
