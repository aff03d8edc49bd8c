// The connection state of one namespace connection as one value: its phases, the status each
// phase answers, whether a loss is still to be reported as restored, and the one step function
// that moves it along the table. UaHmiNamespaceConnection drives it; the table, with what the
// connection does on each move, is the comment at the top of UaHmiNamespaceConnection.h.
#pragma once

#include "uaclient/types/StatusCodes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace ZuvoOpcUa {

// The numbers are the indexes of ConnectionState's alternatives.
enum class ConnectionPhase { NotConnectedYet, Up, Down, Reconnecting };

enum class ConnectionEvent {
    ConnectSucceeded, // a connect attempt ended Good
    ConnectFailed,    // a connect attempt ended with a bad status (also BadShutdown, BadConfigurationError)
    Lost,             // the session reports ConnectionErrorApiReconnect, ServerShutdown or Disconnected (lost)
    Closed,           // the session reports Disconnected after the connection's stop
    Reconnected,      // the session reports Connected
    Stopped,          // the connection's stop was requested
    Reconfigured,     // the configuration no longer allows the session: closed, not used again
};

// No connect attempt has finished and the session has reported nothing: BadServerNotConnected.
struct ConnectionNotConnectedYet {};
// Good: the last connect, or the session's own reconnect, succeeded.
struct ConnectionUp {};
// Not connected, and nothing reconnects by itself.
struct ConnectionDown {
    std::uint32_t status = 0; // of the failed attempt, or of the close
    bool lost = false;        // the session was lost while it was up, and has not been back since
};
// The session was lost; the connection's connects (asked for at the loss, then its retries)
// reconnect it.
struct ConnectionReconnecting {
    std::uint32_t status = 0; // BadServerNotConnected, or what a later attempt or the stop answered
};

using ConnectionState = std::variant<ConnectionNotConnectedYet, ConnectionUp, ConnectionDown, ConnectionReconnecting>;

struct ConnectionMove {
    ConnectionPhase from;
    ConnectionEvent event;
    ConnectionPhase to;
};

// What a move asks its owner to log.
enum class ConnectionNotice { None, LossBegins, LossEnds };

[[nodiscard]] std::string_view connection_phase_name(ConnectionPhase phase);
[[nodiscard]] std::string_view connection_event_name(ConnectionEvent event);
[[nodiscard]] inline ConnectionPhase phase_of(const ConnectionState& state)
{
    return static_cast<ConnectionPhase>(state.index());
}

// Not thread-safe by itself: its owner's lock guards it.
class ConnectionStateMachine {
public:
    // The status that a connection that has not finished a connect attempt yet answers.
    static constexpr std::uint32_t kNotConnectedYet = OpcUa_BadServerNotConnected;

    [[nodiscard]] ConnectionPhase phase() const { return phase_of(state_); }
    [[nodiscard]] const ConnectionState& state() const { return state_; }
    // The status the state answers: see the alternatives above.
    [[nodiscard]] std::uint32_t status() const;

    // The one step function: every event is taken in every phase (they come from the session's
    // threads in any order); the table says where each leads. `status` is that of a failed
    // attempt (ConnectFailed), of a close (Closed), or what a reconfigured namespace answers
    // until its next attempt ends (Reconfigured); the other events ignore it.
    ConnectionNotice move(ConnectionEvent event, std::uint32_t status = 0);

    [[nodiscard]] static ConnectionPhase next_phase(ConnectionPhase from, ConnectionEvent event);
    [[nodiscard]] static std::span<const ConnectionMove> moves();

private:
    ConnectionState state_;
};

} // namespace ZuvoOpcUa
