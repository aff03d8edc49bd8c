// The message-level connection: reader thread, request tracking and the secure channel's
// OpenSecureChannel and CloseSecureChannel exchanges.
#include "uaclient/session/ChannelConnection.h"

#include "uaclient/codec/services/SecureChannelService.h"
#include "uaclient/session/ServiceMessage.h"
#include "uaclient/transport/NetworkLoop.h"

#include <boost/asio/post.hpp>

namespace UaStack {

ChannelConnection::ChannelConnection(std::unique_ptr<Transport> transport, SessionClockPtr clock)
    : transport_(std::move(transport)), channel_(*transport_), tracker_(std::move(clock))
{
    channel_.set_response_filter([this](std::uint32_t requestId) { return tracker_.is_pending(requestId); });
}

ChannelConnection::~ChannelConnection() { close(); }

UaStatusCode ChannelConnection::open(const std::string& endpointUrl, std::chrono::milliseconds timeout,
                                     std::uint32_t requestedLifetime)
{
    if (state_.load() != State::Closed || reader_.joinable() || closing_.load()) {
        return OpcUa_BadInvalidState;
    }
    requestedLifetime_ = requestedLifetime;
    const Clock::time_point deadline = clock().now() + timeout;
    if (const UaStatusCode status = transport_->open(endpointUrl, timeout); status != OpcUa_Good) {
        return status;
    }
    std::unique_lock closeLock(closeMutex_);
    if (closing_.load(std::memory_order_acquire)) {
        return OpcUa_BadConnectionClosed; // close() came while the socket was connecting
    }
    tracker_.reopen();
    callersRead_ = transport_->has_read_deadline();
    state_.store(State::Open, std::memory_order_release);
    reader_ = std::thread([this] { read_loop(); });
    closeLock.unlock();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock().now());
    const UaStatusCode status = exchange_open(0 /* Issue */, std::max(left, std::chrono::milliseconds(1)));
    if (status != OpcUa_Good) {
        close();
    }
    return status;
}

namespace {

// Runs `work` on a thread of its own and hands its result to `done` on the shared loop.
template <typename Result, typename Work, typename Done>
void run_aside(Work work, Done done)
{
    std::thread([work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        auto loop = NetworkLoop::acquire();
        boost::asio::io_context& context = loop->context();
        boost::asio::post(context, [loop = std::move(loop), result = std::move(result),
                                    done = std::move(done)]() mutable { done(std::move(result)); });
    }).detach();
}

} // namespace

void ChannelConnection::open_async(const std::string& endpointUrl, std::chrono::milliseconds timeout,
                                   std::uint32_t requestedLifetime, Completion done)
{
    run_aside<UaStatusCode>([self = shared_from_this(), endpointUrl, timeout,
                             requestedLifetime] { return self->open(endpointUrl, timeout, requestedLifetime); },
                            std::move(done));
}

void ChannelConnection::renew_async(std::chrono::milliseconds timeout, Completion done)
{
    run_aside<UaStatusCode>([self = shared_from_this(), timeout] { return self->renew(timeout); }, std::move(done));
}

void ChannelConnection::call_async(std::uint32_t requestId, BinaryWriter&& request, Clock::time_point deadline,
                                   ResponseCompletion done)
{
    auto body = std::make_shared<BinaryWriter>(std::move(request));
    run_aside<ResponseMessage>(
        [self = shared_from_this(), requestId, body, deadline] {
            ResponseMessage response;
            response.status = self->call(requestId, std::move(*body), deadline, response);
            return response;
        },
        std::move(done));
}

UaStatusCode ChannelConnection::renew(std::chrono::milliseconds timeout)
{
    if (!is_open()) {
        return OpcUa_BadSecureChannelClosed;
    }
    return exchange_open(1 /* Renew */, timeout);
}

bool ChannelConnection::is_renewal_due(Clock::time_point now) const
{
    std::lock_guard lock(tokenMutex_);
    return now >= renewAt_;
}

ChannelConnection::Clock::time_point ChannelConnection::renewal_time() const
{
    std::lock_guard lock(tokenMutex_);
    return renewAt_;
}

