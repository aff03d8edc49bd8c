// Session establishment, keep-alive and reconnect: the session's task on the network loop.
#include "uaclient/session/ClientSession.h"

#include "uaclient/codec/ExtensionObjectCodec.h"
#include "uaclient/security/SessionSignature.h"
#include "uaclient/security/UserTokenSecret.h"
#include "uaclient/transport/NetworkLoop.h"
#include "uaclient/transport/OnceCompletion.h"
#include "uaclient/transport/ServerWait.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/rand.h>

#include <algorithm>
#include <optional>

// Asio allocates coroutine frames with its own recycling allocator and frees them with the
// matching operator delete; GCC cannot see that the two belong together and warns at the end of
// every coroutine. And in a unity build, where this file is included into another, GCC takes the
// coroutine frames that hold this file's lambdas for types of a header with members of no
// linkage. Both only for this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif

namespace UaStack {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t kServerStatusState = 2259;
constexpr milliseconds kFirstRetryDelay{100};
constexpr std::uint32_t kServerStateShutdown = 4;
constexpr std::uint32_t kMaxNodesPerRead = 11705;
constexpr std::uint32_t kMaxNodesPerWrite = 11707;
constexpr std::uint32_t kMaxNodesPerMethodCall = 11709;
constexpr std::uint32_t kMaxNodesPerBrowse = 11710;
constexpr std::uint32_t kMaxNodesPerTranslateBrowsePathsToNodeIds = 11712;

// The user token policy for the identity: an endpoint with the channel's security mode and
// policy first, then any endpoint.
const UserTokenPolicy* find_token_policy(const std::vector<EndpointDescription>& endpoints, UserTokenType type,
                                         const ChannelSecurity& security, const EndpointDescription** endpointOut)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& endpoint : endpoints) {
            if (pass == 0 &&
                (endpoint.securityMode != security.mode || endpoint.securityPolicyUri.view() != security.policyUri)) {
                continue;
            }
            for (const auto& policy : endpoint.userIdentityTokens) {
                if (policy.tokenType == type) {
                    *endpointOut = &endpoint;
                    return &policy;
                }
            }
        }
    }
    return nullptr;
}

// The public key of the first certificate in `certificate` (a chain may follow it).
UaStatusCode first_certificate_key(std::span<const std::uint8_t> certificate, UaPkiPublicKey& key)
{
    std::vector<UaPkiCertificate> chain;
    if (split_certificate_chain(certificate, chain) != OpcUa_Good || chain.empty()) {
        return OpcUa_BadCertificateInvalid;
    }
    key = chain.front().public_key();
    return key.evp() != nullptr ? OpcUa_Good : OpcUa_BadCertificateInvalid;
}

bool is_secured(const ChannelSecurity& security) { return security.mode != MessageSecurityMode::None; }

// The session whose task runs on this thread while it calls its listener or its connect's
// completion: a close from there must not wait for the task, which ends by itself.
thread_local const ClientSession* insideTask = nullptr;

// The result of an operation that reports through a callback, as the value of a co_await:
// `start(callback)` starts it (taken from the caller's named object); the callback, called once
// on a loop thread, resumes the task there. (The operations' lambdas are kept out of the
// co_await expressions as temporaries: GCC 12 may destroy such a temporary twice.)
// Everything the resumption needs is made before the wait (a throw there is a throw of the
// task's step, as any other): the handler's place, and the completion that resumes it once, with
// room to post itself. An operation whose start throws (no memory) resumes the task with its
// failure (failed_result), posted without an allocation: Boost 1.74 starts a wait in a step that
// must not throw (a throw there ends the process), and a handler dropped unresumed would leave the
// task waiting for ever.
template <typename Result, typename Start>
boost::asio::awaitable<Result> completion_of(Start& start)
{
    using Handler = typename boost::asio::async_result<boost::asio::use_awaitable_t<>, void(Result)>::handler_type;
    auto slot = std::make_shared<std::optional<Handler>>();
    const OnceCompletion<Result> resume([slot](Result result) {
        Handler handler = std::move(**slot);
        slot->reset();
        handler(std::move(result));
    });
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Result)>(
        [start = std::move(start), slot, resume, loop = NetworkLoop::acquire()](Handler handler) mutable {
            // Moved onto this thread's stack first: the callback may resume the task on another
            // thread before `begin` returns, and the resumed task frees the frame that holds this
            // initiation with its captures.
            auto begin = std::move(start);
            const OnceCompletion<Result> resumeHere = std::move(resume);
            const std::shared_ptr<NetworkLoop> loopHere = std::move(loop);
            slot->emplace(std::move(handler));
            try {
                step_point("task wait");
                begin([resumeHere](Result result) { resumeHere(std::move(result)); });
            } catch (...) {
                resumeHere.post(loopHere->context(), failed_result<Result>());
            }
        },
        boost::asio::use_awaitable);
}

// One request on `channel` with the session's token, within `timeout`, its answer decoded into
// `response`: the transport's, the decoder's or the service's status. `answered` (when given) is
// set when an answer came to decode.
template <KnownStructure Request, KnownStructure Response>
boost::asio::awaitable<UaStatusCode> call_service(const std::shared_ptr<ChannelConnection>& channel,
                                                  const UaNodeId& token, Request& request, Response& response,
                                                  milliseconds timeout, bool* answered = nullptr)
{
    const std::uint32_t requestId = channel->next_request_id();
    CallSettings settings;
    settings.timeout = timeout;
    BinaryWriter message = ClientSession::encode_request(*channel, token, requestId, request, settings);
    const ChannelConnection::Clock::time_point deadline = channel->clock().now() + timeout;
    auto send = [channel, requestId, deadline, message = std::move(message)](auto resume) mutable {
        channel->call_async(requestId, std::move(message), deadline, std::move(resume));
    };
    ResponseMessage answer = co_await completion_of<ResponseMessage>(send);
    if (answer.status != OpcUa_Good) {
        co_return answer.status;
    }
    if (answered != nullptr) {
        *answered = true;
    }
    const UaStatusCode status = ClientSession::decode_response(answer.body(), response, channel->response_limits());
    channel->recycle(std::move(answer.buffer));
    co_return status;
}

// Whether a value is empty or a scalar that owns no memory (numbers, Boolean, DateTime, Guid,
// StatusCode): such a value may stay in a spare result list.
bool holds_plain_scalar(const UaVariant& value)
{
    const std::size_t type = value.storage().index();
    return value.array_dimensions().empty() &&
           (type <= static_cast<std::size_t>(OpcUaType_Double) ||
            type == static_cast<std::size_t>(OpcUaType_DateTime) || type == static_cast<std::size_t>(OpcUaType_Guid) ||
            type == static_cast<std::size_t>(OpcUaType_StatusCode));
}

} // namespace

struct ClientSession::InsideTask {
    explicit InsideTask(const ClientSession* session) : previous(insideTask) { insideTask = session; }
    ~InsideTask() { insideTask = previous; }
    InsideTask(const InsideTask&) = delete;
    InsideTask& operator=(const InsideTask&) = delete;
    const ClientSession* previous;
};

ClientSession::ClientSession(TransportFactory transportFactory, SessionClockPtr clock)
    : transportFactory_(std::move(transportFactory)), clock_(std::move(clock)), loop_(NetworkLoop::acquire())
{
}

milliseconds ClientSession::time_left(TimePoint deadline) const
{
    return std::max(std::chrono::duration_cast<milliseconds>(deadline - clock_->now()), milliseconds(1));
}

ClientSession::TimePoint ClientSession::step_deadline(TimePoint deadline) const
{
    return std::max(deadline, clock_->now() + kSessionStepTimeout);
}

struct ClientSession::StepDeadline {
    std::mutex mutex;                 // guards the members below; taken before stateMutex_, never under it
    ClientSession* session = nullptr; // null once disarmed: the timer's handler reaches nothing then
    std::uint64_t task = 0;
    std::string url;
    bool isCut = false; // the deadline cut the connect off: its step is late (lateSteps_)
    std::shared_ptr<SessionTimer> timer;
};

