// One connection to a server at the message level: the transport, the secure channel on it,
// the reading of responses (by the waiting callers themselves, one at a time, and by a watch of
// the stream on the shared network loop while no caller reads), and the OpenSecureChannel
// exchanges (issue, renew at 75 % of the token lifetime) and the closing CloseSecureChannel.
#pragma once

#include "threads/SizedThread.h"
#include "uaclient/channel/SecureChannel.h"
#include "uaclient/session/RequestTracker.h"
#include "uaclient/transport/PostRoom.h"
#include "uaclient/transport/Transport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace UaStack {

class NetworkLoop;

// Thread use: open() or open_async() by the owner before anything else; close() from any thread;
// call() from any thread once open. A connection is opened once; a reconnect makes a new one.
// The broken-channel listener is called once, on the thread that was reading (a caller, a
// thread of the network loop, or the reader thread of a transport without read deadlines), when
// the stream fails while the channel is open; it must not call close() and must not block (it
// should only signal the owner). A look on the loop that read the end of the stream holds the
// connection and may call the listener after a close() from another thread has returned: what the
// listener reaches must stay valid until its owner detaches it (ClientSession's goes through a
// relay its destructor detaches). Every asynchronous form's completion runs exactly once, also
// when one of its steps throws (then with BadResourceUnavailable; OnceCompletion.h).
//
// Reading: a caller whose response is due reads the stream itself while no other thread does
// (the reader role of RequestTracker), completes the other requests' responses it comes across,
// and hands the role on when its own response is there. This saves the wake-up of a second
// thread per call. While no caller reads, the connection watches the stream from the network
// loop (Transport::watch_input): a handler there takes the role, reads what has come (a
// response to an asynchronous request, the server's Error message, the end of the stream) and
// watches again. The transport is only registered with the loop while watched, as a registered
// socket wakes a loop thread at every message: when the watch finds a caller reading, it stops,
// and the last caller of the run has it look again kIdleCheckInterval after its end (a one-shot
// timer, on the steady clock, set from the caller's thread without waking the loop), so that a
// run of calls costs at most one look per interval, a long call none while it runs, and an idle
// channel nothing at all. Asynchronous
// requests in flight with no caller reading have the watch armed at once. Only a connection
// owned by a std::shared_ptr watches (its handlers hold it weakly); another notices a broken
// stream at its next call. A transport whose reads cannot stop at a deadline is read by a
// reader thread of the connection alone.
//
// Call deadlines, asynchronous requests' deadline timers and the renewal time are on the
// connection's SessionClock; the watch's interval is on the steady clock.
class ChannelConnection : public std::enable_shared_from_this<ChannelConnection> {
public:
    using Clock = std::chrono::steady_clock; // the type of deadlines; their time source is clock()

    explicit ChannelConnection(std::unique_ptr<Transport> transport, SessionClockPtr clock = SessionClock::steady());
    ~ChannelConnection();
    ChannelConnection(const ChannelConnection&) = delete;
    ChannelConnection& operator=(const ChannelConnection&) = delete;

    // Before open() (the watch may call it as soon as the channel is open).
    void set_broken_listener(std::function<void(UaStatusCode)> listener) { brokenListener_ = std::move(listener); }
    // The channel's security (SecureChannel::configure); before open().
    [[nodiscard]] UaStatusCode set_security(const ChannelSecurity& security) { return channel_.configure(security); }

    // Connects, starts watching the stream and issues the first security token.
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
    // for its response until the deadline. A time-out frees the caller; the channel stays, unless
    // the request itself could not be sent by then (a server that stopped reading).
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

    // Sends CloseSecureChannel when the channel is usable (waiting kShortestSendWait at most for a
    // send blocked on the server), ends the connection and its watch (or
    // reader thread) and fails every request in flight with `reason` (BadSecureChannelClosed
    // unless told otherwise, e.g. BadShutdown). Safe to call more than once, from any thread
    // (a loop thread too: it does not block there); the first reason counts. Never throws: what it
    // cannot get memory for (the CloseSecureChannel) is left out.
    void close(UaStatusCode reason = OpcUa_BadSecureChannelClosed) noexcept;
    // Sends `request` (a CloseSession) as call_async() does, as the channel's last request: the
    // channel is marked closing, every other call in flight ends now with `reason`, as close()
    // does, and the channel stays open for this one's answer; `done` gets it (or BadTimeout at
    // `deadline`), and the caller closes the channel then.
    void call_last(std::uint32_t requestId, BinaryWriter&& request, Clock::time_point deadline, UaStatusCode reason,
                   ResponseCompletion done);

    // The channel stays open only until what is under way on it has ended (a session's close
    // awaiting its answer), then close() comes: opens to its server may wait for that (see
    // Transport::mark_closing). Any thread. At the end of the process, when NetworkLoop's wait for
    // its last holders nears its end (NetworkLoop::at_process_end), a channel marked closing ends
    // every call in flight but its last request (call_last) with BadShutdown and closes
    // kProcessEndWait later at the latest, so that the answers it still awaits (a stopped
    // connect's CreateSession or ActivateSession) hold neither the loop nor the exit beyond that.
    void mark_closing();
    static constexpr std::chrono::milliseconds kProcessEndWait{500};

    [[nodiscard]] bool is_open() const { return state_.load(std::memory_order_acquire) == State::Open; }
    // The transport's open succeeded (the server took the connection and acknowledged its Hello):
    // a failure of the open after that is the OpenSecureChannel's, answered or ended by the server.
    [[nodiscard]] bool reached_server() const { return serverReached_.load(std::memory_order_acquire); }
    // The status that broke the channel (Good while it works).
    [[nodiscard]] UaStatusCode broken_status() const { return brokenStatus_.load(std::memory_order_acquire); }

