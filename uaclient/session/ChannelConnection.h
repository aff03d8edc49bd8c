// One connection to a server at the message level: the transport, the secure channel on it,
// the reading of responses (by the waiting callers themselves, one at a time, with the
// connection's own reader thread watching the idle stream), and the OpenSecureChannel exchanges
// (issue, renew at 75 % of the token lifetime) and the closing CloseSecureChannel.
#pragma once

#include "uaclient/channel/SecureChannel.h"
#include "uaclient/session/RequestTracker.h"
#include "uaclient/transport/Transport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace UaStack {

// Thread use: open() by the owner before anything else; close() from any thread but the reader;
// call() from any thread once open; the reader thread is private. A connection is opened once;
// a reconnect makes a new one. The broken-channel listener is called once, on the thread that
// was reading (a caller or the reader thread), when the stream fails while the channel is open;
// it must not call close() (it should only signal the owner).
//
// Reading: a caller whose response is due reads the stream itself while no other thread does
// (the reader role of RequestTracker), completes the other callers' responses it comes across,
// and hands the role on when its own response is there. This saves the wake-up of a second
// thread per call. The reader thread only looks at the stream while no request is in flight,
// kIdleCheckInterval after its last look, so that a connection the server drops is noticed
// without a call. A call that outlasts the interval is not looked in on every interval: the
// thread sleeps until it ends. Between looks on an idle channel it waits for input
// (Transport::wait_for_input) where the transport can. A transport whose reads cannot stop at
// a deadline is read by the reader thread alone.
//
// Call deadlines and the renewal time are on the connection's SessionClock; the reader thread's
// idle interval is on the steady clock.
class ChannelConnection : public std::enable_shared_from_this<ChannelConnection> {
public:
    using Clock = std::chrono::steady_clock; // the type of deadlines; their time source is clock()

    explicit ChannelConnection(std::unique_ptr<Transport> transport, SessionClockPtr clock = SessionClock::steady());
    ~ChannelConnection();
    ChannelConnection(const ChannelConnection&) = delete;
    ChannelConnection& operator=(const ChannelConnection&) = delete;

    void set_broken_listener(std::function<void(UaStatusCode)> listener) { brokenListener_ = std::move(listener); }
    // The channel's security (SecureChannel::configure); before open().
    [[nodiscard]] UaStatusCode set_security(const ChannelSecurity& security) { return channel_.configure(security); }

    // Connects, starts the reader and issues the first security token.
    [[nodiscard]] UaStatusCode open(const std::string& endpointUrl, std::chrono::milliseconds timeout,
                                    std::uint32_t requestedLifetime);
    // Asks for a new token on the open channel.
    [[nodiscard]] UaStatusCode renew(std::chrono::milliseconds timeout);

    // The asynchronous forms, for a connection owned by a std::shared_ptr: none holds the calling
    // thread. Each calls its completion exactly once, on a thread of the shared network loop
    // (NetworkLoop), never inside the call that started it and never with a lock of the
    // connection held, and holds the connection until then (its owner may let go meanwhile).
    // close() ends them at once with the close's status. A completion must not block.
    using Completion = std::function<void(UaStatusCode)>;
    using ResponseCompletion = std::function<void(ResponseMessage&&)>; // the status in the message
    // open(): the transport's open_async, then the first OpenSecureChannel.
    void open_async(const std::string& endpointUrl, std::chrono::milliseconds timeout, std::uint32_t requestedLifetime,
                    Completion done);
    // renew().
    void renew_async(std::chrono::milliseconds timeout, Completion done);
    // call(): the response, or BadTimeout once the session clock reaches `deadline`.
    void call_async(std::uint32_t requestId, BinaryWriter&& request, Clock::time_point deadline,
                    ResponseCompletion done);
    // True once 75 % of the current token's revised lifetime has passed.
    [[nodiscard]] bool is_renewal_due(Clock::time_point now) const;
    [[nodiscard]] Clock::time_point renewal_time() const;
    [[nodiscard]] const SessionClock& clock() const { return tracker_.clock(); }