// Disarms the connect's deadline (disarm(), or at the end of the task's connect steps, however
// they end); a step that the deadline cut off is over at that end (its session ended on the
// server, its channel closed), and the session's connect that waits for it goes on.
class ClientSession::StepDeadlineEnd {
public:
    StepDeadlineEnd() = default;
    ~StepDeadlineEnd()
    {
        disarm();
        if (cutOff_ == nullptr) {
            return;
        }
        try {
            cutOff_->end_late_step(step_->url);
        } catch (const std::exception&) {
            // The step is no longer late; only the wake of a connect waiting for it was lost: that
            // connect waits until its own deadline.
        }
    }
    StepDeadlineEnd(const StepDeadlineEnd&) = delete;
    StepDeadlineEnd& operator=(const StepDeadlineEnd&) = delete;

    void arm(std::shared_ptr<StepDeadline> step) { step_ = std::move(step); }
    // No cut from now on; one that came first is kept for the end.
    void disarm() noexcept
    {
        if (!step_) {
            return;
        }
        std::shared_ptr<SessionTimer> timer;
        {
            std::lock_guard lock(step_->mutex);
            if (step_->isCut && step_->session != nullptr) {
                cutOff_ = step_->session;
            }
            step_->session = nullptr;
            timer = std::move(step_->timer);
        }
        if (timer) {
            try {
                timer->cancel();
            } catch (const std::exception&) {
                // It runs at the deadline then, and finds nothing.
            }
        }
    }

private:
    std::shared_ptr<StepDeadline> step_;
    ClientSession* cutOff_ = nullptr; // the session, when the deadline cut its connect off
};

std::shared_ptr<ClientSession::StepDeadline> ClientSession::arm_step_deadline(std::uint64_t task, TimePoint deadline,
                                                                              const std::string& url)
{
    auto step = std::make_shared<StepDeadline>();
    step->session = this;
    step->task = task;
    step->url = url;
    std::shared_ptr<SessionTimer> timer = clock_->schedule(deadline, [step](bool expired) {
        if (!expired) {
            return;
        }
        ConnectCompletion abandoned;
        {
            std::lock_guard lock(step->mutex);
            if (step->session == nullptr) {
                return; // the connect's steps have ended
            }
            step->isCut = step->session->cut_at_deadline(step->task, step->url, abandoned);
        }
        if (abandoned) {
            abandoned(OpcUa_BadTimeout); // on a loop thread, holding nothing
        }
    });
    std::lock_guard lock(step->mutex);
    step->timer = std::move(timer);
    return step;
}

bool ClientSession::cut_at_deadline(std::uint64_t task, const std::string& url, ConnectCompletion& abandoned)
{
    std::shared_ptr<ChannelConnection> channel;
    {
        std::lock_guard lock(stateMutex_);
        auto* connecting = state_.get_if<SessionConnecting>();
        if (connectTask_ != task || connecting == nullptr || (!connecting->creating && connecting->token.is_null())) {
            return false; // past its session steps, or detached by a close
        }
        try {
            lateSteps_.push_back(url);
        } catch (const std::exception&) {
            return false; // no memory: the connect ends when its step does
        }
        // As a close that comes during the step (begin_close), but the connect ends BadTimeout.
        channel = connecting->opening;
        connectTask_ = 0;
        isTaskRunning_ = false;
        abandoned = std::move(pendingDone_);
        pendingDone_ = nullptr;
        state_.move(SessionEvent::ConnectFailed, SessionIdle{});
        taskEnded_.notify_all();
    }
    if (channel) {
        channel->mark_closing();
    }
    return true;
}

void ClientSession::end_late_step(const std::string& url)
{
    std::lock_guard lock(stateMutex_);
    if (const auto late = std::find(lateSteps_.begin(), lateSteps_.end(), url); late != lateSteps_.end()) {
        lateSteps_.erase(late);
    }
    wake_task_locked();
}

ClientSession::Task<UaStatusCode> ClientSession::await_late_steps(const std::string& url, TimePoint deadline)
{
    for (;;) {
        {
            std::lock_guard lock(stateMutex_);
            if (state_.phase() != SessionPhase::Connecting) {
                co_return OpcUa_BadConnectionClosed; // closed meanwhile
            }
            if (std::find(lateSteps_.begin(), lateSteps_.end(), url) == lateSteps_.end()) {
                co_return OpcUa_Good;
            }
        }
        if (clock_->now() >= deadline) {
            co_return OpcUa_BadTimeout; // the server has not answered the step of a connect before
        }
        co_await pause_until(deadline); // woken by end_late_step() or a close
    }
}

ClientSession::~ClientSession()
{
    begin_close();
    {
        // A session not owned by a shared pointer is not held by its tasks: they are waited for
        // here, also one that only ends on the server a session that a stopped connect made.
        std::unique_lock lock(stateMutex_);
        if (!is_inside_task()) {
            taskEnded_.wait(lock, [this] { return taskFrames_ == 0; });
        }
    }
    {
        std::lock_guard connectLock(connectMutex_);
        (void)finish_close(true, milliseconds(5000));
    }
    std::lock_guard relayLock(brokenRelay_->mutex);
    brokenRelay_->session = nullptr;
}

void ClientSession::begin_close()
{
    std::shared_ptr<ChannelConnection> opening;
    UaNodeId token; // of a session made on `opening`, closed on the server before the channel
    std::shared_ptr<ChannelConnection> detached; // kept open by the detached task until the session there ends
    ConnectCompletion abandoned;                 // of a connect that ends now while its task still waits on the server
    UaStatusCode abandonedStatus = OpcUa_BadConnectionClosed;
    {
        std::lock_guard lock(stateMutex_);
        if (auto* connecting = state_.get_if<SessionConnecting>()) {
            // CreateSession is under way, or the session it made is being activated.
            const bool isCreating = connecting->creating || !connecting->token.is_null();
            if (!isCreating) {
                opening = std::move(connecting->opening);
                token = connecting->token;
            } else {
                detached = connecting->opening;
            }
            state_.move(SessionEvent::Close, SessionConnectAborted{});
            if (isCreating) {
                // The server makes, or has made, a session for this connect, which must be ended
                // there. The connect ends now and the session is free for the next; the task,
                // detached from it (connectTask_), keeps the channel open for the answer under way
                // (CreateSession's names the session) and then closes the session, awaiting its
                // CloseSession within the connect's deadline, on the loop. No one waits for it but
                // the destructor.
                connectTask_ = 0;
                isTaskRunning_ = false;
                abandoned = std::move(pendingDone_);
                pendingDone_ = nullptr;
                abandonedStatus = isShutDown_ ? OpcUa_BadShutdown : OpcUa_BadConnectionClosed;
                state_.move(SessionEvent::ConnectFailed, SessionIdle{});
                taskEnded_.notify_all();
            }
        } else if (auto* connected = state_.get_if<SessionConnected>()) {
            state_.move(SessionEvent::Close, SessionClosing{std::move(connected->channel), connected->token, true});
        } else if (auto* lost = state_.get_if<SessionChannelLost>()) {
            state_.move(SessionEvent::Close, SessionClosing{std::move(lost->channel), lost->token, true});
        } else if (auto* reconnecting = state_.get_if<SessionReconnecting>()) {
            if (reconnecting->inSessionStep) {
                // As for a connect: a session is being taken over or made on the attempt's
                // channel, and a CloseSession sent now could overtake its answer, or be dropped
                // by a channel closed right behind it. The task, detached from the session, ends
                // the session on the server once the answer has come, then closes the channel.
                detached = reconnecting->opening;
                connectTask_ = 0;
                isTaskRunning_ = false;
                taskEnded_.notify_all();
            } else {
                opening = std::move(reconnecting->opening);
                token = reconnecting->token;
            }
            state_.move(SessionEvent::Close, SessionClosing{nullptr, {}, true});
        } else if (state_.phase() == SessionPhase::Ended) {
            state_.move(SessionEvent::Close, SessionClosing{});
        }
        hasHeldSession_ = false; // a close lets go of a lost session: no later connect takes it over
        wake_task_locked();
    }
    if (detached) {
        detached->mark_closing();
    }
    if (abandoned) {
        // Never on the closing thread, which may hold what the completion takes.
        boost::asio::post(loop_->context(),
                          [abandoned = std::move(abandoned), abandonedStatus] { abandoned(abandonedStatus); });
    }
    if (opening) {
        // A reconnect's channel that reached the session's server: its session is ended there
        // first. An activation under way is answered before the CloseSession behind it, so this
        // also ends a session whose activation the close cuts off. The stopper returns; the
        // channel closes on the loop at the answer (kCloseAnswerWait at most). The task leaves a
        // channel the close took alone.
        if (!token.is_null() && opening->is_open()) {
            close_session_then_channel(opening, token, OpcUa_BadSecureChannelClosed);
        } else {
            opening->close();
        }
    }
}