    static constexpr std::chrono::milliseconds kIdleCheckInterval{50};
    // A send waits for the send lock and the socket until its request's deadline, and at least
    // this long, so that a request sent without waiting for its answer (CloseSession and
    // CloseSecureChannel at a close) is not lost behind another send just under way. A send still
    // blocked then (a server that stopped reading) ends with BadTimeout and ends the connection.
    static constexpr std::chrono::milliseconds kShortestSendWait{100};

private:
    enum class State { Closed, Open, Broken };

    // The OpenSecureChannel request of an Issue (0) or Renew (1), and the use of its response.
    UaStatusCode begin_token_request(std::uint32_t requestType, std::chrono::milliseconds timeout,
                                     std::uint32_t& requestId, BinaryWriter& message);
    UaStatusCode end_token_request(const ResponseMessage& responseMessage);
    UaStatusCode exchange_open(std::uint32_t requestType, std::chrono::milliseconds timeout);
    void exchange_open_async(std::uint32_t requestType, std::chrono::milliseconds timeout, Completion done);
    // After the transport's open: the channel is open and read (watched or by the reader thread).
    UaStatusCode start_reading();
    // Sends a registered asynchronous request; a failure completes it.
    void send_async(MessageType type, std::uint32_t requestId, BinaryWriter&& message, Clock::time_point deadline);
    // The steady-clock time until which a send for a request due at `deadline` (session clock)
    // may wait: the time left, at least kShortestSendWait.
    [[nodiscard]] Clock::time_point send_deadline(Clock::time_point deadline) const;
    // Runs `done(status)` on the loop.
    void post_status(Completion done, UaStatusCode status) const;
    void read_loop() noexcept;
    // Waits for a registered request's response, reading the stream while holding the reader
    // role. BadTimeout when the deadline passes first.
    UaStatusCode await_response(const std::shared_ptr<RequestTracker::Pending>& pending, ResponseMessage& response);
    // Gives the reader role back after reading; asks the watch to read for asynchronous
    // requests that no caller reads for, or, after the last caller of a run, to look again an
    // interval later.
    void release_role();
    // For a caller that leaves without the reader role (its send failed, its time ran out): when
    // the watch waited for the callers' end and this was it, the watch looks now.
    void leave_without_role();
    // With the reader role held: reads one message (until `deadline`) and hands it to its
    // caller. BadTimeout when nothing came in time; another bad status means the stream broke
    // (already reported).
    UaStatusCode read_message(Clock::time_point deadline);
    void report_broken(UaStatusCode status) noexcept;

    // The watch of the stream (on the loop). look() takes the reader role unless a caller reads,
    // reads what is there and arms the watch; when a caller reads it takes the stream off the
    // loop and waits for the callers' end; a look that cannot get its memory ends the channel as
    // broken. nudge() posts a look to the loop, into room made with the connection (a look
    // still to come there makes another needless): it allocates nothing and never throws.
    void look() noexcept;
    void look_now();
    void nudge() noexcept;
    // With watchMutex_ held: arms the transport's watch for the next look (false: it cannot
    // watch); takes the stream off the loop until the callers' end (the last caller, or the
    // idle timer when they ended meanwhile, brings the next look); sets the idle timer.
    [[nodiscard]] bool arm_watch();
    void leave_to_callers();
    // Without memory for the timer, a look is nudged at once instead.
    void start_idle_timer() noexcept;
    // The end of the process for a channel marked closing (see mark_closing), and the hook that
    // brings it to every such channel (NetworkLoop::at_process_end).
    void end_for_process_end();
    static void end_closing_channels();

    std::shared_ptr<NetworkLoop> loop_;
    std::shared_ptr<PostRoom> nudgeRoom_; // the room of nudge()
    std::unique_ptr<Transport> transport_;
    SecureChannel channel_;
    RequestTracker tracker_;
    ZuvoSrv::SizedThread reader_; // only for a transport whose reads cannot stop at a deadline
    std::function<void(UaStatusCode)> brokenListener_;
    std::atomic<State> state_{State::Closed};
    std::atomic<bool> isOpening_{false};     // open() or open_async() has been called
    std::atomic<bool> serverReached_{false}; // the transport's open succeeded
    std::atomic<bool> closing_{false};
    std::atomic<std::uint32_t> lastRequest_{0}; // call_last()'s request id; 0: none (ids run from 1)
    std::atomic<UaStatusCode> closeReason_{OpcUa_BadSecureChannelClosed}; // set by the first close()
    std::atomic<bool> brokenReported_{false};
    bool callersRead_ = false;              // the transport's reads stop at a deadline; set by open()
    bool isWatched_ = false;                // the stream is watched from the loop; set by open()
    std::mutex watchMutex_;                 // orders the looks (their decisions and calls to the transport)
    std::atomic<bool> isWatchArmed_{false}; // written under watchMutex_
    bool isIdleTimerSet_ = false;           // watchMutex_
    std::atomic<UaStatusCode> brokenStatus_{OpcUa_Good};
    std::uint32_t requestedLifetime_ = 3600000;
    std::mutex closeMutex_;
    mutable std::mutex tokenMutex_; // guards renewAt_
    Clock::time_point renewAt_ = Clock::time_point::max();
};

} // namespace UaStack
