// The table of connection moves and the step function that applies it.
#include "connections/connection/ConnectionState.h"

#include <array>

namespace ZuvoOpcUa {
namespace {

using Phase = ConnectionPhase;
using Event = ConnectionEvent;

// The same rows, in the same order, as the table at the top of UaHmiNamespaceConnection.h (a test
// compares them). Every phase takes every event.
constexpr std::array<ConnectionMove, 28> kConnectionMoves{{
    {Phase::NotConnectedYet, Event::ConnectSucceeded, Phase::Up},
    {Phase::NotConnectedYet, Event::ConnectFailed, Phase::Down},
    {Phase::NotConnectedYet, Event::Lost, Phase::Reconnecting},
    {Phase::NotConnectedYet, Event::Closed, Phase::Down},
    {Phase::NotConnectedYet, Event::Reconnected, Phase::Up},
    {Phase::NotConnectedYet, Event::Stopped, Phase::Down},
    {Phase::NotConnectedYet, Event::Reconfigured, Phase::Down},
    {Phase::Up, Event::ConnectSucceeded, Phase::Up},
    {Phase::Up, Event::ConnectFailed, Phase::Down},
    {Phase::Up, Event::Lost, Phase::Reconnecting},
    {Phase::Up, Event::Closed, Phase::Down},
    {Phase::Up, Event::Reconnected, Phase::Up},
    {Phase::Up, Event::Stopped, Phase::Down},
    {Phase::Up, Event::Reconfigured, Phase::Down},
    {Phase::Down, Event::ConnectSucceeded, Phase::Up},
    {Phase::Down, Event::ConnectFailed, Phase::Down},
    {Phase::Down, Event::Lost, Phase::Reconnecting},
    {Phase::Down, Event::Closed, Phase::Down},
    {Phase::Down, Event::Reconnected, Phase::Up},
    {Phase::Down, Event::Stopped, Phase::Down},
    {Phase::Down, Event::Reconfigured, Phase::Down},
    {Phase::Reconnecting, Event::ConnectSucceeded, Phase::Up},
    {Phase::Reconnecting, Event::ConnectFailed, Phase::Reconnecting},
    {Phase::Reconnecting, Event::Lost, Phase::Reconnecting},
    {Phase::Reconnecting, Event::Closed, Phase::Down},
    {Phase::Reconnecting, Event::Reconnected, Phase::Up},
    {Phase::Reconnecting, Event::Stopped, Phase::Reconnecting},
    {Phase::Reconnecting, Event::Reconfigured, Phase::Down},
}};

static_assert(std::variant_size_v<ConnectionState> == static_cast<std::size_t>(Phase::Reconnecting) + 1);

// Whether the state holds a loss that has been reported and not yet its end.
bool connection_loss_reported(const ConnectionState& state)
{
    if (const auto* down = std::get_if<ConnectionDown>(&state)) {
        return down->lost;
    }
    return std::holds_alternative<ConnectionReconnecting>(state);
}

} // namespace

std::string_view connection_phase_name(ConnectionPhase phase)
{
    static constexpr std::array<std::string_view, 4> names{"NotConnectedYet", "Up", "Down", "Reconnecting"};
    const auto index = static_cast<std::size_t>(phase);
    return index < names.size() ? names[index] : "?";
}

std::string_view connection_event_name(ConnectionEvent event)
{
    static constexpr std::array<std::string_view, 7> names{"ConnectSucceeded", "ConnectFailed", "Lost",        "Closed",
                                                           "Reconnected",      "Stopped",       "Reconfigured"};
    const auto index = static_cast<std::size_t>(event);
    return index < names.size() ? names[index] : "?";
}

std::uint32_t ConnectionStateMachine::status() const
{
    switch (phase()) {
    case Phase::NotConnectedYet: return kNotConnectedYet;
    case Phase::Up: return OpcUa_Good;
    case Phase::Down: return std::get<ConnectionDown>(state_).status;
    case Phase::Reconnecting: return std::get<ConnectionReconnecting>(state_).status;
    }
    return kNotConnectedYet;
}

ConnectionPhase ConnectionStateMachine::next_phase(ConnectionPhase from, ConnectionEvent event)
{
    for (const ConnectionMove& move : kConnectionMoves) {
        if (move.from == from && move.event == event) {
            return move.to;
        }
    }
    return from; // not reached: the table holds every pair
}

std::span<const ConnectionMove> ConnectionStateMachine::moves() { return kConnectionMoves; }

ConnectionNotice ConnectionStateMachine::move(ConnectionEvent event, std::uint32_t status)
{
    const bool lossReported = connection_loss_reported(state_);
    switch (next_phase(phase(), event)) {
    case Phase::NotConnectedYet: break; // no move leads back
    case Phase::Up:
        state_ = ConnectionUp{};
        // Whatever ends a loss (the reconnect's connect) reports its end.
        return lossReported ? ConnectionNotice::LossEnds : ConnectionNotice::None;
    case Phase::Down:
        // A failed attempt, a stop or a reconfiguration while the session is lost keeps the loss
        // to report its end.
        state_ = ConnectionDown{event == Event::Stopped ? OpcUa_BadShutdown : status, lossReported};
        break;
    case Phase::Reconnecting:
        if (event == Event::Lost) {
            state_ = ConnectionReconnecting{OpcUa_BadServerNotConnected};
            return lossReported ? ConnectionNotice::None : ConnectionNotice::LossBegins;
        }
        state_ = ConnectionReconnecting{event == Event::Stopped ? OpcUa_BadShutdown : status};
        break;
    }
    return ConnectionNotice::None;
}

} // namespace ZuvoOpcUa
