// The message-level connection: request tracking, the watch of the stream on the network loop,
// and the secure channel's OpenSecureChannel and CloseSecureChannel exchanges.
#include "uaclient/session/ChannelConnection.h"

#include "uaclient/codec/services/SecureChannelService.h"
#include "uaclient/session/ServiceMessage.h"
#include "uaclient/transport/NetworkLoop.h"
#include "uaclient/transport/OnceCompletion.h"
#include "uaclient/transport/ServerWait.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <new>
#include <vector>

namespace UaStack {
namespace {

// The channels marked closing (ChannelConnection::mark_closing), for the end of the process. Made
// once and never destroyed: the end may come while static objects go away.
struct ClosingChannels {
    std::mutex mutex;
    std::vector<std::weak_ptr<ChannelConnection>> channels; // those gone are dropped at the next mark
    bool isEnding = false;                                  // the end of the process has begun
};

ClosingChannels& closing_channels()
{
    alignas(ClosingChannels) static unsigned char storage[sizeof(ClosingChannels)];
    static ClosingChannels* const instance = new (storage) ClosingChannels();
    return *instance;
}

} // namespace

ChannelConnection::ChannelConnection(std::unique_ptr<Transport> transport, SessionClockPtr clock)
    : loop_(NetworkLoop::acquire()), nudgeRoom_(std::make_shared<PostRoom>()), transport_(std::move(transport)),
      channel_(*transport_), tracker_(std::move(clock))
{
    channel_.set_response_filter([this](std::uint32_t requestId) { return tracker_.is_pending(requestId); });
}

ChannelConnection::~ChannelConnection() { close(); }

UaStatusCode ChannelConnection::open(const std::string& endpointUrl, std::chrono::milliseconds timeout,
                                     std::uint32_t requestedLifetime)
{
    if (isOpening_.exchange(true) || closing_.load()) {
        return OpcUa_BadInvalidState;
    }
    requestedLifetime_ = requestedLifetime;
    const Clock::time_point deadline = clock().now() + timeout;
    if (const UaStatusCode status = transport_->open(endpointUrl, timeout); status != OpcUa_Good) {
        return status;
    }
    serverReached_.store(true, std::memory_order_release);
    if (const UaStatusCode status = start_reading(); status != OpcUa_Good) {
        return status;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock().now());
    const UaStatusCode status = exchange_open(0 /* Issue */, std::max(left, std::chrono::milliseconds(1)));
    if (status != OpcUa_Good) {
        close();
    }
    return status;
}

UaStatusCode ChannelConnection::start_reading()
{
    std::lock_guard closeLock(closeMutex_);
    if (closing_.load(std::memory_order_acquire)) {
        return OpcUa_BadConnectionClosed; // close() came while the socket was connecting
    }
    tracker_.reopen();
    state_.store(State::Open, std::memory_order_release);
    if (transport_->has_read_deadline()) {
        if (weak_from_this().expired()) {
            callersRead_ = true; // not shared: no watch, a broken stream shows at the next call
            return OpcUa_Good;
        }
        std::lock_guard watchLock(watchMutex_);
        callersRead_ = true; // before the watch's first look
        isWatched_ = arm_watch();
        isWatchArmed_.store(isWatched_, std::memory_order_release);
        if (isWatched_) {
            return OpcUa_Good;
        }
        callersRead_ = false; // a transport that cannot be watched is read by a thread
    }
    reader_ = ZuvoSrv::SizedThread(ZuvoSrv::SizedThread::kNetworkStack, [this] { read_loop(); });
    return OpcUa_Good;
}

ChannelConnection::Clock::time_point ChannelConnection::send_deadline(Clock::time_point deadline) const
{
    if (deadline == Clock::time_point::max()) {
        return deadline;
    }
    const Clock::duration left = deadline - clock().now();
    return Clock::now() + std::max<Clock::duration>(left, kShortestSendWait);
}

void ChannelConnection::post_status(Completion done, UaStatusCode status) const
{
    boost::asio::post(loop_->context(), [done = std::move(done), status] { done(status); });
}

void ChannelConnection::open_async(const std::string& endpointUrl, std::chrono::milliseconds timeout,
                                   std::uint32_t requestedLifetime, Completion done)
{
    if (isOpening_.exchange(true) || closing_.load()) {
        post_status(std::move(done), OpcUa_BadInvalidState);
        return;
    }
    requestedLifetime_ = requestedLifetime;
    const Clock::time_point deadline = clock().now() + timeout;
    // Once: a step that throws completes the open with its failure and closes the channel, and
    // whatever would have completed it later (the token's answer, its deadline) finds it done.
    const OnceCompletion<UaStatusCode> once(std::move(done));
    transport_->open_async(endpointUrl, timeout, [self = shared_from_this(), deadline, once](UaStatusCode status) {
        run_step(
            [&] {
                if (status == OpcUa_Good) {
                    self->serverReached_.store(true, std::memory_order_release);
                    status = self->start_reading();
                }
                if (status != OpcUa_Good) {
                    // A close meanwhile gives its own status, as for the other asynchronous forms.
                    once(self->closing_.load(std::memory_order_acquire) ? self->closeReason_.load() : status);
                    return;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - self->clock().now());
                self->exchange_open_async(0 /* Issue */, std::max(left, std::chrono::milliseconds(1)),
                                          [self, once](UaStatusCode opened) {
                                              if (opened != OpcUa_Good) {
                                                  self->close();
                                              }
                                              once(opened);
                                          });
            },
            [&](UaStatusCode failed) {
                self->close();
                once.post(self->loop_->context(), failed);
            });
    });
}

void ChannelConnection::call_last(std::uint32_t requestId, BinaryWriter&& request, Clock::time_point deadline,
                                  UaStatusCode reason, ResponseCompletion done)
{
    lastRequest_.store(requestId, std::memory_order_release);
    mark_closing();
    call_async(requestId, std::move(request), deadline, std::move(done));
    tracker_.end_all_but(requestId, reason);
}

void ChannelConnection::mark_closing()
{
    transport_->mark_closing();
    std::weak_ptr<ChannelConnection> self = weak_from_this();
    if (self.expired()) {
        return; // not shared: nothing on the loop holds it
    }
    static const bool isHooked = [] {
        NetworkLoop::at_process_end(end_closing_channels);
        return true;
    }();
    (void)isHooked;
    ClosingChannels& closing = closing_channels();
    bool isEnding = false;
    {
        std::lock_guard lock(closing.mutex);
        isEnding = closing.isEnding;
        if (!isEnding) {
            std::erase_if(closing.channels,
                          [](const std::weak_ptr<ChannelConnection>& channel) { return channel.expired(); });
            const bool isNoted = std::any_of(closing.channels.begin(), closing.channels.end(),
                                             [&self](const std::weak_ptr<ChannelConnection>& channel) {
                                                 return !channel.owner_before(self) && !self.owner_before(channel);
                                             });
            try {
                if (!isNoted) {
                    closing.channels.push_back(std::move(self));
                }
            } catch (const std::bad_alloc&) {
                // Not noted: at the end of the process it closes at its own deadline, or is halted.
            }
        }
    }
    if (isEnding) {
        end_for_process_end();
    }
}

void ChannelConnection::end_closing_channels()
{
    std::vector<std::weak_ptr<ChannelConnection>> channels;
    {
        ClosingChannels& closing = closing_channels();
        std::lock_guard lock(closing.mutex);
        closing.isEnding = true;
        channels.swap(closing.channels);
    }
    for (const std::weak_ptr<ChannelConnection>& channel : channels) {
        if (const std::shared_ptr<ChannelConnection> open = channel.lock()) {
            open->end_for_process_end();
        }
    }
}

void ChannelConnection::end_for_process_end()
{
    if (closing_.load(std::memory_order_acquire)) {
        return; // closed already
    }
    // The calls awaited end now; the last request (a CloseSession, sent or still to come from the
    // task that awaited them) gets kProcessEndWait, as a session's close gets at most.
    tracker_.end_all_but(lastRequest_.load(std::memory_order_acquire), OpcUa_BadShutdown);
    (void)SessionClock::steady()->schedule(Clock::now() + kProcessEndWait,
                                           [self = shared_from_this()](bool) { self->close(OpcUa_BadShutdown); });
}

void ChannelConnection::renew_async(std::chrono::milliseconds timeout, Completion done)
{
    if (!is_open()) {
        post_status(std::move(done), OpcUa_BadSecureChannelClosed);
        return;
    }
    exchange_open_async(1 /* Renew */, timeout, std::move(done));
}

void ChannelConnection::call_async(std::uint32_t requestId, BinaryWriter&& request, Clock::time_point deadline,
                                   ResponseCompletion done)
{
    // Once: the tracker's completion, or the failure of a step that threw (posted: never inside
    // this call).
    const OnceCompletion<ResponseMessage> once(std::move(done));
    auto fail = [&context = loop_->context(), once](UaStatusCode status) noexcept {
        ResponseMessage response;
        response.status = status;
        once.post(context, std::move(response));
    };
    run_step(
        [&] {
            if (!is_open()) {
                const UaStatusCode broken = broken_status();
                fail(broken != OpcUa_Good ? broken : closeReason_.load(std::memory_order_acquire));
                return;
            }
            // The completion holds the connection until it has run.
            auto completion = [self = shared_from_this(), once](ResponseMessage&& response) {
                once(std::move(response));
            };
            if (const UaStatusCode status = tracker_.add_async(requestId, deadline, std::move(completion));
                status != OpcUa_Good) {
                fail(status);
                return;
            }
            send_async(MessageType::Message, requestId, std::move(request), deadline);
        },
        fail);
}

void ChannelConnection::send_async(MessageType type, std::uint32_t requestId, BinaryWriter&& message,
                                   Clock::time_point deadline)
{
    if (deadline != Clock::time_point::max()) {
        const std::weak_ptr<ChannelConnection> self = weak_from_this();
        (void)tracker_.attach_timer(requestId, clock().schedule(deadline, [self, requestId](bool due) {
            if (auto connection = self.lock(); connection && due) {
                connection->tracker_.fail(requestId, OpcUa_BadTimeout);
            }
        }));
    }
    if (const UaStatusCode status = channel_.send(type, requestId, std::move(message), send_deadline(deadline));
        status != OpcUa_Good) {
        tracker_.fail(requestId, status);
        return;
    }
    // No caller may read for it: the watch must. (Without the watch's lock: a look under way
    // that found callers reading leaves the request to them, and the last of them nudges.)
    if (isWatched_ && !isWatchArmed_.load(std::memory_order_acquire)) {
        nudge();
    }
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

UaStatusCode ChannelConnection::begin_token_request(std::uint32_t requestType, std::chrono::milliseconds timeout,
                                                    std::uint32_t& requestId, BinaryWriter& message)
{
    requestId = channel_.next_request_id();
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
    message = encode_request_message(request, 128);
    return OpcUa_Good;
}

UaStatusCode ChannelConnection::end_token_request(const ResponseMessage& responseMessage)
{
    if (responseMessage.status != OpcUa_Good) {
        return responseMessage.status;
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

UaStatusCode ChannelConnection::exchange_open(std::uint32_t requestType, std::chrono::milliseconds timeout)
{
    const ServerWaitScope waiting;
    std::uint32_t requestId = 0;
    BinaryWriter message;
    if (const UaStatusCode status = begin_token_request(requestType, timeout, requestId, message);
        status != OpcUa_Good) {
        return status;
    }
    std::shared_ptr<RequestTracker::Pending> pending;
    const Clock::time_point deadline = clock().now() + timeout;
    if (const UaStatusCode status = tracker_.add(requestId, deadline, pending); status != OpcUa_Good) {
        return status;
    }
    if (const UaStatusCode status =
            channel_.send(MessageType::OpenChannel, requestId, std::move(message), send_deadline(deadline));
        status != OpcUa_Good) {
        tracker_.remove(requestId);
        return status;
    }
    ResponseMessage responseMessage;
    if (const UaStatusCode status = await_response(pending, responseMessage); status != OpcUa_Good) {
        return status;
    }
    return end_token_request(responseMessage);
}

void ChannelConnection::exchange_open_async(std::uint32_t requestType, std::chrono::milliseconds timeout,
                                            Completion done)
{
    // Once: the answer's use, or the failure of a step that threw (posted: never inside this call).
    const OnceCompletion<UaStatusCode> once(std::move(done));
    auto fail = [&context = loop_->context(), once](UaStatusCode status) noexcept { once.post(context, status); };
    run_step(
        [&] {
            std::uint32_t requestId = 0;
            BinaryWriter message;
            if (const UaStatusCode status = begin_token_request(requestType, timeout, requestId, message);
                status != OpcUa_Good) {
                fail(status);
                return;
            }
            const Clock::time_point deadline = clock().now() + timeout;
            auto completion = [self = shared_from_this(), once](ResponseMessage&& response) {
                run_step(
                    [&] {
                        step_point("token answer");
                        once(self->end_token_request(response));
                    },
                    once);
            };
            if (const UaStatusCode status = tracker_.add_async(requestId, deadline, std::move(completion));
                status != OpcUa_Good) {
                fail(status);
                return;
            }
            send_async(MessageType::OpenChannel, requestId, std::move(message), deadline);
        },
        fail);
}

UaStatusCode ChannelConnection::call(std::uint32_t requestId, BinaryWriter&& request, Clock::time_point deadline,
                                     ResponseMessage& response)
{
    const ServerWaitScope waiting; // the send too: a server that stopped reading holds it
    if (!is_open()) {
        const UaStatusCode broken = broken_status();
        return broken != OpcUa_Good ? broken : closeReason_.load(std::memory_order_acquire);
    }
    std::shared_ptr<RequestTracker::Pending> pending;
    if (const UaStatusCode status = tracker_.add(requestId, deadline, pending); status != OpcUa_Good) {
        return status;
    }
    if (const UaStatusCode status =
            channel_.send(MessageType::Message, requestId, std::move(request), send_deadline(deadline));
        status != OpcUa_Good) {
        tracker_.remove(requestId);
        leave_without_role();
        return status;
    }
    return await_response(pending, response);
}

UaStatusCode ChannelConnection::await_response(const std::shared_ptr<RequestTracker::Pending>& pending,
                                               ResponseMessage& response)
{
    for (;;) {
        switch (tracker_.wait(*pending, callersRead_, response)) {
        case RequestTracker::WaitResult::Done: return response.status;
        case RequestTracker::WaitResult::TimedOut:
            leave_without_role();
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
            release_role();
            break;
        }
    }
}

void ChannelConnection::leave_without_role()
{
    if (tracker_.take_watch_after_callers() && isWatched_) {
        nudge(); // the watch waited for the callers' end, and this caller was the last
    }
}

void ChannelConnection::release_role()
{
    const RequestTracker::Next next = tracker_.release_role();
    if (!isWatched_) {
        return;
    }
    if (next == RequestTracker::Next::Watch) {
        nudge(); // asynchronous requests are left that no caller reads for
    } else if (next == RequestTracker::Next::Later) {
        // The last caller of a run: the watch looks an interval later (a timer set from here
        // wakes no loop thread before it is due), so that the next calls find it still off.
        std::lock_guard lock(watchMutex_);
        start_idle_timer();
    }
}

UaStatusCode ChannelConnection::read_message(Clock::time_point deadline)
{
    transport_->set_read_deadline(deadline);
    ReceivedMessage received;
    UaStatusCode status = OpcUa_Good;
    try {
        status = channel_.receive(received);
    } catch (...) {
        // No memory for the message: the stream stops in the middle of it and cannot go on.
        status = status_of_failed_step();
    }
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

void ChannelConnection::report_broken(UaStatusCode status) noexcept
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
        try {
            step_point("broken listener");
            brokenListener_(reported);
        } catch (...) {
            // The listener could not take the break (no memory): the channel has ended all the same.
        }
    }
}

void ChannelConnection::read_loop() noexcept
{
    // The transport's reads cannot stop at a deadline: this thread reads every message.
    try {
        if (!tracker_.try_take_role(true)) {
            return; // closed
        }
        UaStatusCode status = OpcUa_Good;
        while (status == OpcUa_Good) {
            status = read_message(Clock::time_point::max());
        }
    } catch (...) {
        // No memory for a step of the reading: the stream cannot be read on, and ends as broken.
        report_broken(status_of_failed_step());
    }
    (void)tracker_.release_role(); // the stream broke (reported)
}

void ChannelConnection::look() noexcept
{
    try {
        look_now();
    } catch (...) {
        // The watch could not be taken off the loop or armed again (no memory): the stream would
        // go unread, and the answers awaited on it with it. The channel ends as broken.
        report_broken(status_of_failed_step());
    }
}

void ChannelConnection::look_now()
{
    step_point("look");
    std::lock_guard lock(watchMutex_);
    isWatchArmed_.store(false, std::memory_order_release); // armed again below when it must
    if (closing_.load(std::memory_order_acquire) || state_.load(std::memory_order_acquire) != State::Open) {
        transport_->stop_watch();
        return;
    }
    if (!tracker_.try_take_role(false)) {
        // A caller reads (or is about to): the stream is the callers' until they are done, and
        // the watch waits for their end (the last caller sets its next look), so that no call
        // is looked in on while it runs.
        leave_to_callers();
        return;
    }
    // Only what is there already: a partial message stays in the transport for the next look.
    const Clock::time_point now = Clock::now();
    UaStatusCode status = OpcUa_Good;
    while (status == OpcUa_Good) {
        status = read_message(now);
    }
    const RequestTracker::Next next = tracker_.release_role();
    if (status != OpcUa_BadTimeout) {
        transport_->stop_watch(); // the stream broke (reported)
        return;
    }
    if (next == RequestTracker::Next::Callers) {
        leave_to_callers();
        return;
    }
    isWatchArmed_.store(arm_watch(), std::memory_order_release);
}

bool ChannelConnection::arm_watch()
{
    return transport_->watch_input([self = weak_from_this()] {
        if (auto connection = self.lock()) {
            connection->look();
        }
    });
}

void ChannelConnection::leave_to_callers()
{
    transport_->stop_watch();
    if (!tracker_.watch_after_callers()) {
        start_idle_timer(); // they ended meanwhile
    }
}

void ChannelConnection::nudge() noexcept
{
    try {
        post_in_room(loop_->context(), nudgeRoom_, [self = weak_from_this()] {
            if (auto connection = self.lock()) {
                connection->look();
            }
        });
    } catch (...) {
        // The room holds a look still to come (and no memory was left for another): that one looks.
    }
}

void ChannelConnection::start_idle_timer() noexcept
{
    if (isIdleTimerSet_) {
        return;
    }
    isIdleTimerSet_ = true;
    try {
        (void)SessionClock::steady()->schedule(Clock::now() + kIdleCheckInterval, [self = weak_from_this()](bool due) {
            auto connection = self.lock();
            if (!connection) {
                return;
            }
            {
                std::lock_guard lock(connection->watchMutex_);
                connection->isIdleTimerSet_ = false;
            }
            if (due) {
                connection->look();
            }
        });
    } catch (...) {
        // No memory for the timer: the watch looks now instead of an interval later.
        isIdleTimerSet_ = false;
        nudge();
    }
}

void ChannelConnection::close(UaStatusCode reason) noexcept
{
    std::lock_guard lock(closeMutex_);
    if (!closing_.load(std::memory_order_acquire)) {
        closeReason_.store(ua_is_bad(reason) ? reason : OpcUa_BadSecureChannelClosed, std::memory_order_release);
    }
    closing_.store(true, std::memory_order_release);
    // Only a channel the server has opened (its id given): before that a CloseSecureChannel is a
    // message the server cannot read (node-opcua ends the connection with BadTcpInternalError, an
    // "invalid securityPolicy"), as after an OpenSecureChannel that was never sent.
    if (state_.load(std::memory_order_acquire) == State::Open && channel_.channel_id() != 0) {
        // Best effort: the server answers CloseSecureChannel by closing the socket. A send blocked
        // on a server that stopped reading is not waited for: the socket's shutdown below ends it.
        // One that cannot get its memory is left out: the socket's end closes the channel as well.
        try {
            const std::uint32_t requestId = channel_.next_request_id();
            CloseSecureChannelRequest request;
            request.requestHeader.timestamp = UaDateTime::now();
            request.requestHeader.requestHandle = requestId;
            (void)channel_.send(MessageType::CloseChannel, requestId, encode_request_message(request, 64),
                                Clock::now() + kShortestSendWait);
        } catch (...) {
            // Not sent.
        }
    }
    // The end of the stream ends the watch: its look finds the channel closing and takes the
    // socket off the loop (without the watch's lock here, which the broken listener runs under).
    transport_->close();
    if (reader_.joinable()) {
        reader_.join();
    }
    state_.store(State::Closed, std::memory_order_release);
    tracker_.close(closeReason_.load(std::memory_order_acquire));
}

} // namespace UaStack