UaStatusCode ChannelConnection::exchange_open(std::uint32_t requestType, std::chrono::milliseconds timeout)
{
    const std::uint32_t requestId = channel_.next_request_id();
    OpenSecureChannelRequest request;
    request.requestHeader.timestamp = UaDateTime::now();
    request.requestHeader.requestHandle = requestId;
    request.requestHeader.timeoutHint = static_cast<std::uint32_t>(timeout.count());
    request.requestType = static_cast<SecurityTokenRequestType>(requestType);
    request.securityMode = channel_.security_mode();
    std::vector<std::uint8_t> clientNonce;
    if (const UaStatusCode status = channel_.begin_token_request(clientNonce); status != OpcUa_Good) {
        return status;
    }
    request.clientNonce = UaByteString(std::move(clientNonce));
    request.requestedLifetime = requestedLifetime_;
    BinaryWriter message = encode_request_message(request, 128);

    std::shared_ptr<RequestTracker::Pending> pending;
    if (const UaStatusCode status = add_request(requestId, clock().now() + timeout, pending); status != OpcUa_Good) {
        return status;
    }
    if (const UaStatusCode status = channel_.send(MessageType::OpenChannel, requestId, std::move(message));
        status != OpcUa_Good) {
        tracker_.remove(requestId);
        return status;
    }
    ResponseMessage responseMessage;
    if (const UaStatusCode status = await_response(pending, responseMessage); status != OpcUa_Good) {
        return status;
    }
    OpenSecureChannelResponse response;
    if (const UaStatusCode status = decode_response_message(responseMessage.body(), response); status != OpcUa_Good) {
        return status;
    }
    if (ua_is_bad(response.responseHeader.serviceResult)) {
        return response.responseHeader.serviceResult;
    }
    const ChannelSecurityToken& token = response.securityToken;
    if (token.revisedLifetime == 0 || token.channelId == 0 ||
        (channel_.channel_id() != 0 && token.channelId != channel_.channel_id())) {
        return OpcUa_BadSecureChannelIdInvalid;
    }
    if (const UaStatusCode status =
            channel_.activate_token(token.channelId, token.tokenId, response.serverNonce.bytes());
        status != OpcUa_Good) {
        return status;
    }
    std::lock_guard lock(tokenMutex_);
    renewAt_ = clock().now() + std::chrono::milliseconds(token.revisedLifetime) * 3 / 4;
    return OpcUa_Good;
}

UaStatusCode ChannelConnection::call(std::uint32_t requestId, BinaryWriter&& request, Clock::time_point deadline,
                                     ResponseMessage& response)
{
    if (!is_open()) {
        const UaStatusCode broken = broken_status();
        return broken != OpcUa_Good ? broken : closeReason_.load(std::memory_order_acquire);
    }
    std::shared_ptr<RequestTracker::Pending> pending;
    if (const UaStatusCode status = add_request(requestId, deadline, pending); status != OpcUa_Good) {
        return status;
    }
    if (const UaStatusCode status = channel_.send(MessageType::Message, requestId, std::move(request));
        status != OpcUa_Good) {
        tracker_.remove(requestId);
        return status;
    }
    return await_response(pending, response);
}

UaStatusCode ChannelConnection::add_request(std::uint32_t requestId, Clock::time_point deadline,
                                            std::shared_ptr<RequestTracker::Pending>& pending)
{
    bool wakeWatcher = false;
    const UaStatusCode status = tracker_.add(requestId, deadline, pending, wakeWatcher);
    if (wakeWatcher) {
        transport_->wake_input_wait(); // the reader thread stops watching the stream
    }
    return status;
}

UaStatusCode ChannelConnection::await_response(const std::shared_ptr<RequestTracker::Pending>& pending,
                                               ResponseMessage& response)
{
    for (;;) {
        switch (tracker_.wait(*pending, callersRead_, response)) {
        case RequestTracker::WaitResult::Done: return response.status;
        case RequestTracker::WaitResult::TimedOut:
            response = ResponseMessage{};
            response.status = OpcUa_BadTimeout;
            return OpcUa_BadTimeout;
        case RequestTracker::WaitResult::Read:
            // Read until this caller's response is there (others' responses are handed on),
            // the deadline passes or the stream breaks (which completes every request).
            for (;;) {
                const UaStatusCode status = read_message(pending->deadline());
                if (status != OpcUa_Good || tracker_.is_done(*pending)) {
                    break;
                }
            }
            tracker_.release_role();
            break;
        }
    }
}

UaStatusCode ChannelConnection::read_message(Clock::time_point deadline)
{
    transport_->set_read_deadline(deadline);
    ReceivedMessage received;
    const UaStatusCode status = channel_.receive(received);
    if (status != OpcUa_Good) {
        if (status == OpcUa_BadTimeout && callersRead_) {
            return status; // nothing (whole) in time; the stream is fine
        }
        report_broken(status);
        return status;
    }
    ResponseMessage response;
    response.status = received.message.status;
    response.buffer = std::move(received.message.buffer);
    response.bodyOffset = received.message.bodyOffset;
    // A response nobody waits for any longer (its caller timed out) is dropped.
    if (!tracker_.complete(received.message.requestId, std::move(response))) {
        channel_.recycle(std::move(response.buffer));
    }
    return OpcUa_Good;
}