ClientSession::CloseResult ClientSession::finish_close(bool deleteSubscriptions, milliseconds timeout, bool onLoop)
{
    begin_close(); // a connect that ended before connectMutex_ was free left a session
    wait_for_task();
    SessionClosing closing;
    {
        std::lock_guard lock(stateMutex_);
        if (auto* state = state_.get_if<SessionClosing>()) {
            closing = std::move(*state);
            state_.move(SessionEvent::Closed, SessionIdle{});
        }
    }
    CloseResult result;
    result.hadSession = closing.hadSession;
    if (closing.channel && onLoop) {
        if (closing.channel->is_open()) {
            close_session_then_channel(closing.channel, closing.token, OpcUa_BadShutdown);
        } else {
            closing.channel->close(OpcUa_BadShutdown);
        }
    } else if (closing.channel) {
        result.status = close_session(*closing.channel, closing.token, deleteSubscriptions, timeout);
        closing.channel->close();
    }
    return result;
}

void ClientSession::wake_task_locked()
{
    isTaskWoken_ = true;
    if (pauseTimer_) {
        pauseTimer_->cancel();
    }
}

bool ClientSession::is_inside_task() const { return loop_->runs_here() && insideTask == this; }

void ClientSession::wait_for_task()
{
    std::unique_lock lock(stateMutex_);
    wake_task_locked();
    if (is_inside_task()) {
        return; // from the task's own listener or completion: the task ends by itself
    }
    if (!taskEnded_.wait_for(lock, kTaskEndWait, [this] { return !isTaskRunning_; })) {
        // Lost, as a close cut off: should it run again, it finds itself detached and writes
        // nothing of the session.
        isTaskRunning_ = false;
        connectTask_ = 0;
        pauseTimer_.reset();
        taskEnded_.notify_all();
    }
}

void ClientSession::on_channel_broken(const ChannelConnection* channel)
{
    std::lock_guard lock(stateMutex_);
    auto* connected = state_.get_if<SessionConnected>();
    if (connected == nullptr || connected->channel.get() != channel) {
        return; // an old channel, or one being opened (checked when its session is activated)
    }
    // The token is copied before the channel moves: a copy that runs short leaves the state whole.
    UaNodeId token = connected->token;
    state_.move(SessionEvent::ChannelBroken, SessionChannelLost{std::move(connected->channel), std::move(token)});
    wake_task_locked();
}

void ClientSession::enter_connected(SessionEvent event, std::shared_ptr<ChannelConnection> channel,
                                    const UaNodeId& token)
{
    const bool isOpen = channel->is_open();
    ChannelConnection* raw = channel.get();
    if (state_.move(event, SessionConnected{std::move(channel), token}) && !isOpen) {
        auto* connected = state_.get_if<SessionConnected>();
        if (connected != nullptr && connected->channel.get() == raw) {
            UaNodeId lostToken = connected->token; // before the channel moves, as above
            state_.move(SessionEvent::ChannelBroken,
                        SessionChannelLost{std::move(connected->channel), std::move(lostToken)});
        }
    }
}

ClientSession::Task<UaStatusCode> ClientSession::open_channel(std::shared_ptr<ChannelConnection>& channel,
                                                              TimePoint deadline)
{
    auto connection = std::make_shared<ChannelConnection>(transportFactory_(), clock_);
    // The caller holds the channel even when it fails to open, so that its last reference goes
    // outside stateMutex_, never in a state move.
    channel = connection;
    connection->set_broken_listener([relay = brokenRelay_, raw = connection.get()](UaStatusCode) {
        std::lock_guard lock(relay->mutex);
        if (relay->session != nullptr) {
            relay->session->on_channel_broken(raw);
        }
    });
    if (const UaStatusCode status = connection->set_security(options_.security); status != OpcUa_Good) {
        co_return status;
    }
    {
        // Held by the state while it opens, so that begin_close() can close it from another thread.
        std::lock_guard lock(stateMutex_);
        if (state_.get_if<SessionConnecting>() != nullptr) {
            state_.move(SessionEvent::ChannelOpening, SessionConnecting{connection});
        } else if (auto* reconnecting = state_.get_if<SessionReconnecting>()) {
            state_.move(SessionEvent::ChannelOpening, SessionReconnecting{reconnecting->token, connection});
        } else {
            co_return OpcUa_BadConnectionClosed; // closed meanwhile
        }
    }
    auto open = [connection, url = endpointUrl_, timeout = time_left(deadline), lifetime = options_.channelLifetime](
                    auto resume) mutable { connection->open_async(url, timeout, lifetime, std::move(resume)); };
    co_return co_await completion_of<UaStatusCode>(open);
}

ClientSession::Task<UaStatusCode> ClientSession::create_session(const std::shared_ptr<ChannelConnection>& channel,
                                                                CreateSessionResponse& response, TimePoint deadline)
{
    step_point("create session");
    CreateSessionRequest request;
    request.clientDescription.applicationUri = UaString(options_.applicationUri);
    request.clientDescription.productUri = UaString(options_.productUri);
    request.clientDescription.applicationName =
        UaLocalizedText(UaString(options_.localeId), UaString(options_.applicationName));
    request.clientDescription.applicationType = ApplicationType::Client;
    request.endpointUrl = UaString(endpointUrl_);
    std::string sessionName = options_.sessionName;
    if (sessionName.empty()) {
        sessionName = (options_.applicationName.empty() ? std::string("Session") : options_.applicationName) + ":" +
                      std::to_string(reinterpret_cast<std::uintptr_t>(this) & 0xFFFFFF);
    }
    request.sessionName = UaString(sessionName);
    std::vector<std::uint8_t> nonce(32);
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
        co_return OpcUa_BadInternalError;
    }
    request.clientNonce = UaByteString(nonce);
    request.requestedSessionTimeout = options_.sessionTimeout;
    request.maxResponseMessageSize = 0;
    // A copy: a connect that a close detaches from the session while it waits here must not read
    // what the session's next connect writes.
    const ChannelSecurity security = options_.security;
    if (is_secured(security)) {
        request.clientCertificate = UaByteString(security.credentials.certificateDer);
    }
    const UaNodeId noToken;
    // Its own time-out: a server that makes the session after the connect's deadline is still
    // heard, so that the session its answer names can be ended there.
    if (const UaStatusCode status =
            co_await call_service(channel, noToken, request, response, time_left(step_deadline(deadline)));
        status != OpcUa_Good) {
        co_return status;
    }
    if (!is_secured(security)) {
        co_return OpcUa_Good;
    }
    // The server must answer with the certificate of the endpoint the channel was opened for,
    // and prove it holds its key by signing our certificate and nonce.
    std::array<std::uint8_t, 20> expected{};
    std::array<std::uint8_t, 20> received{};
    if (certificate_thumbprint(security.serverCertificateDer, expected) != OpcUa_Good ||
        certificate_thumbprint(response.serverCertificate.bytes(), received) != OpcUa_Good || expected != received) {
        co_return OpcUa_BadCertificateInvalid;
    }
    UaPkiPublicKey serverKey;
    if (const UaStatusCode status = first_certificate_key(response.serverCertificate.bytes(), serverKey);
        status != OpcUa_Good) {
        co_return status;
    }
    SessionSignature signature;
    signature.algorithm = response.serverSignature.algorithm.to_utf8();
    const auto signatureBytes = response.serverSignature.signature.bytes();
    signature.signature.assign(signatureBytes.begin(), signatureBytes.end());
    const SecurityPolicy* policy = find_security_policy(security.policyUri);
    if (policy == nullptr) {
        co_return OpcUa_BadSecurityPolicyRejected;
    }
    co_return verify_session_signature(*policy, serverKey.evp(), security.credentials.certificateDer, nonce, signature);
}

