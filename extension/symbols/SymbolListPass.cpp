// The table of symbol-list pass moves and the step function that applies it.
#include "extension/symbols/SymbolListPass.h"

#include <array>
#include <cstdio>
#include <string>

namespace ZuvoOpcUa {
namespace {

using Phase = SymbolListPhase;
using Event = SymbolListEvent;

// The same rows, in the same order, as the table at the top of SymbolListService.h (a test
// compares them).
constexpr std::array<SymbolListMove, 32> kSymbolListMoves{{
    {Phase::Idle, Event::Request, Phase::Waiting},
    {Phase::Idle, Event::Retry, Phase::Running},
    {Phase::Idle, Event::Cancel, Phase::Idle},
    {Phase::Idle, Event::Stop, Phase::Stopped},
    {Phase::Idle, Event::Restart, Phase::Idle},
    {Phase::Waiting, Event::Request, Phase::Waiting},
    {Phase::Waiting, Event::Begin, Phase::Running},
    {Phase::Waiting, Event::Retry, Phase::Waiting},
    {Phase::Waiting, Event::Cancel, Phase::Waiting},
    {Phase::Waiting, Event::Stop, Phase::Stopped},
    {Phase::Waiting, Event::Restart, Phase::Waiting},
    {Phase::Running, Event::Request, Phase::Superseded},
    {Phase::Running, Event::Cancel, Phase::Running},
    {Phase::Running, Event::End, Phase::Idle},
    {Phase::Running, Event::Stop, Phase::Stopping},
    {Phase::Running, Event::Restart, Phase::Running},
    {Phase::Superseded, Event::Request, Phase::Superseded},
    {Phase::Superseded, Event::Cancel, Phase::Superseded},
    {Phase::Superseded, Event::End, Phase::Waiting},
    {Phase::Superseded, Event::Stop, Phase::Stopping},
    {Phase::Superseded, Event::Restart, Phase::Superseded},
    {Phase::Stopping, Event::Request, Phase::Stopping},
    {Phase::Stopping, Event::Cancel, Phase::Stopping},
    {Phase::Stopping, Event::End, Phase::Stopped},
    {Phase::Stopping, Event::Stop, Phase::Stopping},
    {Phase::Stopping, Event::Restart, Phase::Running},
    {Phase::Stopped, Event::Request, Phase::Stopped},
    {Phase::Stopped, Event::Begin, Phase::Stopped},
    {Phase::Stopped, Event::Retry, Phase::Stopped},
    {Phase::Stopped, Event::Cancel, Phase::Stopped},
    {Phase::Stopped, Event::Stop, Phase::Stopped},
    {Phase::Stopped, Event::Restart, Phase::Idle},
}};

// phase() casts state_.index() to SymbolListPhase, so the variant's alternatives must follow the
// enum's order with Stopped last; a phase added without its alternative fails here.
static_assert(std::variant_size_v<SymbolListPassState> == static_cast<std::size_t>(Phase::Stopped) + 1);

} // namespace

std::string_view symbol_list_phase_name(SymbolListPhase phase)
{
    static constexpr std::array<std::string_view, 6> names{"Idle",       "Waiting",  "Running",
                                                           "Superseded", "Stopping", "Stopped"};
    const auto index = static_cast<std::size_t>(phase);
    // A value outside the enum (a cast integer) yields "?" instead of reading past the array.
    return index < names.size() ? names[index] : "?";
}

std::string_view symbol_list_event_name(SymbolListEvent event)
{
    static constexpr std::array<std::string_view, 7> names{"Request", "Begin", "Retry",  "Cancel",
                                                           "End",     "Stop",  "Restart"};
    const auto index = static_cast<std::size_t>(event);
    return index < names.size() ? names[index] : "?";
}

// The first row matching both from and event wins; a pair without a row yields nullopt. Example:
// Running has no Begin row, so move counts a fault.
std::optional<SymbolListPhase> SymbolListPassMachine::next_phase(SymbolListPhase from, SymbolListEvent event)
{
    for (const SymbolListMove& move : kSymbolListMoves) {
        if (move.from == from && move.event == event) {
            return move.to;
        }
    }
    return std::nullopt;
}

std::span<const SymbolListMove> SymbolListPassMachine::moves() { return kSymbolListMoves; }

bool SymbolListPassMachine::move(SymbolListEvent event)
{
    const Phase from = phase();
    const std::optional<Phase> to = next_phase(from, event);
    if (!to) {
        ++faults_;
        const std::string text = "SymbolListService: refused pass move from " +
                                 std::string(symbol_list_phase_name(from)) + " on " +
                                 std::string(symbol_list_event_name(event)) + "\n";
        std::fputs(text.c_str(), stderr);
        return false;
    }
    // Each move rebuilds state_ as a fresh alternative; data survives only where a case reads the
    // old state before assigning, so self-moves such as Waiting on Cancel reset nothing else.
    switch (*to) {
    case Phase::Idle: state_ = SymbolListIdle{}; break;
    case Phase::Waiting: state_ = SymbolListWaiting{}; break;
    case Phase::Running: {
        // A pass told to give up stays so: by a notice (Cancel), or by the stop before an init.
        const auto* running = std::get_if<SymbolListRunning>(&state_);
        // Running on Cancel sets cancelled, and Running on Restart keeps it; Stopping on Restart
        // sets it. Waiting on Begin and Idle on Retry start uncancelled.
        const bool cancelled =
            event == Event::Cancel || from == Phase::Stopping || (running != nullptr && running->cancelled);
        state_ = SymbolListRunning{cancelled};
        break;
    }
    case Phase::Superseded: state_ = SymbolListSuperseded{}; break;
    case Phase::Stopping: {
        const auto* stopping = std::get_if<SymbolListStopping>(&state_);
        // Set when entering from Superseded and kept across Stopping's self-moves (Request,
        // Cancel, Stop).
        state_ = SymbolListStopping{from == Phase::Superseded || (stopping != nullptr && stopping->requestWaiting)};
        break;
    }
    case Phase::Stopped: state_ = SymbolListStopped{}; break;
    }
    return true;
}

bool SymbolListPassMachine::request()
{
    const Phase from = phase();
    // from is read before the move changes it. Idle and Running give true; Waiting and Superseded
    // absorb the request, and Stopping and Stopped refuse it.
    return move(Event::Request) && (from == Phase::Idle || from == Phase::Running);
}

// Begin in Stopped is a taken self-move, so the phase check gives false.
bool SymbolListPassMachine::begin() { return move(Event::Begin) && phase() == Phase::Running; }

// Retry in Waiting is a self-move and gives false: the waiting request runs instead.
bool SymbolListPassMachine::begin_retry() { return move(Event::Retry) && phase() == Phase::Running; }

bool SymbolListPassMachine::cancelled() const
{
    if (const auto* running = std::get_if<SymbolListRunning>(&state_)) {
        return running->cancelled;
    }
    // Outside Running, a pass gives up when superseded, stopping or stopped.
    return phase() == Phase::Superseded || stopped();
}

bool SymbolListPassMachine::superseded() const
{
    if (const auto* stopping = std::get_if<SymbolListStopping>(&state_)) {
        return stopping->requestWaiting;
    }
    return phase() == Phase::Superseded;
}

bool SymbolListPassMachine::running() const
{
    // Stopping counts because its pass has not yet ended; its End leads to Stopped.
    return phase() == Phase::Running || phase() == Phase::Superseded || phase() == Phase::Stopping;
}

} // namespace ZuvoOpcUa