void ChannelConnection::report_broken(UaStatusCode status)
{
    const bool wasClosing = closing_.load(std::memory_order_acquire);
    const UaStatusCode reported = wasClosing ? closeReason_.load(std::memory_order_acquire) : status;
    if (brokenReported_.exchange(true)) {
        return;
    }
    brokenStatus_.store(reported, std::memory_order_release);
    state_.store(State::Broken, std::memory_order_release);
    tracker_.close(reported);
    if (!wasClosing && brokenListener_) {
        brokenListener_(reported);
    }
}

void ChannelConnection::read_loop()
{
    // Callers read for themselves; this thread looks at the stream while nothing is in flight,
    // kIdleCheckInterval after its last look. While a run of short calls keeps the channel busy
    // it looks in at that interval as before; when one call outlasts an interval it sleeps
    // until the calls in flight are done (woken once, by the caller of the last one) and, while
    // the calls stay that long, from the end of one to the end of the next. On an idle channel
    // it waits for input when the transport can. So neither an idle channel nor a long call
    // wakes it every interval. With a transport that only blocks, it reads every message.
    RequestTracker::Activity lastLook;
    bool longCalls = false;
    for (;;) {
        {
            std::unique_lock lock(readerMutex_);
            if (callersRead_ && !longCalls) {
                readerWake_.wait_for(lock, kIdleCheckInterval,
                                     [this] { return closing_.load(std::memory_order_acquire); });
            }
            if (closing_.load(std::memory_order_acquire) || brokenReported_.load(std::memory_order_acquire)) {
                return;
            }
        }
        if (callersRead_) {
            const RequestTracker::Activity now = tracker_.activity();
            if (longCalls || (now.busy && now.added == lastLook.added)) {
                const Clock::time_point start = Clock::now();
                const bool idle = tracker_.wait_idle();
                // After a wait of a whole interval or more the calls are long: the next wait
                // is for the end of the next one too, without a look in between.
                longCalls = Clock::now() - start >= kIdleCheckInterval;
                lastLook = tracker_.activity();
                if (!idle) {
                    continue; // busy again, closing or closed
                }
            } else {
                lastLook = now;
            }
        }
        if (!tracker_.try_take_role(!callersRead_)) {
            if (!callersRead_) {
                return; // closed
            }
            continue;
        }
        const Clock::time_point deadline = callersRead_ ? Clock::now() : Clock::time_point::max();
        UaStatusCode status = OpcUa_Good;
        while (status == OpcUa_Good) {
            status = read_message(deadline);
        }
        if (status != OpcUa_BadTimeout || !callersRead_) {
            tracker_.release_role();
            return; // the stream broke (reported)
        }
        if (tracker_.release_role_to_watch()) {
            // Nothing there and nothing in flight: wait until the stream has something (a
            // message, its end) or a request is added; then look again as before.
            (void)transport_->wait_for_input();
            tracker_.end_watch();
        }
    }
}

void ChannelConnection::close(UaStatusCode reason)
{
    std::lock_guard lock(closeMutex_);
    if (!closing_.load(std::memory_order_acquire)) {
        closeReason_.store(ua_is_bad(reason) ? reason : OpcUa_BadSecureChannelClosed, std::memory_order_release);
    }
    closing_.store(true, std::memory_order_release);
    if (state_.load(std::memory_order_acquire) == State::Open) {
        // Best effort: the server answers CloseSecureChannel by closing the socket.
        const std::uint32_t requestId = channel_.next_request_id();
        CloseSecureChannelRequest request;
        request.requestHeader.timestamp = UaDateTime::now();
        request.requestHeader.requestHandle = requestId;
        (void)channel_.send(MessageType::CloseChannel, requestId, encode_request_message(request, 64));
    }
    transport_->close();
    {
        std::lock_guard wakeLock(readerMutex_);
    }
    readerWake_.notify_all();
    tracker_.stop_idle_wait();
    if (reader_.joinable()) {
        reader_.join();
    }
    state_.store(State::Closed, std::memory_order_release);
    tracker_.close(closeReason_.load(std::memory_order_acquire));
}

} // namespace UaStack