ClientSession::Task<UaStatusCode> ClientSession::create_noted_session(const std::shared_ptr<ChannelConnection>& channel,
                                                                      CreateSessionResponse& created,
                                                                      TimePoint deadline, std::uint64_t task,
                                                                      bool* detached)
{
    {
        std::lock_guard lock(stateMutex_);
        if (auto* connecting = state_.get_if<SessionConnecting>()) {
            connecting->creating = true;
        } else if (state_.get_if<SessionReconnecting>() == nullptr) {
            co_return OpcUa_BadConnectionClosed; // closed meanwhile
        }
    }
    const UaStatusCode status = co_await create_session(channel, created, deadline);
    const UaNodeId& token = created.authenticationToken;
    bool isOrphaned = false;
    {
        std::lock_guard lock(stateMutex_);
        if (task != 0 && connectTask_ != task) {
            // A close detached this connect from the session (which may connect anew meanwhile):
            // nothing of the session's state is this connect's any more.
            *detached = true;
            isOrphaned = true;
        } else if (auto* connecting = state_.get_if<SessionConnecting>()) {
            connecting->creating = false;
            connecting->token = token;
        } else if (auto* reconnecting = state_.get_if<SessionReconnecting>()) {
            if (!token.is_null()) {
                reconnecting->token = token;
            }
        } else {
            isOrphaned = true; // closed meanwhile: the caller ends a session made all the same
        }
    }
    co_return isOrphaned ? OpcUa_BadConnectionClosed : status;
}

ClientSession::Task<UaStatusCode> ClientSession::activate_session(const std::shared_ptr<ChannelConnection>& channel,
                                                                  const UaNodeId& token, CreateSessionResponse& created,
                                                                  TimePoint deadline, bool* refused)
{
    step_point("activate session");
    if (refused != nullptr) {
        *refused = false;
    }
    ActivateSessionRequest request;
    request.localeIds.push_back(UaString(options_.localeId));
    const ChannelSecurity& security = options_.security;
    if (is_secured(security)) {
        const SecurityPolicy* policy = find_security_policy(security.policyUri);
        if (policy == nullptr) {
            co_return OpcUa_BadSecurityPolicyRejected;
        }
        SessionSignature signature;
        if (const UaStatusCode status =
                create_session_signature(*policy, security.credentials.privateKey, created.serverCertificate.bytes(),
                                         created.serverNonce.bytes(), signature);
            status != OpcUa_Good) {
            co_return status;
        }
        request.clientSignature.algorithm = UaString(signature.algorithm);
        request.clientSignature.signature = UaByteString(std::move(signature.signature));
    }
    const EndpointDescription* endpoint = nullptr;
    if (identity_.kind == UserIdentityKind::Anonymous) {
        AnonymousIdentityToken anonymous;
        if (const UserTokenPolicy* policy =
                find_token_policy(created.serverEndpoints, UserTokenType::Anonymous, security, &endpoint)) {
            anonymous.policyId = policy->policyId;
        } else if (!created.serverEndpoints.empty()) {
            co_return OpcUa_BadIdentityTokenInvalid; // the server accepts no anonymous user
        }
        request.userIdentityToken = make_extension_object(std::move(anonymous));
    } else {
        const UserTokenPolicy* policy =
            find_token_policy(created.serverEndpoints, UserTokenType::UserName, security, &endpoint);
        if (policy == nullptr) {
            // The server offers no user-name login: the client does not send one. Over a
            // connection that is not signed and encrypted that is the case of a password the
            // client will not send (servers commonly offer user-name logins only on secured
            // endpoints, or with a policy that encrypts the password, which needs a certificate).
            co_return security.mode == MessageSecurityMode::SignAndEncrypt ? OpcUa_BadIdentityTokenInvalid
                                                                           : OpcUa_BadSecurityModeInsufficient;
        }
        UserNameIdentityToken userToken;
        userToken.policyId = policy->policyId;
        userToken.userName = UaString(identity_.userName);
        // The token policy's own security policy rules; without one, the channel's.
        const SecurityPolicy* tokenPolicy = token_security_policy(policy->securityPolicyUri.view(), security.policyUri);
        if (tokenPolicy == nullptr) {
            co_return OpcUa_BadSecurityPolicyRejected;
        }
        const auto* passwordBytes = reinterpret_cast<const std::uint8_t*>(identity_.password.data());
        const std::span<const std::uint8_t> password(passwordBytes, identity_.password.size());
        if (tokenPolicy->is_none()) {
            // A password goes without its own encryption only inside an encrypted channel.
            if (security.mode != MessageSecurityMode::SignAndEncrypt) {
                co_return OpcUa_BadSecurityModeInsufficient;
            }
            userToken.password = UaByteString(std::vector<std::uint8_t>(password.begin(), password.end()));
        } else {
            const UaByteString& certificate =
                !created.serverCertificate.is_empty() ? created.serverCertificate : endpoint->serverCertificate;
            UaPkiPublicKey serverKey;
            if (const UaStatusCode status = first_certificate_key(certificate.bytes(), serverKey);
                status != OpcUa_Good) {
                co_return status;
            }
            EncryptedTokenSecret encrypted;
            if (const UaStatusCode status = encrypt_token_secret(*tokenPolicy, serverKey.evp(), password,
                                                                 created.serverNonce.bytes(), encrypted);
                status != OpcUa_Good) {
                co_return status;
            }
            userToken.password = UaByteString(std::move(encrypted.data));
            userToken.encryptionAlgorithm = UaString(encrypted.encryptionAlgorithm);
        }
        request.userIdentityToken = make_extension_object(std::move(userToken));
    }
    ActivateSessionResponse response;
    bool answered = false;
    const UaStatusCode status =
        co_await call_service(channel, token, request, response, time_left(step_deadline(deadline)), &answered);
    if (status != OpcUa_Good) {
        if (refused != nullptr) {
            *refused = answered;
        }
        co_return status;
    }
    // The next activation (on a reconnect) signs the nonce of this answer.
    if (!response.serverNonce.is_empty()) {
        created.serverNonce = std::move(response.serverNonce);
    }
    co_return OpcUa_Good;
}

UaStatusCode ClientSession::close_session(ChannelConnection& channel, const UaNodeId& token, bool deleteSubscriptions,
                                          milliseconds timeout)
{
    CloseSessionRequest request;
    request.deleteSubscriptions = deleteSubscriptions;
    CloseSessionResponse response;
    CallSettings settings;
    settings.timeout = timeout;
    return invoke_on(channel, token, request, response, settings);
}

void ClientSession::close_session_then_channel(const std::shared_ptr<ChannelConnection>& channel, const UaNodeId& token,
                                               UaStatusCode reason)
{
    CloseSessionRequest request;
    request.deleteSubscriptions = true;
    CallSettings settings;
    settings.timeout = kCloseAnswerWait;
    const std::uint32_t requestId = channel->next_request_id();
    BinaryWriter message = encode_request(*channel, token, requestId, request, settings);
    // The completion holds the channel until it has closed it.
    channel->call_last(requestId, std::move(message), channel->clock().now() + kCloseAnswerWait, reason,
                       [channel, reason](ResponseMessage&&) { channel->close(reason); });
}

ClientSession::Task<UaStatusCode> ClientSession::close_session_async(const std::shared_ptr<ChannelConnection>& channel,
                                                                     const UaNodeId& token, TimePoint deadline)
{
    CloseSessionRequest request;
    request.deleteSubscriptions = true;
    CloseSessionResponse response;
    co_return co_await call_service(channel, token, request, response, time_left(deadline));
}

