// The table of allowed session moves and the step function that applies it.
#include "uaclient/session/SessionState.h"

#include <array>
#include <cstdio>
#include <string>

namespace UaStack {
namespace {

using P = SessionPhase;
using E = SessionEvent;

// The same rows, in the same order, as the table at the top of ClientSession.h (a test compares them).
constexpr std::array<SessionMove, 19> kMoves{{
    {P::Idle, E::Connect, P::Connecting},
    {P::Connecting, E::ChannelOpening, P::Connecting},
    {P::Connecting, E::Activated, P::Connected},
    {P::Connecting, E::ConnectFailed, P::Idle},
    {P::Connecting, E::Close, P::ConnectAborted},
    {P::ConnectAborted, E::ConnectFailed, P::Idle},
    {P::Connected, E::ChannelBroken, P::ChannelLost},
    {P::Connected, E::Lost, P::Reconnecting},
    {P::Connected, E::Close, P::Closing},
    {P::ChannelLost, E::Lost, P::Reconnecting},
    {P::ChannelLost, E::Close, P::Closing},
    {P::Reconnecting, E::ChannelOpening, P::Reconnecting},
    {P::Reconnecting, E::Reactivated, P::Connected},
    {P::Reconnecting, E::AttemptFailed, P::Reconnecting},
    {P::Reconnecting, E::GiveUp, P::Ended},
    {P::Reconnecting, E::Close, P::Closing},
    {P::Ended, E::Close, P::Closing},
    {P::Closing, E::Reactivated, P::Closing},
    {P::Closing, E::Closed, P::Idle},
}};

static_assert(std::variant_size_v<SessionState> == static_cast<std::size_t>(SessionPhase::Closing) + 1);

} // namespace

std::string_view phase_name(SessionPhase phase)
{
    static constexpr std::array<std::string_view, 8> names{"Idle",        "Connecting",   "ConnectAborted", "Connected",
                                                           "ChannelLost", "Reconnecting", "Ended",          "Closing"};
    const auto index = static_cast<std::size_t>(phase);
    return index < names.size() ? names[index] : "?";
}

std::string_view event_name(SessionEvent event)
{
    static constexpr std::array<std::string_view, 11> names{
        "Connect",     "ChannelOpening", "Activated", "ConnectFailed", "ChannelBroken", "Lost",
        "Reactivated", "AttemptFailed",  "GiveUp",    "Close",         "Closed"};
    const auto index = static_cast<std::size_t>(event);
    return index < names.size() ? names[index] : "?";
}

std::optional<SessionPhase> SessionStateMachine::next_phase(SessionPhase from, SessionEvent event)
{
    for (const SessionMove& move : kMoves) {
        if (move.from == from && move.event == event) {
            return move.to;
        }
    }
    return std::nullopt;
}

std::span<const SessionMove> SessionStateMachine::moves() { return kMoves; }

bool SessionStateMachine::move(SessionEvent event, SessionState next)
{
    const SessionPhase from = phase();
    const SessionPhase to = phase_of(next);
    if (next_phase(from, event) != to) {
        ++faults_;
        const std::string text = "ClientSession: refused state move from " + std::string(phase_name(from)) + " on " +
                                 std::string(event_name(event)) + " to " + std::string(phase_name(to)) + "\n";
        std::fputs(text.c_str(), stderr);
        return false;
    }
    state_ = std::move(next);
    return true;
}

} // namespace UaStack