    // Sends one service request (body encoded after SecureChannel::begin_message()) and waits
    // for its response until the deadline. A time-out frees the caller; the channel stays.
    [[nodiscard]] UaStatusCode call(std::uint32_t requestId, BinaryWriter&& request, Clock::time_point deadline,
                                    ResponseMessage& response);
    [[nodiscard]] std::uint32_t next_request_id() { return channel_.next_request_id(); }
    // A writer for a request body like SecureChannel::begin_message(), in the buffer of an
    // earlier request when one is free (SecureChannel::begin_reused_message).
    [[nodiscard]] BinaryWriter begin_message(std::size_t reserve) { return channel_.begin_reused_message(reserve); }
    // Hands a decoded response's buffer back for the next responses (SecureChannel::recycle).
    void recycle(std::vector<std::uint8_t>&& buffer) { channel_.recycle(std::move(buffer)); }
    // The limits its responses are decoded with: arrays and texts up to the channel's length
    // limit (value_length_limit of the negotiated sizes); set once open() has connected.
    [[nodiscard]] DecodeLimits response_limits() const
    {
        const std::size_t length = value_length_limit(transport_->limits());
        DecodeLimits limits;
        limits.maxStringLength = length;
        limits.maxByteStringLength = length;
        limits.maxArrayLength = length;
        return limits;
    }

    // Sends CloseSecureChannel when the channel is usable, ends the connection, stops the reader
    // and fails every waiting call with `reason` (BadSecureChannelClosed unless told otherwise,
    // e.g. BadShutdown). Safe to call more than once; the first reason counts.
    void close(UaStatusCode reason = OpcUa_BadSecureChannelClosed);

    [[nodiscard]] bool is_open() const { return state_.load(std::memory_order_acquire) == State::Open; }
    // The status that broke the channel (Good while it works).
    [[nodiscard]] UaStatusCode broken_status() const { return brokenStatus_.load(std::memory_order_acquire); }

    static constexpr std::chrono::milliseconds kIdleCheckInterval{50};

private:
    enum class State { Closed, Open, Broken };

    UaStatusCode exchange_open(std::uint32_t requestType, std::chrono::milliseconds timeout);
    // Registers a request with the tracker and wakes the reader thread from watching the idle
    // stream when it does.
    UaStatusCode add_request(std::uint32_t requestId, Clock::time_point deadline,
                             std::shared_ptr<RequestTracker::Pending>& pending);
    void read_loop();
    // Waits for a registered request's response, reading the stream while holding the reader
    // role. BadTimeout when the deadline passes first.
    UaStatusCode await_response(const std::shared_ptr<RequestTracker::Pending>& pending, ResponseMessage& response);
    // With the reader role held: reads one message (until `deadline`) and hands it to its
    // caller. BadTimeout when nothing came in time; another bad status means the stream broke
    // (already reported).
    UaStatusCode read_message(Clock::time_point deadline);
    void report_broken(UaStatusCode status);

    std::unique_ptr<Transport> transport_;
    SecureChannel channel_;
    RequestTracker tracker_;
    std::thread reader_;
    std::function<void(UaStatusCode)> brokenListener_;
    std::atomic<State> state_{State::Closed};
    std::atomic<bool> closing_{false};
    std::atomic<UaStatusCode> closeReason_{OpcUa_BadSecureChannelClosed}; // set by the first close()
    std::atomic<bool> brokenReported_{false};
    bool callersRead_ = false; // the transport's reads stop at a deadline; set by open()
    std::mutex readerMutex_;   // with readerWake_: wakes the reader thread on close()
    std::condition_variable readerWake_;
    std::atomic<UaStatusCode> brokenStatus_{OpcUa_Good};
    std::uint32_t requestedLifetime_ = 3600000;
    std::mutex closeMutex_;
    mutable std::mutex tokenMutex_; // guards renewAt_
    Clock::time_point renewAt_ = Clock::time_point::max();
};

} // namespace UaStack