ClientSession::Task<void> ClientSession::read_operation_limits(const std::shared_ptr<ChannelConnection>& channel,
                                                               const UaNodeId& token, TimePoint deadline)
{
    ReadRequest request;
    for (std::uint32_t id : {kMaxNodesPerRead, kMaxNodesPerWrite, kMaxNodesPerMethodCall, kMaxNodesPerBrowse,
                             kMaxNodesPerTranslateBrowsePathsToNodeIds}) {
        ReadValueId& item = request.nodesToRead.emplace_back();
        item.nodeId = UaNodeId(id);
        item.attributeId = AttributeId_Value;
    }
    ReadResponse response;
    OperationLimits limits;
    if (co_await call_service(channel, token, request, response, time_left(deadline)) == OpcUa_Good &&
        response.results.size() == request.nodesToRead.size()) {
        std::uint32_t* targets[] = {&limits.maxNodesPerRead, &limits.maxNodesPerWrite, &limits.maxNodesPerMethodCall,
                                    &limits.maxNodesPerBrowse, &limits.maxNodesPerTranslateBrowsePathsToNodeIds};
        for (std::size_t i = 0; i < response.results.size(); ++i) {
            std::int64_t value = 0;
            if (ua_is_good(response.results[i].statusCode) && response.results[i].value.to_int64(value) && value > 0 &&
                value <= 0xFFFFFFFFll) {
                *targets[i] = static_cast<std::uint32_t>(value);
            }
        }
    }
    std::lock_guard lock(stateMutex_);
    limits_ = limits;
}

UaStatusCode ClientSession::connect(const std::string& endpointUrl, const SessionOptions& options,
                                    const UserIdentity& identity, StatusListener listener)
{
    const ServerWaitScope waiting;
    std::lock_guard connectLock(connectMutex_);
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool isDone = false;
        UaStatusCode status = OpcUa_Good;
    };
    const auto outcome = std::make_shared<Outcome>();
    connect_async(endpointUrl, options, identity, std::move(listener), [outcome](UaStatusCode status) {
        {
            std::lock_guard lock(outcome->mutex);
            outcome->status = status;
            outcome->isDone = true;
        }
        outcome->done.notify_all();
    });
    std::unique_lock lock(outcome->mutex);
    outcome->done.wait(lock, [&outcome] { return outcome->isDone; });
    return outcome->status;
}

void ClientSession::connect_async(const std::string& endpointUrl, const SessionOptions& options,
                                  const UserIdentity& identity, StatusListener listener, ConnectCompletion done)
{
    // The room in which the task is started on the loop (or the refusal posted), made before the
    // session changes: the start allocates nothing once the task's frame is made.
    const auto room = std::make_shared<PostRoom>();
    UaStatusCode refusal = OpcUa_Good;
    std::uint64_t task = 0;
    {
        std::lock_guard lock(stateMutex_);
        if (isShutDown_) {
            refusal = OpcUa_BadShutdown;
        } else if (!state_.allows(SessionEvent::Connect) || isTaskRunning_) {
            refusal = OpcUa_BadInvalidState;
        } else {
            state_.move(SessionEvent::Connect, SessionConnecting{});
            isTaskRunning_ = true;
            isTaskWoken_ = false;
            connectTask_ = ++lastConnectTask_;
            ++taskFrames_;
            task = connectTask_;
            pendingDone_ = std::move(done);
        }
    }
    if (refusal != OpcUa_Good) {
        post_in_room(loop_->context(), room, [done = std::move(done), refusal] { done(refusal); });
        return;
    }
    try {
        // No task runs: these are the task's from here on.
        endpointUrl_ = endpointUrl;
        options_ = options;
        if (options_.connectTimeout <= milliseconds(0)) {
            options_.connectTimeout = milliseconds(5000);
        }
        identity_ = identity;
        listener_ = std::move(listener);
        boost::asio::awaitable<void> started = run_task(weak_from_this().lock(), task);
        // Started on a loop thread, not with co_spawn: its first step posts, and Boost 1.74 ends the
        // process when that post cannot get its memory.
        post_in_room(loop_->context(), room,
                     [started = std::move(started), executor = loop_->context().get_executor()]() mutable {
                         boost::asio::detail::awaitable_handler<boost::asio::any_io_executor, void>(std::move(started),
                                                                                                    executor)
                             .launch();
                     });
    } catch (...) {
        // Nothing of the task started: the connect is refused as what was thrown.
        {
            std::lock_guard lock(stateMutex_);
            state_.move(SessionEvent::ConnectFailed, SessionIdle{});
            isTaskRunning_ = false;
            connectTask_ = 0;
            --taskFrames_;
            pendingDone_ = nullptr;
        }
        taskEnded_.notify_all();
        throw;
    }
}

ClientSession::Task<void> ClientSession::run_task(std::shared_ptr<ClientSession> keep, std::uint64_t task)
{
    // `keep` holds a session that is owned by a shared pointer until its task ends; one that is
    // not is kept by its destructor, which waits for the task.
    (void)keep;
    UaStatusCode status = OpcUa_BadInternalError;
    bool detached = false; // a close detached the connect: its completion has been called
    bool threw = false;
    try {
        status = co_await connect_steps(task, detached);
    } catch (...) {
        status = status_of_failed_step();
        threw = true;
    }
    if (threw) {
        {
            std::lock_guard lock(stateMutex_);
            detached = connectTask_ != task;
        }
        if (!detached) {
            abandon_connect();
        }
    }
    if (detached) {
        end_frame();
        co_return;
    }
    if (status == OpcUa_Good) {
        report_from_task(SessionStatus::Connected);
        {
            // Let go of the completion once called: what it holds (its owner's objects, maybe
            // this session's owner) must not live as long as the task.
            const InsideTask inside(this);
            const ConnectCompletion finished = take_completion();
            complete_connect(finished, status);
        }
        bool kept = true;
        try {
            co_await keep_alive(task);
        } catch (...) {
            kept = false;
        }
        if (!kept && !is_detached(task)) {
            // Memory the task could not get for its next step (a renewal, a watchdog read, a
            // reconnect attempt, a pause): it can keep the session no longer, and says so.
            give_up_session();
        }
        // A session lost for good is reported Disconnected last, while the task still counts as
        // running: an owner that closes the session meanwhile waits for it, and the connect that
        // answers it may find the task not ended yet (BadInvalidState), to be tried again.
        bool isLossReported = false;
        {
            std::lock_guard lock(stateMutex_);
            isLossReported = std::exchange(isLossToReport_, false) && connectTask_ == task;
        }
        if (isLossReported) {
            report_from_task(SessionStatus::Disconnected);
        }
        if (!is_detached(task)) {
            end_task();
        }
        end_frame();
        co_return;
    }
    // Ended before the completion, so that a connect the completion asks for finds no task. A
    // close that came while CreateSession was under way has called the completion already.
    const ConnectCompletion finished = take_completion();
    end_task();
    complete_connect(finished, status);
    end_frame();
}

void ClientSession::complete_connect(const ConnectCompletion& finished, UaStatusCode status) noexcept
{
    if (!finished) {
        return;
    }
    try {
        finished(status);
    } catch (...) {
        // The owner's completion has run as far as it could: the task goes on to its end.
    }
}

void ClientSession::give_up_session() noexcept
{
    std::shared_ptr<ChannelConnection> channel;
    bool isLossNew = false; // the owner has not heard of the loss yet
    {
        std::lock_guard lock(stateMutex_);
        if (auto* connected = state_.get_if<SessionConnected>()) {
            channel = std::move(connected->channel);
            state_.move(SessionEvent::Lost, SessionReconnecting{std::move(connected->token), nullptr});
            isLossNew = true;
        } else if (auto* lost = state_.get_if<SessionChannelLost>()) {
            channel = std::move(lost->channel);
            state_.move(SessionEvent::Lost, SessionReconnecting{std::move(lost->token), nullptr});
            isLossNew = true;
        }
        if (auto* reconnecting = state_.get_if<SessionReconnecting>()) {
            if (!channel) {
                channel = std::move(reconnecting->opening);
            }
            // As a loss without automatic reconnect: the owner's next connect takes the session
            // over, and hears Disconnected as the task ends.
            hold_lost_session_locked();
        }
    }
    if (channel) {
        channel->close();
    }
    if (isLossNew) {
        report_from_task(SessionStatus::ConnectionErrorApiReconnect);
    }
}

