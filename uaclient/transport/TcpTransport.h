// UA-TCP over a TCP socket on the shared network loop (NetworkLoop): name resolution, connect and
// handshake as asynchronous operations under a deadline timer, then blocking reads by the
// callers whose answers are due, writes from the callers' threads, and a watch for input on the
// loop while no caller reads.
#pragma once

#include "uaclient/transport/Transport.h"

#include <atomic>
#include <memory>

namespace UaStack {

// Thread use: open() on one thread before anything else; then read() and set_read_deadline()
// on one thread at a time (handed over under a lock), write() from callers serialised by the
// secure channel, close() from any thread. An open holds the socket and nothing else: its steps
// run on the loop's threads and end by posting the completion (open() waits for it), which the
// deadline's timer or close() brings at once. The host is resolved first; the socket is made once
// the process's budget of socket opens (SocketOpenBudget) gives a place for the address it
// connects to (the first the host resolves to), held until the Acknowledge or the open's end; an
// open still waiting for one at its deadline fails with BadResourceUnavailable (also when one was
// granted too late for its connect to start), as does one that finds the process out of
// descriptors. Once open, the socket is a descriptor of its own,
// off the loop (which would otherwise wake at every message) except while watch_input() has put
// it there; it is only shut down by close() (a plain system call) so that a blocked read wakes
// up, and closed on the loop after the destructor, once the watch has let it go. A write waits for
// room in the socket until its deadline (set_write_deadline) at most, or until close().
class TcpTransport final : public Transport {
public:
    explicit TcpTransport(TransportLimits offered = {});
    ~TcpTransport() override;
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    [[nodiscard]] UaStatusCode open(const std::string& endpointUrl, std::chrono::milliseconds timeout) override;
    // The transport must outlive the completion.
    void open_async(const std::string& endpointUrl, std::chrono::milliseconds timeout,
                    std::function<void(UaStatusCode)> done) override;
    [[nodiscard]] const NegotiatedLimits& limits() const override { return negotiated_; }
    [[nodiscard]] UaStatusCode write(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] UaStatusCode write_parts(std::span<const std::span<const std::uint8_t>> parts) override;
    [[nodiscard]] UaStatusCode read(std::vector<std::uint8_t>& message) override;
    void close() override;
    // Counted in the process's budget as a closing connection to its server until close() or
    // the destructor.
    void mark_closing() override;
    [[nodiscard]] bool has_read_deadline() const override { return true; }
    void set_read_deadline(std::chrono::steady_clock::time_point deadline) override { readDeadline_ = deadline; }
    void set_write_deadline(std::chrono::steady_clock::time_point deadline) override { writeDeadline_ = deadline; }
    // The socket registered with the loop (an Asio wait for readability) only while watched. The
    // wait reads nothing and leaves the socket blocking for the callers; `ready` runs on the loop
    // once input (or the end of the stream) is there, also input that came before the wait.
    [[nodiscard]] bool watch_input(std::function<void()> ready) override;
    void stop_watch() override;

    // The text of the last Error message received (for logs and tests).
    [[nodiscard]] const std::string& error_reason() const { return errorReason_; }

    // The socket on the shared loop and an open's state (defined in TcpTransport.cpp, so that
    // Asio stays out of the files that use the transport; public for the open's handlers there).
    struct Socket;
    struct OpenOperation;

private:
    // Receives what has arrived into pending_ (at least one byte), waiting until readDeadline_
    // at most (BadTimeout).
    UaStatusCode receive_some(std::size_t& received);
    // Longest receive time-out set on the socket; a longer wait goes round several times.
    static constexpr std::int64_t kMaxReceiveTimeoutUs = 1 << 24;
    // Waits until the socket takes more bytes (or fails) and true, or false at the write deadline.
    bool wait_for_room();
    UaStatusCode take_message(std::vector<std::uint8_t>& message, bool& complete);
    // Takes over the opened socket (on a loop thread, before the open's completion runs).
    UaStatusCode finish_open(OpenOperation& op);
    // Gives the budget's ticket of mark_closing() back (the mark lives with the socket, which
    // learns its server once the open has resolved the host), once.
    void release_closing_mark();

    TransportLimits offered_;
    NegotiatedLimits negotiated_;
    std::shared_ptr<Socket> asio_; // shared with its handlers on the loop
    std::atomic<bool> closed_{false};
    std::atomic<bool> isConnected_{false}; // open() succeeded: close() may shut the socket down
    // The reading thread's deadline and the bytes received but not yet handed out (used by the
    // one thread that reads at a time).
    std::chrono::steady_clock::time_point readDeadline_ = std::chrono::steady_clock::time_point::max();
    std::vector<std::uint8_t> pending_;
    // The writing thread's deadline (set and used under the secure channel's send lock).
    std::chrono::steady_clock::time_point writeDeadline_ = std::chrono::steady_clock::time_point::max();
    std::size_t pendingStart_ = 0;
    std::size_t pendingEnd_ = 0;
    std::int64_t receiveTimeoutUs_ = 0; // the socket's receive time-out; 0: not set yet
    std::string errorReason_;
    int fd_ = -1; // the opened socket, taken off the loop (set before isConnected_)
};

} // namespace UaStack
