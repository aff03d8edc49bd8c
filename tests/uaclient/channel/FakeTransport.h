// A transport without a socket: tests queue the messages the "server" sends and look at what the
// client wrote. An optional responder sees every write and may queue answers, so recorded
// exchanges can be replayed against the channel and session layers.
#pragma once

#include "uaclient/channel/SecureChannel.h"
#include "uaclient/codec/BinaryWriter.h"
#include "uaclient/transport/Transport.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace UaTest {

class FakeTransport : public UaStack::Transport {
public:
    FakeTransport()
    {
        limits_.sendBufferSize = 65536;
        limits_.receiveBufferSize = 65536;
        limits_.maxResponseSize = 1 << 24;
    }

    // Ignores the endpoint and timeout and returns openStatus, so a test can make opening fail by
    // setting that field first.
    UaStatusCode open(const std::string&, std::chrono::milliseconds) override { return openStatus; }
    const UaStack::NegotiatedLimits& limits() const override { return limits_; }
    // Records a copy of the bytes under the lock, then calls the responder after the lock is
    // released. The responder typically calls push, which takes the same non-recursive mutex, so
    // calling it while locked would deadlock.
    UaStatusCode write(std::span<const std::uint8_t> bytes) override
    {
        std::function<void(std::vector<std::uint8_t>)> hook;
        {
            std::lock_guard lock(mutex_);
            // Once close() has run, writes fail and are not recorded, so written() lists only what
            // was sent while the transport was open.
            if (closed_) {
                return OpcUa_BadConnectionClosed;
            }
            written_.emplace_back(bytes.begin(), bytes.end());
            // Copies the responder under the lock, so the call below uses a stable copy even if a
            // test replaces the field concurrently.
            hook = responder;
        }
        if (hook) {
            hook(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        }
        return OpcUa_Good;
    }
    UaStatusCode read(std::vector<std::uint8_t>& message) override
    {
        std::unique_lock lock(mutex_);
        // Blocks until a message is queued or the transport is closed. Messages queued before
        // close are still delivered, because the queue is checked before the closed flag.
        arrived_.wait(lock, [this] { return closed_ || !incoming_.empty(); });
        if (!incoming_.empty()) {
            auto [status, bytes] = std::move(incoming_.front());
            incoming_.pop_front();
            message = std::move(bytes);
            // Returns the status that was pushed with the message, so a test can make a read fail
            // with any code while still handing over bytes.
            return status;
        }
        return OpcUa_BadConnectionClosed;
    }
    void close() override
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        // Notifies after unlocking and wakes every blocked reader, so all of them see the closed
        // flag and return BadConnectionClosed.
        arrived_.notify_all();
    }

    // Queues one message for read() in FIFO order. A non-Good status makes that read return the
    // status instead of success.
    void push(std::vector<std::uint8_t> message, UaStatusCode status = OpcUa_Good)
    {
        {
            std::lock_guard lock(mutex_);
            incoming_.emplace_back(status, std::move(message));
        }
        arrived_.notify_all();
    }
    // Returns a copy taken under the lock, so callers can inspect the messages while the channel
    // keeps writing.
    std::vector<std::vector<std::uint8_t>> written() const
    {
        std::lock_guard lock(mutex_);
        return written_;
    }
    // The tests call this before constructing the SecureChannel that reads these limits.
    void set_limits(const UaStack::NegotiatedLimits& limits) { limits_ = limits; }

    UaStatusCode openStatus = OpcUa_Good;
    // Receives a copy of each successful write on the writer's thread. It may push answers, so a
    // recorded exchange can be replayed in step with the client.
    std::function<void(std::vector<std::uint8_t>)> responder;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::pair<UaStatusCode, std::vector<std::uint8_t>>> incoming_;
    std::vector<std::vector<std::uint8_t>> written_;
    UaStack::NegotiatedLimits limits_;
    bool closed_ = false;
};

// Server-side chunks, built by hand so that tests can break them on purpose.
inline std::vector<std::uint8_t> server_chunk(UaStack::MessageType type, char chunkType, std::uint32_t channelId,
                                              std::uint32_t tokenId, std::uint32_t sequence, std::uint32_t requestId,
                                              std::span<const std::uint8_t> body)
{
    // The size field is written as 0 and patched at offset 4 once the chunk is complete. No
    // signature or encryption is applied; callers protect the chunk afterwards or tamper with it.
    UaStack::BinaryWriter writer;
    UaStack::write_message_header(writer, type, chunkType, 0);
    writer.write_u32(channelId);
    // An OPN chunk carries the asymmetric header for policy None, with a null certificate and a
    // null thumbprint. Every other type carries a token id.
    if (type == UaStack::MessageType::OpenChannel) {
        writer.write_string(UaStack::kSecurityPolicyNoneUri);
        writer.write_null_bytestring();
        writer.write_null_bytestring();
    } else {
        writer.write_u32(tokenId);
    }
    writer.write_u32(sequence);
    writer.write_u32(requestId);
    writer.write_bytes(body);
    writer.patch_u32(4, static_cast<std::uint32_t>(writer.size()));
    return writer.take();
}

// Views the string's characters without copying, so the span is valid only while the text outlives
// it. String literals, as the tests use, always do.
inline std::span<const std::uint8_t> as_bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace UaTest
