// Requests in flight on one secure channel, keyed by request id: the reader thread hands each
// response to the caller waiting for it; a caller whose deadline passes leaves without breaking
// the channel; closing the channel fails every waiting caller with one status.
#pragma once

#include "uaclient/codec/StatusCodes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace UaStack {

// A complete response message: the bytes of its body (from the type's encoding id on) live in
// `buffer` from `bodyOffset`. A bad `status` means the message failed as a whole (abort chunk,
// channel closed, time-out) and `buffer` is empty.
struct ResponseMessage {
    UaStatusCode status = OpcUa_Good;
    std::vector<std::uint8_t> buffer;
    std::size_t bodyOffset = 0;

    [[nodiscard]] std::span<const std::uint8_t> body() const
    {
        return std::span<const std::uint8_t>(buffer).subspan(bodyOffset);
    }
};

// Thread-safe. One mutex guards the map; each pending request has its own mutex and condition
// so that completing one request wakes only its caller.
class RequestTracker {
public:
    using Clock = std::chrono::steady_clock;

    class Pending {
    public:
        explicit Pending(Clock::time_point deadline) : deadline_(deadline) {}
        // Blocks until the response arrives, the request fails, or the deadline passes
        // (BadTimeout).
        ResponseMessage wait();
        void complete(ResponseMessage&& message);
        [[nodiscard]] Clock::time_point deadline() const { return deadline_; }

    private:
        const Clock::time_point deadline_;
        std::mutex mutex_;
        std::condition_variable done_;
        bool isDone_ = false;
        ResponseMessage message_;
    };

    // Registers a request before it is sent. Fails with the closing status when the tracker has
    // been closed (the caller must not send then).
    [[nodiscard]] UaStatusCode add(std::uint32_t requestId, Clock::time_point deadline,
                                   std::shared_ptr<Pending>& pending);
    // Hands a response to its caller; false when no caller waits for that id any longer (it
    // timed out or never existed): the response is dropped.
    bool complete(std::uint32_t requestId, ResponseMessage&& message);
    // Forgets a request whose caller leaves (time-out, send failure).
    void remove(std::uint32_t requestId);
    // Fails every waiting request with `status` and refuses new ones until reopen().
    void close(UaStatusCode status);
    void reopen();
    [[nodiscard]] std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<Pending>> pending_;
    UaStatusCode closedStatus_ = OpcUa_Good;
};

} // namespace UaStack
