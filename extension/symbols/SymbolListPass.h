// The symbol-list passes of the extension as one state value: whether a pass holds the list,
// whether a newer request waits for it, whether the pass was told to give up, and shutdown; the
// events that move it and the one step function that checks every move against the table.
// SymbolListService drives it; the table, with what the service does on each move, is the comment
// at the top of SymbolListService.h.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace ZuvoOpcUa {

// The numbers are the indexes of SymbolListPassState's alternatives.
enum class SymbolListPhase { Idle, Waiting, Running, Superseded, Stopping, Stopped };

enum class SymbolListEvent {
    Request, // a pass is asked for (a configuration notice, a server takeover)
    Begin,   // the request that waited has taken the list
    Retry,   // a retry has taken the list
    Cancel,  // a configuration entry itself changed: a running pass gives up
    End,     // the pass lets go of the list
    Stop,    // shutdown or destruction
    Restart, // init
};

// No pass holds the list and none waits for it.
struct SymbolListIdle {};
// A request waits for the list; no pass holds it.
struct SymbolListWaiting {};
// A pass holds the list.
struct SymbolListRunning {
    bool cancelled = false; // a notice told it to give up; its result still stands
};
// A pass holds the list and a newer request waits: the pass gives up and its result is dropped.
struct SymbolListSuperseded {};
// Stopped while a pass still holds the list; the pass gives up.
struct SymbolListStopping {
    bool requestWaiting = false; // the pass had been superseded: its result is dropped
};
// Stopped: no pass runs, and none starts until init.
struct SymbolListStopped {};

using SymbolListPassState = std::variant<SymbolListIdle, SymbolListWaiting, SymbolListRunning, SymbolListSuperseded,
                                         SymbolListStopping, SymbolListStopped>;

struct SymbolListMove {
    SymbolListPhase from;
    SymbolListEvent event;
    SymbolListPhase to;
};

[[nodiscard]] std::string_view symbol_list_phase_name(SymbolListPhase phase);
[[nodiscard]] std::string_view symbol_list_event_name(SymbolListEvent event);

// Not thread-safe by itself: its owner's lock guards it.
class SymbolListPassMachine {
public:
    [[nodiscard]] SymbolListPhase phase() const { return static_cast<SymbolListPhase>(state_.index()); }

    // The one step function: takes the table's move from the current phase on `event`, with the
    // data the next state holds. A pair the table does not hold is a fault: it is written to
    // stderr and counted, and the state stays as it was. Returns whether the move was taken.
    bool move(SymbolListEvent event);

    // Request: true when this request is to wait for the list and run a pass (from Idle or
    // Running); false when a waiting request absorbs it or the passes are stopped.
    bool request();
    // Begin, Retry: true when the pass is to run (the move led to Running).
    bool begin();
    bool begin_retry();

    // Whether a running pass is to give up (the generator's cancel flag follows this).
    [[nodiscard]] bool cancelled() const;
    // Whether a newer request waits: the running pass's result is dropped.
    [[nodiscard]] bool superseded() const;
    // A pass holds the list.
    [[nodiscard]] bool running() const;
    [[nodiscard]] bool stopped() const
    {
        return phase() == SymbolListPhase::Stopping || phase() == SymbolListPhase::Stopped;
    }
    [[nodiscard]] std::size_t faults() const { return faults_; }

    [[nodiscard]] static std::optional<SymbolListPhase> next_phase(SymbolListPhase from, SymbolListEvent event);
    [[nodiscard]] static std::span<const SymbolListMove> moves();

private:
    SymbolListPassState state_;
    std::size_t faults_ = 0;
};

} // namespace ZuvoOpcUa
