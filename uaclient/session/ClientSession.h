// One OPC UA session over a secure channel: CreateSession/ActivateSession/CloseSession, service
// calls multiplexed on the channel, the server's operation limits, and the session's task on the
// shared network loop (connect, then token renewal, watchdog reads of the server state and
// automatic reconnect), which holds no thread while it waits.
//
// The session's state is one SessionState value (uaclient/session/SessionState.h), moved only by
// SessionStateMachine::move() under stateMutex_, along these rows (a test checks that the code's
// table has the same rows); any other move is a logged fault and changes nothing:
//
// | state          | event          | next state     | action                                                   |
// |----------------|----------------|----------------|----------------------------------------------------------|
// | Idle           | Connect        | Connecting     | the task starts: open channel, CreateSession, Activate   |
// | Connecting     | ChannelOpening | Connecting     | hold the channel, so that a close can end its opening    |
// | Connecting     | Activated      | Connected      | read operation limits, report Connected, keep alive      |
// | Connecting     | ConnectFailed  | Idle           | close the channel; the connect ends with the failure     |
// |                |                |                | (its deadline during CreateSession or ActivateSession:   |
// |                |                |                | the connect ends now, and its task, detached, ends the   |
// |                |                |                | session after the answer under way, as after a Close)    |
// | Connecting     | Close          | ConnectAborted | close the opening channel; once CreateSession is sent    |
// |                |                |                | the connect ends now (on to Idle at once) and its task,  |
// |                |                |                | detached, ends the server's session after the answer     |
// |                |                |                | under way, then closes the channel                       |
// | ConnectAborted | ConnectFailed  | Idle           | close the channel; the connect ends BadConnectionClosed  |
// | Connected      | ChannelBroken  | ChannelLost    | wake the task                                            |
// | Connected      | Lost           | Reconnecting   | close the channel, report ConnectionErrorApiReconnect   |
// |                |                |                | or ServerShutdown                                        |
// | Connected      | Close          | Closing        | end the task                                             |
// | ChannelLost    | Lost           | Reconnecting   | close the channel, report ConnectionErrorApiReconnect    |
// | ChannelLost    | Close          | Closing        | end the task                                             |
// | Reconnecting   | ChannelOpening | Reconnecting   | hold the channel, so that a close can end its opening    |
// | Reconnecting   | Reactivated    | Connected      | read limits, report (NewSessionCreated,) Connected       |
// | Reconnecting   | AttemptFailed  | Reconnecting   | close the channel, wait, try again                       |
// | Reconnecting   | GiveUp         | Ended          | automatic reconnect is off, or the task could get no     |
// |                |                |                | memory for its next step: the lost session is held for   |
// |                |                |                | the next connect, Disconnected reported last of the task |
// | Reconnecting   | Close          | Closing        | CloseSession on the opening channel, which closes at its |
// |                |                |                | answer (kCloseAnswerWait at most), end the task          |
// | Ended          | Connect        | Connecting     | the owner connects again: the task starts anew and       |
// |                |                |                | re-activates the held session on its new channel         |
// | Ended          | Close          | Closing        | (the task has ended)                                     |
// | Closing        | Reactivated    | Closing        | the reconnected channel is handed to the closer          |
// | Closing        | Closed         | Idle           | CloseSession, close the channel, report Disconnected     |
//
// Events that change nothing and are no fault: Close in Idle, ConnectAborted or Closing; a
// ChannelBroken notice of any channel but the Connected one (an old channel, one being opened:
// a channel already broken when its session is activated moves Connected -> ChannelLost at once).
// The task checks the state before each of its moves, as an owner may have closed the session
// meanwhile. is_connected() and calls: Connected and ChannelLost. Statuses other than
// Disconnected are reported only in Connecting, Connected, ChannelLost and Reconnecting.
// A connect (also one from Ended) to the endpoint of a session that was lost (held) opens its
// channel and first re-activates that session on it: the server that still holds the session
// keeps one of ours, not two. Only when the server refuses that (it no longer knows the session,
// or takes our proof of it no more) does the connect make a new session on the same channel;
// a connect that ends before an answer (a time-out, a closed link) keeps the session held for
// the next one. A close during the re-activation ends that session on the server, as it does a
// session under creation.
// shutdown() is disconnect() without waiting for the server, and for good: besides the Close
// and Closed moves it ends the session on the server and its calls at once, its channel closes on
// the loop at the CloseSession's answer (kCloseAnswerWait at most), and connect() refuses from
// then on. No close sends a CloseSession without awaiting it (a channel closed right behind it
// can leave the session on the server): each is awaited, by the closing owner (disconnect) or on
// the loop.
#pragma once