void ClientSession::hold_lost_session_locked() noexcept
{
    heldSession_ = std::move(createdSession_);
    createdSession_ = CreateSessionResponse{};
    heldUrl_.swap(endpointUrl_);
    endpointUrl_.clear();
    hasHeldSession_ = true;
    isLossToReport_ = true;
    state_.move(SessionEvent::GiveUp, SessionEnded{});
}

bool ClientSession::take_held_session_locked(const std::string& url, CreateSessionResponse& held) noexcept
{
    if (!hasHeldSession_ || heldUrl_ != url) {
        return false;
    }
    held = std::move(heldSession_);
    heldSession_ = CreateSessionResponse{};
    hasHeldSession_ = false;
    return true;
}

void ClientSession::end_frame()
{
    // The last touch of the session by the task (the destructor of a session that the task does
    // not hold waits for it).
    std::lock_guard lock(stateMutex_);
    --taskFrames_;
    taskEnded_.notify_all();
}

ClientSession::ConnectCompletion ClientSession::take_completion()
{
    std::lock_guard lock(stateMutex_);
    ConnectCompletion taken = std::move(pendingDone_);
    pendingDone_ = nullptr;
    return taken;
}

void ClientSession::end_task()
{
    // Notified under the lock: a waiter may destroy the session as soon as it sees the end, so
    // nothing of it is touched after the unlock.
    std::lock_guard lock(stateMutex_);
    isTaskRunning_ = false;
    connectTask_ = 0;
    pauseTimer_.reset();
    taskEnded_.notify_all();
}

void ClientSession::abandon_connect()
{
    std::shared_ptr<ChannelConnection> opening;
    {
        std::lock_guard lock(stateMutex_);
        if (auto* connecting = state_.get_if<SessionConnecting>()) {
            opening = std::move(connecting->opening);
        }
        if (state_.phase() == SessionPhase::Connecting || state_.phase() == SessionPhase::ConnectAborted) {
            state_.move(SessionEvent::ConnectFailed, SessionIdle{});
        }
    }
    if (opening) {
        opening->close();
    }
}

ClientSession::Task<UaStatusCode> ClientSession::connect_steps(std::uint64_t task, bool& detached)
{
    // One deadline for the whole connect: socket, channel, session and its activation.
    const TimePoint deadline = clock_->now() + options_.connectTimeout;
    // The task's own: once its deadline detaches it, the session's next connect writes endpointUrl_.
    const std::string url = endpointUrl_;
    std::shared_ptr<ChannelConnection> channel;
    CreateSessionResponse created;
    StepDeadlineEnd stepDeadline; // before the steps: it ends a late step after them, however they end
    // A connect before this one that its deadline cut off may still wait for the server's answer
    // to its session step: that session is ended first, so that the server holds one of ours.
    UaStatusCode status = co_await await_late_steps(url, deadline);
    if (status == OpcUa_Good) {
        status = co_await open_channel(channel, deadline);
    }
    if (status == OpcUa_Good && clock_->now() >= deadline) {
        status = OpcUa_BadTimeout; // no session step begins after the deadline
    }
    if (status == OpcUa_Good) {
        // From here on the deadline ends the connect but not its session step under way: the
        // task, detached, takes the answer in and ends the session it names (cut_at_deadline).
        stepDeadline.arm(arm_step_deadline(task, deadline, url));
        // A session lost before, held for this connect: taken over to the new channel first.
        bool isReactivated = false;
        CreateSessionResponse held;
        {
            std::lock_guard lock(stateMutex_);
            if (auto* connecting = state_.get_if<SessionConnecting>();
                connecting != nullptr && connectTask_ == task && take_held_session_locked(url, held)) {
                // Noted as a session step, so that a close or the deadline detaches the task,
                // which then ends that session on the server.
                connecting->token = held.authenticationToken;
                isReactivated = true;
            }
        }
        if (isReactivated) {
            bool refused = false;
            try {
                status = co_await activate_session(channel, held.authenticationToken, held, deadline, &refused);
            } catch (const std::exception&) {
                status = status_of_failed_step();
            }
            detached = is_detached(task);
            if (detached) {
                co_await end_detached(channel, held.authenticationToken, deadline);
                co_return OpcUa_BadConnectionClosed;
            }
            std::lock_guard lock(stateMutex_);
            if (status == OpcUa_Good) {
                created = std::move(held);
            } else {
                isReactivated = false;
                if (auto* connecting = state_.get_if<SessionConnecting>()) {
                    connecting->token = UaNodeId();
                }
                if (refused && channel->is_open()) {
                    // The server no longer takes the session (it has started anew, or takes our
                    // proof of it no more): a new session on this channel.
                    status = OpcUa_Good;
                } else {
                    // No answer (a time-out, a closed link, a shortage of ours): the server may
                    // still hold the session, so the next connect tries it again.
                    heldSession_ = std::move(held);
                    heldUrl_ = url;
                    hasHeldSession_ = true;
                }
            }
        }
        if (status == OpcUa_Good && !isReactivated) {
            status = co_await create_noted_session(channel, created, deadline, task, &detached);
        }
        if (status == OpcUa_Good && !detached) {
            detached = is_detached(task); // cut off as the answer came: no activation goes out
        }
        if (detached) {
            // The session the server made for a connect that a close or its deadline cut off is
            // ended there now; then the channel, which was left open for the answer, is closed.
            co_await end_detached(channel, created.authenticationToken, deadline);
            co_return OpcUa_BadConnectionClosed;
        }
        if (status == OpcUa_Good && !isReactivated) {
            try {
                status = co_await activate_session(channel, created.authenticationToken, created, deadline);
            } catch (const std::exception&) {
                // A step of the activation that threw (no memory) fails it: the session the server
                // made is ended there below, as after any failed activation.
                status = status_of_failed_step();
            }
        }
        stepDeadline.disarm(); // the session steps are over: a cut that came first is seen here
        {
            std::lock_guard lock(stateMutex_);
            detached = connectTask_ != task;
        }
        if (detached) {
            // A close or the deadline came during the activation: the session is ended as above.
            co_await end_detached(channel, created.authenticationToken, deadline);
            co_return OpcUa_BadConnectionClosed;
        }
        // A session made but not to be used (its activation failed, or its answer did not pass
        // our checks) is ended on the server. A close that stopped the connect has done so
        // itself, and closed the channel.
        if (status != OpcUa_Good && !created.authenticationToken.is_null() && channel->is_open()) {
            (void)co_await close_session_async(channel, created.authenticationToken, deadline);
        }
    }
    bool isStopped = false; // a close came meanwhile
    {
        std::lock_guard lock(stateMutex_);
        detached = connectTask_ != task;
        if (detached) {
            // A close detached the connect since the check above: the state (maybe a connect of
            // the session's next task) is not this connect's.
        } else if (status == OpcUa_Good && state_.phase() == SessionPhase::Connecting) {
            enter_connected(SessionEvent::Activated, channel, created.authenticationToken);
        } else {
            isStopped = state_.phase() != SessionPhase::Connecting;
            if (isShutDown_) {
                status = OpcUa_BadShutdown; // whatever the step that was cut off answered
            } else if (status == OpcUa_Good) {
                status = OpcUa_BadConnectionClosed;
            }
            state_.move(SessionEvent::ConnectFailed, SessionIdle{});
        }
    }
    if (detached) {
        co_await end_detached(channel, created.authenticationToken, deadline);
        co_return OpcUa_BadConnectionClosed;
    }
    if (status != OpcUa_Good) {
        if (channel) {
            // A close that stopped the connect found no session to end (it detaches a connect
            // that has one); one made all the same is ended here, before the channel closes.
            if (isStopped && !created.authenticationToken.is_null() && channel->is_open()) {
                close_session_then_channel(channel, created.authenticationToken, OpcUa_BadSecureChannelClosed);
            } else {
                channel->close();
            }
        }
        co_return status;
    }
    const UaNodeId token = created.authenticationToken;
    createdSession_ = std::move(created);
    co_await read_operation_limits(channel, token, deadline);
    co_return OpcUa_Good;
}

