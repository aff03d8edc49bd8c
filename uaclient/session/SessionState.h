// The life of a client session as one value: its phases, the data each phase holds, the events
// that move it, and the one step function that checks every move against the table of allowed
// moves. ClientSession drives it; the table, with what ClientSession does on each move, is the
// comment at the top of ClientSession.h.
#pragma once

#include "uaclient/types/UaNodeId.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace UaStack {

class ChannelConnection;

// The numbers are the indexes of SessionState's alternatives.
enum class SessionPhase { Idle, Connecting, ConnectAborted, Connected, ChannelLost, Reconnecting, Ended, Closing };

enum class SessionEvent {
    Connect,        // connect() begins
    ChannelOpening, // a connect or reconnect attempt opens its channel
    Activated,      // connect() created and activated the session
    ConnectFailed,  // connect() ends without a session (its own failure or a close)
    ChannelBroken,  // the connected channel reports that its stream failed
    Lost,           // the keep-alive gives the channel up (broken, renewal or watchdog failed, shutdown)
    Reactivated,    // a reconnect attempt activated the session (the old one or a new one)
    AttemptFailed,  // a reconnect attempt failed; the next one follows after a delay
    GiveUp,         // the channel was lost and automatic reconnect is off (or the task is short of memory)
    Close,          // disconnect() or the destructor begins
    Closed,         // disconnect() or the destructor took what was left
};

struct SessionIdle {};
struct SessionConnecting {
    std::shared_ptr<ChannelConnection> opening; // the channel connect() opens; null before and after
    // Filled in place by connect() (no move): CreateSession is under way, or the session it made
    // (its authentication token), so that a close can end that session on the server.
    bool creating = false;
    UaNodeId token;
};
// A close came while connect() ran: connect() fails with BadConnectionClosed.
struct SessionConnectAborted {};
struct SessionConnected {
    std::shared_ptr<ChannelConnection> channel;
    UaNodeId token; // the authentication token
};
// The channel broke; calls still go to it (and fail with its status) until the keep-alive
// thread takes it out.
struct SessionChannelLost {
    std::shared_ptr<ChannelConnection> channel;
    UaNodeId token;
};
struct SessionReconnecting {
    UaNodeId token; // of the session the attempts try to take over, or of the one an attempt made
    std::shared_ptr<ChannelConnection> opening; // the channel of the attempt under way
    bool inSessionStep = false; // the attempt's ActivateSession or CreateSession is under way on `opening`
};
// Lost without automatic reconnect: nothing runs any more; the session is held for the next connect.
struct SessionEnded {};
// disconnect() or the destructor is stopping the keep-alive thread; it then closes what this holds.
struct SessionClosing {
    std::shared_ptr<ChannelConnection> channel; // null when no session was active
    UaNodeId token;
    bool hadSession = false; // the owner hears Disconnected
};

using SessionState = std::variant<SessionIdle, SessionConnecting, SessionConnectAborted, SessionConnected,
                                  SessionChannelLost, SessionReconnecting, SessionEnded, SessionClosing>;

struct SessionMove {
    SessionPhase from;
    SessionEvent event;
    SessionPhase to;
};

[[nodiscard]] std::string_view phase_name(SessionPhase phase);
[[nodiscard]] std::string_view event_name(SessionEvent event);
[[nodiscard]] inline SessionPhase phase_of(const SessionState& state)
{
    return static_cast<SessionPhase>(state.index());
}

// Not thread-safe by itself: its owner's lock guards it.
class SessionStateMachine {
public:
    [[nodiscard]] SessionPhase phase() const { return phase_of(state_); }
    template <typename State>
    [[nodiscard]] State* get_if()
    {
        return std::get_if<State>(&state_);
    }
    template <typename State>
    [[nodiscard]] const State* get_if() const
    {
        return std::get_if<State>(&state_);
    }

    // The one step function: takes `next` when the table has a move from the current phase on
    // `event` to next's phase. Any other move is a fault: it is written to stderr and counted,
    // and the state stays as it was.
    bool move(SessionEvent event, SessionState next);
    // Whether the table has a move from the current phase on `event` (to any phase).
    [[nodiscard]] bool allows(SessionEvent event) const { return next_phase(phase(), event).has_value(); }
    [[nodiscard]] std::size_t faults() const { return faults_; }

    [[nodiscard]] static std::optional<SessionPhase> next_phase(SessionPhase from, SessionEvent event);
    [[nodiscard]] static std::span<const SessionMove> moves();

private:
    SessionState state_;
    std::size_t faults_ = 0;
};

} // namespace UaStack