#include "uaclient/codec/services/ReadService.h"
#include "uaclient/codec/services/SessionService.h"
#include "uaclient/session/ChannelConnection.h"
#include "uaclient/session/ServiceMessage.h"
#include "uaclient/session/SessionState.h"

#include <utility> // before Asio's awaitable, which uses std::exchange

// Boost 1.74 looks for clang's coroutines in <experimental/coroutine> only; clang 14 and later
// have them in <coroutine>, as GCC has.
#if defined(__clang__) && defined(__cpp_impl_coroutine) && __has_include(<coroutine>)
#ifndef BOOST_ASIO_HAS_CO_AWAIT
#define BOOST_ASIO_HAS_CO_AWAIT 1
#endif
#ifndef BOOST_ASIO_HAS_STD_COROUTINE
#define BOOST_ASIO_HAS_STD_COROUTINE 1
#endif
#endif

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace UaStack {

class NetworkLoop;

struct SessionOptions {
    std::string applicationName;
    std::string applicationUri;
    std::string productUri;
    std::string sessionName; // empty: made from the application name
    std::string localeId = "en";
    double sessionTimeout = 1200000.0;              // ms
    std::uint32_t channelLifetime = 3600000;        // ms
    std::chrono::milliseconds connectTimeout{5000}; // whole connect: socket, channel, session
    std::chrono::milliseconds watchdogTime{5000};   // 0: no watchdog
    std::chrono::milliseconds watchdogTimeout{5000};
    std::chrono::milliseconds reconnectDelay{1000}; // between two reconnect attempts (the first few come sooner)
    // Off: a lost session reports ConnectionErrorApiReconnect (or ServerShutdown) and, last of
    // its task, Disconnected, and is held for the owner's next connect, which re-activates
    // it on a new channel: the owner's connect is then the one way back.
    bool automaticReconnect = true;
    // Policy, mode and certificates of every channel the session opens (also on reconnect).
    ChannelSecurity security;
};

enum class UserIdentityKind { Anonymous, UserName };

struct UserIdentity {
    UserIdentityKind kind = UserIdentityKind::Anonymous;
    std::string userName;
    std::string password;
};

// The numbers are those of the session callback's statuses.
enum class SessionStatus {
    Disconnected = 0,
    Connected = 1,
    ConnectionWarningWatchdogTimeout = 2,
    ConnectionErrorApiReconnect = 3,
    ServerShutdown = 4,
    NewSessionCreated = 5,
};

// The server's per-call limits (Server.ServerCapabilities.OperationLimits); 0 = no limit or
// not published.
struct OperationLimits {
    std::uint32_t maxNodesPerRead = 0;
    std::uint32_t maxNodesPerWrite = 0;
    std::uint32_t maxNodesPerMethodCall = 0;
    std::uint32_t maxNodesPerBrowse = 0;
    std::uint32_t maxNodesPerTranslateBrowsePathsToNodeIds = 0;
};

struct CallSettings {
    std::chrono::milliseconds timeout{10000};
    std::uint32_t returnDiagnostics = 0;
    UaString auditEntryId;
};

// Thread use: connect(), connect_async() and disconnect() from owner threads (connect() and
// disconnect() serialised by connectMutex_); invoke() from any number of threads at once: each
// takes a reference to the current channel and the authentication token under stateMutex_ and
// then waits for its own response without a lock. The session's task (one at a time: a connect
// and, once connected, renewal, watchdog and reconnect) runs on the shared network loop as a
// chain of asynchronous steps and holds no thread while it waits. The status listener is called
// without any lock held: on a loop thread from the task (Connected, the reconnect's statuses),
// on the disconnecting thread for Disconnected. The listener and a connect's completion must not
// block, and must not destroy the session (they may disconnect or shut it down).
class ClientSession : public std::enable_shared_from_this<ClientSession> {
public:
    using TransportFactory = std::function<std::unique_ptr<Transport>()>;
    using StatusListener = std::function<void(SessionStatus)>;

    // `clock` times the connect deadline, calls, token renewal, watchdog and reconnect delays.
    explicit ClientSession(TransportFactory transportFactory, SessionClockPtr clock = SessionClock::steady());
    // Ends the session's task and closes the session and channel without calling the listener
    // (its owner may be going away). Waits for the task (when the task holds the session, it
    // has ended before this runs).
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    [[nodiscard]] UaStatusCode connect(const std::string& endpointUrl, const SessionOptions& options,
                                       const UserIdentity& identity, StatusListener listener);
    // The connect as the start of the session's task: `done` gets its status exactly once, on a
    // thread of the shared network loop, never inside this call (after the listener has heard
    // Connected when it succeeded). Holds no thread while it waits; a disconnect() or shutdown()
    // ends it at once (BadConnectionClosed, BadShutdown), its deadline (options.connectTimeout)
    // with BadTimeout, also while the answer to its CreateSession or ActivateSession is still
    // under way: that step's request has its own time-out (kSessionStepTimeout), and the task,
    // detached, takes the answer in and ends on the server the session it names. A connect to the
    // endpoint of such a detached step waits for it first (within its own deadline): the server
    // holds at most one session of the session's connects at a time. BadInvalidState while the
    // session is connected or its task still runs.
    using ConnectCompletion = std::function<void(UaStatusCode)>;
    void connect_async(const std::string& endpointUrl, const SessionOptions& options, const UserIdentity& identity,
                       StatusListener listener, ConnectCompletion done);
    // CloseSession (deleteSubscriptions as given) and CloseSecureChannel; reports Disconnected
    // when the session was connected or reconnecting.
    UaStatusCode disconnect(bool deleteSubscriptions, std::chrono::milliseconds timeout);
    // Ends the session for good without waiting for the server: a connect or reconnect under
    // way stops, calls waiting for an answer fail now with BadShutdown, CloseSession and
    // CloseSecureChannel are sent without waiting for an answer, and every later connect()
    // answers BadShutdown. Reports Disconnected when the session was connected or reconnecting.
    // Any owner thread, also while another one connects or calls.
    void shutdown();
    [[nodiscard]] bool is_connected() const;
    [[nodiscard]] OperationLimits operation_limits() const;
    // The length limit of one array (elements) or String, ByteString or XmlElement (bytes) in
    // requests and responses on the current channel (value_length_limit); without a channel, the
    // one of the client's own message limit.
    [[nodiscard]] std::size_t max_value_length() const;

    // Sends one request on the current channel with the session's authentication token and
    // returns the transport's or the service's status (ServiceFault or responseHeader).
    template <KnownStructure Request, KnownStructure Response>
    [[nodiscard]] UaStatusCode invoke(Request& request, Response& response, const CallSettings& settings)
    {
        UaNodeId token;
        const std::shared_ptr<ChannelConnection> channel = connected_channel(token);
        if (!channel) {
            return OpcUa_BadServerNotConnected;
        }
        return invoke_on(*channel, std::move(token), request, response, settings);
    }

    // The token goes into the request header as it is (pass a temporary or a moved copy to spare
    // the copy).
    template <KnownStructure Request, KnownStructure Response>
    [[nodiscard]] static UaStatusCode invoke_on(ChannelConnection& channel, UaNodeId token, Request& request,
                                                Response& response, const CallSettings& settings)
    {
        return invoke_encoded(
            channel, std::move(token), StructureInfo<Request>::binaryEncodingId, 256,
            [&request](BinaryWriter& writer, RequestHeader& header) {
                request.requestHeader = std::move(header);
                encode(writer, request);
            },
            response, settings);
    }

    // As invoke(), for callers that encode the body themselves (to encode large lists from the
    // caller's own containers without copying them into a request structure first):
    // encodeBody(writer, header) writes the whole request structure, header first.
    template <KnownStructure Response, typename EncodeBody>
    [[nodiscard]] UaStatusCode invoke_with(std::uint32_t requestEncodingId, std::size_t sizeHint,
                                           EncodeBody&& encodeBody, Response& response, const CallSettings& settings)
    {
        UaNodeId token;
        const std::shared_ptr<ChannelConnection> channel = connected_channel(token);
        if (!channel) {
            return OpcUa_BadServerNotConnected;
        }
        return invoke_encoded(*channel, std::move(token), requestEncodingId, sizeHint,
                              std::forward<EncodeBody>(encodeBody), response, settings);
    }

    template <KnownStructure Response, typename EncodeBody>
    [[nodiscard]] static UaStatusCode
    invoke_encoded(ChannelConnection& channel, UaNodeId token, std::uint32_t requestEncodingId, std::size_t sizeHint,
                   EncodeBody&& encodeBody, Response& response, const CallSettings& settings)
    {
        return exchange(
            channel, std::move(token), requestEncodingId, sizeHint, std::forward<EncodeBody>(encodeBody),
            [&response](std::span<const std::uint8_t> body, const DecodeLimits& limits) {
                return decode_response(body, response, limits);
            },
            settings);
    }

    // The message of one request under `requestId` on `channel`, for callers that send it
    // themselves (ChannelConnection::call_async): the encoding id, then encodeBody(writer, header)
    // with the header made from the token (as it is), the settings and the time-out as the hint.
    template <typename EncodeBody>
    [[nodiscard]] static BinaryWriter
    encode_request(ChannelConnection& channel, UaNodeId token, std::uint32_t requestId, std::uint32_t requestEncodingId,
                   std::size_t sizeHint, EncodeBody&& encodeBody, const CallSettings& settings)
    {
        RequestHeader header;
        header.authenticationToken = std::move(token);
        header.timestamp = UaDateTime::now();
        header.requestHandle = requestId;
        header.returnDiagnostics = settings.returnDiagnostics;
        header.auditEntryId = settings.auditEntryId;
        header.timeoutHint = static_cast<std::uint32_t>(settings.timeout.count());
        BinaryWriter message = channel.begin_message(sizeHint);
        encode(message, UaNodeId(requestEncodingId));
        encodeBody(message, header);
        return message;
    }
    // The same for a request structure (its header is replaced).
    template <KnownStructure Request>
    [[nodiscard]] static BinaryWriter encode_request(ChannelConnection& channel, UaNodeId token,
                                                     std::uint32_t requestId, Request& request,
                                                     const CallSettings& settings)
    {
        return encode_request(
            channel, std::move(token), requestId, StructureInfo<Request>::binaryEncodingId, 256,
            [&request](BinaryWriter& writer, RequestHeader& header) {
                request.requestHeader = std::move(header);
                encode(writer, request);
            },
            settings);
    }
    // A response body (encoding id first) decoded into `response`: the decoder's status, else the
    // service's (ServiceFault or responseHeader).
    template <KnownStructure Response>
    [[nodiscard]] static UaStatusCode decode_response(std::span<const std::uint8_t> body, Response& response,
                                                      const DecodeLimits& limits)
    {
        if (const UaStatusCode status = decode_response_message(body, response, limits); status != OpcUa_Good) {
            return status;
        }
        return response.responseHeader.serviceResult;
    }

    // As invoke_with(), for callers that also decode the response body themselves (into storage
    // they reuse): decodeBody(body, limits) gets the message body (encoding id first) and the
    // channel's decode limits, and returns the call's status. The body's buffer goes back to the channel afterwards.
    template <typename EncodeBody, typename DecodeBody>
    [[nodiscard]] UaStatusCode invoke_decoding(std::uint32_t requestEncodingId, std::size_t sizeHint,
                                               EncodeBody&& encodeBody, DecodeBody&& decodeBody,
                                               const CallSettings& settings)
    {
        UaNodeId token;
        const std::shared_ptr<ChannelConnection> channel = connected_channel(token);
        if (!channel) {
            return OpcUa_BadServerNotConnected;
        }
        return exchange(*channel, std::move(token), requestEncodingId, sizeHint, std::forward<EncodeBody>(encodeBody),
                        std::forward<DecodeBody>(decodeBody), settings);
    }

    // Result lists kept between reads, so that a large read decodes into storage that is already
    // there instead of allocating (and faulting in) a new block each time. A list taken may
    // still hold elements (empty or plain scalar values) for the decoder to overwrite. Any thread.
    [[nodiscard]] std::vector<UaDataValue> take_value_buffer();
    void recycle_value_buffer(std::vector<UaDataValue>&& values);
    static constexpr std::size_t kSpareValueBuffers = 4;
    static constexpr std::size_t kMaxSpareValues = 65536;
    // How long a close that returns at once (shutdown, a close that stops a reconnect, a stopped
    // connect's task) keeps the channel open for its CloseSession's answer, on the session's clock.
    static constexpr std::chrono::milliseconds kCloseAnswerWait{500};
    // How long the request of a session step (CreateSession, ActivateSession) waits for its answer
    // at least, whatever is left of the connect's time (the time-out of a call): a server that
    // makes the session but answers after the connect's deadline gets the session closed, not
    // left behind. The connect itself still ends at its deadline (see connect_async()).
    static constexpr std::chrono::milliseconds kSessionStepTimeout{10000};
    // How long a close waits for the session's task to end (once woken, a task ends within
    // moments). A task that has not ended by then never resumes (a loop handler that ran short of
    // memory lost its resumption): the close detaches it and goes on.
    static constexpr std::chrono::milliseconds kTaskEndWait{10000};

private:
    template <typename EncodeBody, typename DecodeBody>
    [[nodiscard]] static UaStatusCode
    exchange(ChannelConnection& channel, UaNodeId token, std::uint32_t requestEncodingId, std::size_t sizeHint,
             EncodeBody&& encodeBody, DecodeBody&& decodeBody, const CallSettings& settings)
    {
        const std::uint32_t requestId = channel.next_request_id();
        BinaryWriter message = encode_request(channel, std::move(token), requestId, requestEncodingId, sizeHint,
                                              std::forward<EncodeBody>(encodeBody), settings);
        ResponseMessage responseMessage;
        if (const UaStatusCode status =
                channel.call(requestId, std::move(message), channel.clock().now() + settings.timeout, responseMessage);
            status != OpcUa_Good) {
            return status;
        }
        const UaStatusCode status = decodeBody(responseMessage.body(), channel.response_limits());
        channel.recycle(std::move(responseMessage.buffer));
        return status;
    }

private:
    // The channel and authentication token of the connected session, taken together; null
    // (and the token untouched) when the session is not connected.
    [[nodiscard]] std::shared_ptr<ChannelConnection> connected_channel(UaNodeId& token)
    {
        std::lock_guard lock(stateMutex_);
        if (const auto* connected = state_.get_if<SessionConnected>()) {
            token = connected->token;
            return connected->channel;
        }
        if (const auto* lost = state_.get_if<SessionChannelLost>()) {
            token = lost->token;
            return lost->channel;
        }
        return nullptr;
    }

    template <typename T>
    using Task = boost::asio::awaitable<T>;
    using TimePoint = ChannelConnection::Clock::time_point;

    // The session's task: the connect, then (connected) keep_alive() until the session closes.
    // `keep` holds a session owned by a shared pointer until the task ends.
    // `task` is the connect's number (connectTask_ while the connect is the session's). Its
    // completion is pendingDone_, called once: by the task, or by a close that came while
    // CreateSession was under way (begin_close), which detaches the task from the session.
    Task<void> run_task(std::shared_ptr<ClientSession> keep, std::uint64_t task);
    // The connect's completion, once (empty when it has been called).
    ConnectCompletion take_completion();
    // The task's end: a close waiting in wait_for_task() goes on.
    void end_task();
    // The task's frame lets go of the session (taskFrames_), last of all.
    void end_frame();
    // After a step of the connect threw: the connect fails, its channel is closed.
    void abandon_connect();
    struct InsideTask; // marks the thread as running the task's listener or completion
    // The steps of a connect, each within what is left of the connect's `deadline` (a session
    // step's request within its own, step_deadline()). `detached`: a close, or the deadline,
    // detached the connect while CreateSession or ActivateSession was under way; the steps then
    // end the session the answer names, and close the channel, touching nothing of the session.
    Task<UaStatusCode> connect_steps(std::uint64_t task, bool& detached);
    // The deadline of a session step's request sent now: the connect's `deadline`, or
    // kSessionStepTimeout from now when that is later.
    [[nodiscard]] TimePoint step_deadline(TimePoint deadline) const;
    // The connect's deadline during its session steps: a timer on the session's clock that cuts
    // the connect off (cut_at_deadline), disarmed when the task's connect steps end
    // (StepDeadlineEnd), which then also ends the late step it cut off (end_late_step).
    struct StepDeadline;
    class StepDeadlineEnd;
    [[nodiscard]] std::shared_ptr<StepDeadline> arm_step_deadline(std::uint64_t task, TimePoint deadline,
                                                                  const std::string& url);
    // At the connect's deadline, while its CreateSession or ActivateSession is under way: the
    // connect ends now (`abandoned` gets its completion, to be called with BadTimeout), the
    // session is Idle and free for the next connect, and the task goes on detached, as after a
    // close; its step is noted as late for `url` (lateSteps_). False when the connect is past its
    // session steps, or detached already.
    bool cut_at_deadline(std::uint64_t task, const std::string& url, ConnectCompletion& abandoned);
    // The detached task of a connect that its deadline cut off has ended its step's session and
    // closed its channel: a connect waiting for it goes on.
    void end_late_step(const std::string& url);
    // Before a connect opens its channel to `url`: waits (within `deadline`) until no step that a
    // deadline cut off still awaits an answer from there. BadTimeout at the deadline,
    // BadConnectionClosed when a close came first.
    Task<UaStatusCode> await_late_steps(const std::string& url, TimePoint deadline);
    // Opens a channel for the connect or reconnect under way, held by the state while it opens
    // (ChannelOpening) so that a close can end it; BadConnectionClosed when a close came first.
    // `channel` is set whether or not it opens: the caller closes it on failure.
    Task<UaStatusCode> open_channel(std::shared_ptr<ChannelConnection>& channel, TimePoint deadline);
    Task<UaStatusCode> create_session(const std::shared_ptr<ChannelConnection>& channel,
                                      CreateSessionResponse& response, TimePoint deadline);
    // create_session() for a connect or reconnect, noted in the state (SessionConnecting's
    // `creating` and `token`, SessionReconnecting's `token`) so that a close that comes
    // meanwhile can end the session on the server; BadConnectionClosed when a close came first
    // (a session made all the same is then closed here, without waiting for the answer).
    // `task`: the connect's number (0 for a reconnect); `detached` is set when a close detached
    // that connect meanwhile.
    Task<UaStatusCode> create_noted_session(const std::shared_ptr<ChannelConnection>& channel,
                                            CreateSessionResponse& created, TimePoint deadline, std::uint64_t task = 0,
                                            bool* detached = nullptr);
    // Takes the answer's server nonce into `created` for the next activation. `refused`, when
    // given, tells whether the server answered with a bad status (as opposed to no answer, a
    // broken channel or a failure on our side).
    Task<UaStatusCode> activate_session(const std::shared_ptr<ChannelConnection>& channel, const UaNodeId& token,
                                        CreateSessionResponse& created, TimePoint deadline, bool* refused = nullptr);
    Task<void> read_operation_limits(const std::shared_ptr<ChannelConnection>& channel, const UaNodeId& token,
                                     TimePoint deadline);
    // CloseSession awaited up to `timeout` (an owner's disconnect).
    UaStatusCode close_session(ChannelConnection& channel, const UaNodeId& token, bool deleteSubscriptions,
                               std::chrono::milliseconds timeout);
    // Ends the session on the server, then its channel, waiting for nothing: CloseSession goes out
    // now, every other call on the channel ends now with `reason`, and the channel closes on the loop
    // when the CloseSession is answered (or after kCloseAnswerWait). A channel closed right behind
    // an unanswered CloseSession can leave the session on the server. (At the end of the process,
    // ChannelConnection::kProcessEndWait bounds the wait as well.)
    static void close_session_then_channel(const std::shared_ptr<ChannelConnection>& channel, const UaNodeId& token,
                                           UaStatusCode reason);
    Task<UaStatusCode> close_session_async(const std::shared_ptr<ChannelConnection>& channel, const UaNodeId& token,
                                           TimePoint deadline);
    // The Close event, from any owner thread: a connect under way fails, a reconnect stops and
    // the task is told to end. A session a reconnect reached on the channel being opened is
    // closed on the server, then the channel, on the loop (close_session_then_channel; outside
    // the lock). A
    // connect whose CreateSession or ActivateSession is under way ends at once (its completion is
    // posted to the loop) and the session is free for the next; its channel stays open and its
    // task, detached from the session, ends the session on the server once the answer under way
    // has come. Nothing here waits.
    void begin_close();
    // After begin_close(), under connectMutex_: waits for the task to end, then sends
    // CloseSession (when a session was active) and closes the channel. Returns CloseSession's
    // status and whether the owner should hear Disconnected. `onLoop` (shutdown): the CloseSession
    // is awaited on the loop (close_session_then_channel), not here.
    struct CloseResult {
        UaStatusCode status = OpcUa_Good;
        bool hadSession = false;
    };
    CloseResult finish_close(bool deleteSubscriptions, std::chrono::milliseconds timeout, bool onLoop = false);
    // The broken-channel listener of `channel` (any thread): only the Connected channel counts.
    void on_channel_broken(const ChannelConnection* channel);
    // Under stateMutex_: the Activated or Reactivated move to Connected, straight on to
    // ChannelLost when the channel broke while it was being activated.
    void enter_connected(SessionEvent event, std::shared_ptr<ChannelConnection> channel, const UaNodeId& token);
    // Under stateMutex_: whether statuses other than Disconnected reach the listener.
    [[nodiscard]] bool is_reporting() const;
    // What is left of a step's time until `deadline`, at least 1 ms, so that a step that starts
    // late still fails with its own time-out instead of not being tried.
    [[nodiscard]] std::chrono::milliseconds time_left(TimePoint deadline) const;
    // `task` is the task's number: a close may detach the task from the session during a
    // reconnect's session step (is_detached), after which it only ends that step's session.
    Task<void> keep_alive(std::uint64_t task);
    Task<bool> run_watchdog(const std::shared_ptr<ChannelConnection>& channel, const UaNodeId& token,
                            std::uint64_t task);
    // Works on a copy of createdSession_, written back once connected again.
    Task<void> recover(SessionStatus firstStatus, std::uint64_t task);
    [[nodiscard]] bool is_detached(std::uint64_t task) const;
    // A reconnect attempt's ActivateSession or CreateSession is under way on its channel (a close
    // then detaches the task rather than closing the channel); false when closed meanwhile. The
    // end answers false when a close detached the task meanwhile.
    bool begin_session_step();
    bool end_session_step(std::uint64_t task);
    // Ends on the server the session of a detached task's step, awaiting its CloseSession until
    // `deadline` (kCloseAnswerWait at least), then closes the channel. At the end of the process
    // the step's wait ends near the end of the exit's wait for the loop's holders, and the
    // CloseSession's within kProcessEndWait (ChannelConnection::mark_closing).
    Task<void> end_detached(std::shared_ptr<ChannelConnection> channel, UaNodeId token, TimePoint deadline);
    // Waits on the session clock until `deadline` or until wake_task_locked() (a state move the
    // task must see) ends the wait early.
    Task<void> pause_until(TimePoint deadline);
    // Under stateMutex_: ends the task's pause under way, or the next one, at once.
    void wake_task_locked();
    // Waits until the task has ended (not when called from inside it: it ends by itself), no
    // longer than kTaskEndWait.
    void wait_for_task();
    // Whether the caller is the session's task (its listener or its connect's completion). Looks
    // at the thread-local mark on the loop's threads alone: another thread (the host's, at its
    // shutdown) may have no room for the library's thread-local data and need not make it.
    [[nodiscard]] bool is_inside_task() const;
    void report(SessionStatus status);
    // report() from the task: a close the listener asks for does not wait for the task. A
    // listener that throws does not end the task.
    void report_from_task(SessionStatus status) noexcept;
    // Calls the connect's completion (when there is one); a throw from it does not end the task.
    static void complete_connect(const ConnectCompletion& finished, UaStatusCode status) noexcept;
    // After a step of the kept session threw (no memory): the session is lost for good, as after
    // a reconnect given up (Ended, Disconnected reported), its channel closed.
    void give_up_session() noexcept;
    // Under stateMutex_, from the task: the lost session (createdSession_) is held for the next
    // connect to its endpoint, and its Disconnected is reported as the task ends. Moves
    // only: allocates nothing.
    void hold_lost_session_locked() noexcept;
    // Under stateMutex_, from a connect's task: the held session for a connect to `url`, taken
    // (false when none is held for that endpoint).
    bool take_held_session_locked(const std::string& url, CreateSessionResponse& held) noexcept;

    TransportFactory transportFactory_;
    const SessionClockPtr clock_;
    const std::shared_ptr<NetworkLoop> loop_; // where the task runs
    std::mutex connectMutex_;                 // serialises connect() and disconnect(); taken before stateMutex_

    mutable std::mutex stateMutex_; // guards the members below up to the next blank line
    SessionStateMachine state_;
    bool isShutDown_ = false; // shutdown() was called: connect() refuses
    OperationLimits limits_;
    bool isTaskRunning_ = false;
    std::uint64_t connectTask_ = 0;     // the number of the session's task; 0: none, or detached by a close
    std::uint64_t lastConnectTask_ = 0; // the last number given
    // Task frames that may still touch the session: the task, and a connect detached from it
    // that ends a session on the server (the destructor waits for them).
    std::size_t taskFrames_ = 0;
    ConnectCompletion pendingDone_; // the connect's completion until it is called
    std::condition_variable taskEnded_;
    std::shared_ptr<SessionTimer> pauseTimer_; // the task's pause under way
    // The endpoints of connects that their deadline cut off during a session step, while their
    // detached tasks still await the answer (or their CloseSession's): one entry per task.
    std::vector<std::string> lateSteps_;
    bool isTaskWoken_ = false; // a wake came while the task was not pausing

    // Written by connect_async() before the task starts; read by it afterwards.
    std::string endpointUrl_;
    SessionOptions options_;
    UserIdentity identity_;
    StatusListener listener_;
    // The last CreateSession answer (last server nonce, endpoints): the task's while it is the
    // session's (a detached task has its own copy).
    CreateSessionResponse createdSession_;
    // stateMutex_: a session that was lost with automatic reconnect off, for the next connect to
    // `heldUrl_` to re-activate; and whether the task's end is to report Disconnected for it.
    CreateSessionResponse heldSession_;
    std::string heldUrl_;
    bool hasHeldSession_ = false;
    bool isLossToReport_ = false;

    std::mutex spareValuesMutex_; // guards spareValues_
    std::vector<std::vector<UaDataValue>> spareValues_;

    // What the channels' broken listeners reach the session through. A channel may outlive the
    // session (a look on the loop holds it while it reads the end of the stream) and call its
    // listener after the session's close has returned: the destructor detaches the relay, waiting
    // for a call under way, so that such a call reaches nothing.
    struct BrokenRelay {
        explicit BrokenRelay(ClientSession* owner) : session(owner) {}
        std::mutex mutex;
        ClientSession* session; // mutex; null once detached
    };
    const std::shared_ptr<BrokenRelay> brokenRelay_ = std::make_shared<BrokenRelay>(this);
};

} // namespace UaStack