UaStatusCode ClientSession::disconnect(bool deleteSubscriptions, milliseconds timeout)
{
    begin_close(); // a connect under way ends now instead of at its deadline
    std::lock_guard connectLock(connectMutex_);
    const CloseResult closed = finish_close(deleteSubscriptions, timeout);
    if (closed.hadSession) {
        report(SessionStatus::Disconnected);
    }
    return closed.status;
}

void ClientSession::shutdown()
{
    {
        std::lock_guard lock(stateMutex_);
        isShutDown_ = true;
    }
    begin_close(); // a connect or reconnect under way ends now
    // The calls waiting on the session's channel (the task's too) end now rather than at their
    // deadlines; the server is told, but not waited for.
    // The channel goes to its own close, which the finish below then finds done.
    std::shared_ptr<ChannelConnection> channel;
    UaNodeId token;
    {
        std::lock_guard lock(stateMutex_);
        if (auto* closing = state_.get_if<SessionClosing>()) {
            channel = std::move(closing->channel);
            token = closing->token;
        }
    }
    if (channel) {
        if (channel->is_open()) {
            close_session_then_channel(channel, token, OpcUa_BadShutdown);
        } else {
            channel->close(OpcUa_BadShutdown);
        }
    }
    std::lock_guard connectLock(connectMutex_);
    // A channel a reconnect handed over meanwhile is ended the same way.
    const CloseResult closed = finish_close(true, milliseconds(0), true);
    if (closed.hadSession) {
        report(SessionStatus::Disconnected);
    }
}

bool ClientSession::is_connected() const
{
    std::lock_guard lock(stateMutex_);
    const SessionPhase phase = state_.phase();
    return phase == SessionPhase::Connected || phase == SessionPhase::ChannelLost;
}

OperationLimits ClientSession::operation_limits() const
{
    std::lock_guard lock(stateMutex_);
    return limits_;
}

std::size_t ClientSession::max_value_length() const
{
    std::shared_ptr<ChannelConnection> channel;
    {
        std::lock_guard lock(stateMutex_);
        if (const auto* connected = state_.get_if<SessionConnected>()) {
            channel = connected->channel;
        } else if (const auto* lost = state_.get_if<SessionChannelLost>()) {
            channel = lost->channel;
        }
    }
    return channel ? channel->response_limits().maxArrayLength : DecodeLimits{}.maxArrayLength;
}

bool ClientSession::is_reporting() const
{
    switch (state_.phase()) {
    case SessionPhase::Connecting:
    case SessionPhase::Connected:
    case SessionPhase::ChannelLost:
    case SessionPhase::Reconnecting: return true;
    default: return false;
    }
}

void ClientSession::report(SessionStatus status)
{
    {
        std::lock_guard lock(stateMutex_);
        if (status != SessionStatus::Disconnected && !is_reporting()) {
            return;
        }
    }
    if (listener_) {
        listener_(status);
    }
}

void ClientSession::report_from_task(SessionStatus status) noexcept
{
    const InsideTask inside(this);
    try {
        report(status);
    } catch (...) {
        // The listener could not take the status (no memory): the task goes on all the same.
    }
}

ClientSession::Task<void> ClientSession::pause_until(TimePoint deadline)
{
    auto pause = [this, deadline](auto resume) mutable {
        std::lock_guard lock(stateMutex_);
        const TimePoint at = isTaskWoken_ ? clock_->now() : deadline;
        isTaskWoken_ = false;
        pauseTimer_ = clock_->schedule(at, std::move(resume));
    };
    (void)co_await completion_of<bool>(pause);
    std::lock_guard lock(stateMutex_);
    pauseTimer_.reset();
}

bool ClientSession::is_detached(std::uint64_t task) const
{
    std::lock_guard lock(stateMutex_);
    return connectTask_ != task;
}

ClientSession::Task<bool> ClientSession::run_watchdog(const std::shared_ptr<ChannelConnection>& channel,
                                                      const UaNodeId& token, std::uint64_t task)
{
    ReadRequest request;
    ReadValueId& item = request.nodesToRead.emplace_back();
    item.nodeId = UaNodeId(kServerStatusState);
    item.attributeId = AttributeId_Value;
    ReadResponse response;
    const UaStatusCode status = co_await call_service(channel, token, request, response, options_.watchdogTimeout);
    if (status == OpcUa_Good && response.results.size() == 1) {
        std::int64_t state = 0;
        if (response.results[0].value.to_int64(state) && state == kServerStateShutdown) {
            co_await recover(SessionStatus::ServerShutdown, task);
        }
        co_return true;
    }
    co_return false;
}

ClientSession::Task<void> ClientSession::keep_alive(std::uint64_t task)
{
    TimePoint nextWatchdog = clock_->now() + options_.watchdogTime;
    bool warned = false;
    for (;;) {
        if (is_detached(task)) {
            co_return; // a close cut off a reconnect: nothing of the session is this task's any more
        }
        std::shared_ptr<ChannelConnection> channel;
        UaNodeId token;
        SessionPhase phase = SessionPhase::Idle;
        TimePoint wakeAt = clock_->now() + std::chrono::hours(1);
        {
            std::lock_guard lock(stateMutex_);
            phase = state_.phase();
            if (const auto* connected = state_.get_if<SessionConnected>()) {
                channel = connected->channel;
                if (!channel) {
                    // A move out of the state that ran short of memory half-way took the channel
                    // and left the state as it was: the channel is lost, as a broken one is.
                    phase = SessionPhase::ChannelLost;
                } else {
                    token = connected->token;
                    if (options_.watchdogTime.count() > 0) {
                        wakeAt = nextWatchdog;
                    }
                    wakeAt = std::min(wakeAt, channel->renewal_time());
                }
            }
        }
        if (phase == SessionPhase::ChannelLost) {
            co_await recover(SessionStatus::ConnectionErrorApiReconnect, task);
            nextWatchdog = clock_->now() + options_.watchdogTime;
            warned = false;
            continue;
        }
        if (phase != SessionPhase::Connected) {
            co_return; // closing, ended, or closed by a disconnect from a status callback
        }
        if (clock_->now() < wakeAt) {
            co_await pause_until(wakeAt);
            continue; // the state is looked at again first
        }
        if (channel->is_renewal_due(clock_->now())) {
            auto renew = [channel, timeout = options_.connectTimeout](auto resume) mutable {
                channel->renew_async(timeout, std::move(resume));
            };
            const UaStatusCode status = co_await completion_of<UaStatusCode>(renew);
            if (status != OpcUa_Good) {
                co_await recover(SessionStatus::ConnectionErrorApiReconnect, task);
                nextWatchdog = clock_->now() + options_.watchdogTime;
                continue;
            }
        }
        if (options_.watchdogTime.count() > 0 && clock_->now() >= nextWatchdog) {
            const bool isAnswered = co_await run_watchdog(channel, token, task);
            if (is_detached(task)) {
                co_return;
            }
            if (isAnswered) {
                if (warned) {
                    warned = false;
                    report_from_task(SessionStatus::Connected);
                }
            } else if (!warned && channel->is_open()) {
                // One missed answer on a working channel is a warning; the next one reconnects.
                warned = true;
                report_from_task(SessionStatus::ConnectionWarningWatchdogTimeout);
            } else {
                warned = false;
                co_await recover(SessionStatus::ConnectionErrorApiReconnect, task);
            }
            nextWatchdog = clock_->now() + options_.watchdogTime;
        }
    }
}

