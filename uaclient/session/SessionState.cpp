// The table of allowed session moves and the step function that applies it.
#include "uaclient/session/SessionState.h"

#include <array>
#include <cstdio>
#include <string>

namespace UaStack {
namespace {

// The same rows, in the same order, as the table at the top of ClientSession.h (a test compares them).
constexpr std::array<SessionMove, 20> kSessionMoves{{
    {SessionPhase::Idle, SessionEvent::Connect, SessionPhase::Connecting},
    {SessionPhase::Connecting, SessionEvent::ChannelOpening, SessionPhase::Connecting},
    {SessionPhase::Connecting, SessionEvent::Activated, SessionPhase::Connected},
    {SessionPhase::Connecting, SessionEvent::ConnectFailed, SessionPhase::Idle},
    {SessionPhase::Connecting, SessionEvent::Close, SessionPhase::ConnectAborted},
    {SessionPhase::ConnectAborted, SessionEvent::ConnectFailed, SessionPhase::Idle},
    {SessionPhase::Connected, SessionEvent::ChannelBroken, SessionPhase::ChannelLost},
    {SessionPhase::Connected, SessionEvent::Lost, SessionPhase::Reconnecting},
    {SessionPhase::Connected, SessionEvent::Close, SessionPhase::Closing},
    {SessionPhase::ChannelLost, SessionEvent::Lost, SessionPhase::Reconnecting},
    {SessionPhase::ChannelLost, SessionEvent::Close, SessionPhase::Closing},
    {SessionPhase::Reconnecting, SessionEvent::ChannelOpening, SessionPhase::Reconnecting},
    {SessionPhase::Reconnecting, SessionEvent::Reactivated, SessionPhase::Connected},
    {SessionPhase::Reconnecting, SessionEvent::AttemptFailed, SessionPhase::Reconnecting},
    {SessionPhase::Reconnecting, SessionEvent::GiveUp, SessionPhase::Ended},
    {SessionPhase::Reconnecting, SessionEvent::Close, SessionPhase::Closing},
    {SessionPhase::Ended, SessionEvent::Connect, SessionPhase::Connecting},
    {SessionPhase::Ended, SessionEvent::Close, SessionPhase::Closing},
    {SessionPhase::Closing, SessionEvent::Reactivated, SessionPhase::Closing},
    {SessionPhase::Closing, SessionEvent::Closed, SessionPhase::Idle},
}};

// Ties the variant to the enum: phase_of() casts a variant index straight to SessionPhase, so the
// variant needs exactly one alternative per phase, with Closing last. A phase added to the enum
// without a matching alternative, or the reverse, stops the build.
static_assert(std::variant_size_v<SessionState> == static_cast<std::size_t>(SessionPhase::Closing) + 1);

} // namespace

std::string_view phase_name(SessionPhase phase)
{
    // Indexed by the phase's numeric value, so the order must follow the SessionPhase enum.
    static constexpr std::array<std::string_view, 8> names{"Idle",        "Connecting",   "ConnectAborted", "Connected",
                                                           "ChannelLost", "Reconnecting", "Ended",          "Closing"};
    const auto index = static_cast<std::size_t>(phase);
    // A value outside the enum, which only a cast could make, gives "?" instead of reading past
    // the array.
    return index < names.size() ? names[index] : "?";
}

std::string_view event_name(SessionEvent event)
{
    // Indexed by the event's numeric value, in the order of the SessionEvent enum.
    static constexpr std::array<std::string_view, 11> names{
        "Connect",     "ChannelOpening", "Activated", "ConnectFailed", "ChannelBroken", "Lost",
        "Reactivated", "AttemptFailed",  "GiveUp",    "Close",         "Closed"};
    const auto index = static_cast<std::size_t>(event);
    return index < names.size() ? names[index] : "?";
}

// Scans the table row by row and returns the first row matching both the phase and the event. For
// example, Closing on Reactivated gives Closing, and Idle on Close matches no row and gives
// nullopt.
std::optional<SessionPhase> SessionStateMachine::next_phase(SessionPhase from, SessionEvent event)
{
    for (const SessionMove& move : kSessionMoves) {
        if (move.from == from && move.event == event) {
            return move.to;
        }
    }
    return std::nullopt;
}

std::span<const SessionMove> SessionStateMachine::moves() { return kSessionMoves; }

bool SessionStateMachine::move(SessionEvent event, SessionState next)
{
    const SessionPhase from = phase();
    const SessionPhase to = phase_of(next);
    // Comparing the optional with a phase also refuses events that have no row, since nullopt
    // never equals a phase. For example, Connected on Close with a SessionIdle value is refused,
    // because the table leads to Closing.
    if (next_phase(from, event) != to) {
        ++faults_;
        const std::string text = "ClientSession: refused state move from " + std::string(phase_name(from)) + " on " +
                                 std::string(event_name(event)) + " to " + std::string(phase_name(to)) + "\n";
        std::fputs(text.c_str(), stderr);
        return false;
    }
    // The state is replaced only after the check passes, so a refused move leaves the old state
    // and what it holds untouched.
    state_ = std::move(next);
    return true;
}

} // namespace UaStack