ClientSession::Task<void> ClientSession::recover(SessionStatus firstStatus, std::uint64_t task)
{
    std::shared_ptr<ChannelConnection> oldChannel;
    UaNodeId token;
    {
        std::lock_guard lock(stateMutex_);
        if (auto* connected = state_.get_if<SessionConnected>()) {
            oldChannel = std::move(connected->channel);
            token = connected->token;
        } else if (auto* lost = state_.get_if<SessionChannelLost>()) {
            oldChannel = std::move(lost->channel);
            token = lost->token;
        } else {
            co_return; // closed meanwhile
        }
        state_.move(SessionEvent::Lost, SessionReconnecting{token, nullptr});
    }
    if (oldChannel) {
        oldChannel->close();
    }
    report_from_task(firstStatus);
    if (!options_.automaticReconnect) {
        // The owner's next connect is the way back: it re-activates the session held here.
        std::lock_guard lock(stateMutex_);
        if (state_.phase() == SessionPhase::Reconnecting) {
            hold_lost_session_locked();
        }
        co_return;
    }
    // The attempts first try to take the existing session over to the new channel. Once the
    // server has refused that (whatever its reason: the session is gone, or it no longer takes
    // our proof of it, as after an activation whose answer was lost and whose server nonce we
    // never saw), each attempt makes a new session instead, on the same channel at once.
    // The attempts work on a copy of the session's CreateSession answer (taken while no close can
    // detach the task), written back once the session is connected again: an attempt that a close
    // detaches during its session step writes nothing of the session, which may connect anew.
    CreateSessionResponse session = createdSession_;
    bool reactivate = true;
    for (int attempt = 0;;) {
        {
            std::lock_guard lock(stateMutex_);
            if (state_.phase() != SessionPhase::Reconnecting) {
                co_return;
            }
        }
        const TimePoint deadline = clock_->now() + options_.connectTimeout;
        std::shared_ptr<ChannelConnection> channel;
        UaStatusCode status = co_await open_channel(channel, deadline);
        bool isNewSession = false;
        CreateSessionResponse created;
        if (status == OpcUa_Good && !begin_session_step()) {
            status = OpcUa_BadConnectionClosed; // closed meanwhile, which closed the channel too
        }
        if (status == OpcUa_Good) {
            bool makeSession = !reactivate;
            if (reactivate) {
                bool refused = false;
                status = co_await activate_session(channel, token, session, deadline, &refused);
                if (is_detached(task)) {
                    // A close came meanwhile: the session (taken over or not) ends on the server.
                    co_await end_detached(channel, token, deadline);
                    co_return;
                }
                if (refused) {
                    reactivate = false;
                    makeSession = channel->is_open();
                }
            }
            if (makeSession) {
                bool detached = false;
                status = co_await create_noted_session(channel, created, deadline, task, &detached);
                if (status == OpcUa_Good) {
                    status = co_await activate_session(channel, created.authenticationToken, created, deadline);
                    detached = is_detached(task);
                    isNewSession = status == OpcUa_Good;
                }
                if (detached) {
                    co_await end_detached(channel, created.authenticationToken, deadline);
                    co_return;
                }
                if (!isNewSession && !created.authenticationToken.is_null() && channel->is_open()) {
                    (void)co_await close_session_async(channel, created.authenticationToken, deadline);
                }
            }
            if (!end_session_step(task)) {
                co_await end_detached(channel, isNewSession ? created.authenticationToken : token, deadline);
                co_return;
            }
        }
        if (isNewSession) {
            token = created.authenticationToken;
            session = std::move(created);
        }
        bool isHandedOver = false;
        bool isStopped = false;
        {
            std::lock_guard lock(stateMutex_);
            if (state_.phase() == SessionPhase::Reconnecting) {
                if (status == OpcUa_Good) {
                    enter_connected(SessionEvent::Reactivated, channel, token);
                } else {
                    state_.move(SessionEvent::AttemptFailed, SessionReconnecting{token, nullptr});
                }
            } else if (auto* closing = state_.get_if<SessionClosing>();
                       closing != nullptr && !closing->channel && status == OpcUa_Good && channel->is_open()) {
                // disconnect() is waiting: hand the new channel over so that it closes the session.
                state_.move(SessionEvent::Reactivated, SessionClosing{channel, token, closing->hadSession});
                isHandedOver = true;
            } else {
                status = OpcUa_BadConnectionClosed; // closed meanwhile: the channel is closed here
                isStopped = true;
            }
        }
        if (isHandedOver) {
            co_return;
        }
        if (status == OpcUa_Good) {
            createdSession_ = std::move(session); // connected again: a close no longer detaches the task
            co_await read_operation_limits(channel, token, deadline);
            if (isNewSession) {
                report_from_task(SessionStatus::NewSessionCreated);
            }
            report_from_task(SessionStatus::Connected);
            co_return;
        }
        if (channel && !isStopped) {
            channel->close();
        }
        // Else a close took the channel from the state (SessionReconnecting's `opening`) and ends
        // it: it ends the session on it first (awaited on the loop, kCloseAnswerWait at most), which
        // a close here would cut off.
        // A restarting server is often back within a second: the first retries come soon
        // (kFirstRetryDelay, doubling), later ones every reconnectDelay.
        const milliseconds delay = std::min(options_.reconnectDelay, kFirstRetryDelay * (1 << std::min(attempt, 10)));
        ++attempt;
        co_await pause_until(clock_->now() + delay);
    }
}

bool ClientSession::begin_session_step()
{
    std::lock_guard lock(stateMutex_);
    auto* reconnecting = state_.get_if<SessionReconnecting>();
    if (reconnecting == nullptr) {
        return false;
    }
    reconnecting->inSessionStep = true;
    return true;
}

bool ClientSession::end_session_step(std::uint64_t task)
{
    std::lock_guard lock(stateMutex_);
    if (connectTask_ != task) {
        return false;
    }
    if (auto* reconnecting = state_.get_if<SessionReconnecting>()) {
        reconnecting->inSessionStep = false;
    }
    return true;
}

ClientSession::Task<void> ClientSession::end_detached(std::shared_ptr<ChannelConnection> channel, UaNodeId token,
                                                      TimePoint deadline)
{
    if (!token.is_null() && channel->is_open()) {
        // The channel's last request: its answer is awaited within what is left of the step's
        // time, and no less than a session's close gets (at the deadline nothing is left, and a
        // channel closed right behind its CloseSession can leave the session on the server).
        CloseSessionRequest request;
        request.deleteSubscriptions = true;
        CallSettings settings;
        settings.timeout = std::max(time_left(deadline), kCloseAnswerWait);
        const std::uint32_t requestId = channel->next_request_id();
        BinaryWriter message = encode_request(*channel, std::move(token), requestId, request, settings);
        auto send = [channel, requestId, answerBy = clock_->now() + settings.timeout,
                     message = std::move(message)](auto resume) mutable {
            channel->call_last(requestId, std::move(message), answerBy, OpcUa_BadConnectionClosed, std::move(resume));
        };
        (void)co_await completion_of<ResponseMessage>(send);
    }
    channel->close();
}

std::vector<UaDataValue> ClientSession::take_value_buffer()
{
    std::lock_guard lock(spareValuesMutex_);
    if (spareValues_.empty()) {
        return {};
    }
    std::vector<UaDataValue> values = std::move(spareValues_.back());
    spareValues_.pop_back();
    return values;
}

void ClientSession::recycle_value_buffer(std::vector<UaDataValue>&& values)
{
    if (values.capacity() == 0 || values.capacity() > kMaxSpareValues) {
        return;
    }
    // Outside the lock. The elements stay (a read of as many values decodes into them in place
    // instead of constructing and destroying each one); values holding memory of their own are
    // released here, so a spare list keeps nothing of the old values but their slots.
    for (UaDataValue& value : values) {
        if (!holds_plain_scalar(value.value)) {
            value.value.clear();
        }
    }
    std::lock_guard lock(spareValuesMutex_);
    if (spareValues_.size() < kSpareValueBuffers) {
        spareValues_.push_back(std::move(values));
    }
}

} // namespace UaStack

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
