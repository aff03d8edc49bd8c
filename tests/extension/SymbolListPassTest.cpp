// The symbol-list pass state on its own: the table of moves in SymbolListService.h's comment is
// the one the code applies, every phase is reached from Idle and leads back to it, every move not
// in the table is refused, logged and changes nothing, and runs of events coalesce passes, cancel
// them and stop them as the comment says.
#include "extension/symbols/SymbolListPass.h"
#include "tests/uaclient/session/StateTableRows.h"

#include <gtest/gtest.h>

#include <map>
#include <queue>
#include <string>
#include <vector>

namespace symbol_list_pass_test {

using namespace ZuvoOpcUa;
using P = SymbolListPhase;
using E = SymbolListEvent;

// The sweeps cast 0 through Stopped to phases and 0 through Restart to events, so any enumerator
// placed after these two is never tried below.
constexpr int kPassPhaseCount = static_cast<int>(P::Stopped) + 1;
constexpr int kPassEventCount = static_cast<int>(E::Restart) + 1;

// The shortest run of events from Idle to `to` along the table.
std::vector<E> pass_path_to(P to)
{
    // Breadth-first search over the move table. Each phase keeps the run of the first path that
    // reached it, and phases leave the queue in order of distance, so that first run is a shortest
    // one. Idle starts with the empty run.
    std::map<P, std::vector<E>> paths{{P::Idle, {}}};
    std::queue<P> open;
    open.push(P::Idle);
    while (!open.empty()) {
        const P phase = open.front();
        open.pop();
        for (const SymbolListMove& move : SymbolListPassMachine::moves()) {
            // Once a phase has a path, later moves into it are ignored. This stops the search on
            // cycles and keeps Idle's path empty, even though moves lead back to Idle.
            if (move.from == phase && !paths.contains(move.to)) {
                // The parent's run is copied before the event is appended. The parent always has
                // an entry, because a phase is queued only after its path is stored.
                paths[move.to] = paths[phase];
                paths[move.to].push_back(move.event);
                open.push(move.to);
            }
        }
    }
    // at throws std::out_of_range for a phase that Idle cannot reach. The calling test then fails,
    // instead of getting an empty run that would leave the machine in Idle.
    return paths.at(to);
}

// Each row is rendered as "from -> event -> to" in the order moves() gives. The header rows must
// therefore match in both text and order.
TEST(SymbolListPass, TheHeaderTableIsTheTableTheCodeApplies)
{
    std::vector<std::string> code;
    for (const SymbolListMove& move : SymbolListPassMachine::moves()) {
        code.push_back(std::string(symbol_list_phase_name(move.from)) + " -> " +
                       std::string(symbol_list_event_name(move.event)) + " -> " +
                       std::string(symbol_list_phase_name(move.to)));
    }
    EXPECT_EQ(UaTest::state_table_rows("extension/symbols/SymbolListService.h"), code);
}

TEST(SymbolListPass, EveryPhaseIsReachedFromIdleAndLeadsBackToIt)
{
    // Each phase is reached by its shortest run on a fresh machine, and ASSERT ends the test at
    // the first refused step.
    for (int p = 0; p < kPassPhaseCount; ++p) {
        const auto phase = static_cast<P>(p);
        SymbolListPassMachine machine;
        for (const E event : pass_path_to(phase)) {
            ASSERT_TRUE(machine.move(event));
        }
        EXPECT_EQ(machine.phase(), phase) << symbol_list_phase_name(phase);
        // Ends, restarts and begins that are due bring it back.
        for (int round = 0; round < 3 && machine.phase() != P::Idle; ++round) {
            for (const E event : {E::End, E::Begin, E::End, E::Restart}) {
                if (SymbolListPassMachine::next_phase(machine.phase(), event)) {
                    (void)machine.move(event);
                }
            }
        }
        EXPECT_EQ(machine.phase(), P::Idle) << symbol_list_phase_name(phase) << " never ends";
    }
}

TEST(SymbolListPass, OnlyTheTableMovesAreTakenAndEveryOtherIsALoggedFault)
{
    // Every phase-and-event pair is tried on a fresh machine that was moved to the phase along its
    // path, with next_phase as the expected answer.
    std::size_t refused = 0;
    for (int p = 0; p < kPassPhaseCount; ++p) {
        const auto from = static_cast<P>(p);
        for (int e = 0; e < kPassEventCount; ++e) {
            const auto event = static_cast<E>(e);
            SymbolListPassMachine machine;
            for (const E step : pass_path_to(from)) {
                ASSERT_TRUE(machine.move(step));
            }
            const std::optional<P> to = SymbolListPassMachine::next_phase(from, event);
            const std::string label =
                std::string(symbol_list_phase_name(from)) + " on " + std::string(symbol_list_event_name(event));
            // Only the move under test is captured, so the path's own moves cannot add to the
            // expected log line.
            testing::internal::CaptureStderr();
            const bool moved = machine.move(event);
            const std::string logged = testing::internal::GetCapturedStderr();
            EXPECT_EQ(moved, to.has_value()) << label;
            // A refused move must leave the phase where it was, which value_or(from) expresses.
            EXPECT_EQ(machine.phase(), to.value_or(from)) << label;
            // The path moves were all taken, so a fresh machine holds exactly one fault after a
            // refusal and none after a taken move.
            EXPECT_EQ(machine.faults(), to ? 0u : 1u) << label;
            EXPECT_EQ(logged, to ? "" : "SymbolListService: refused pass move from " + label + "\n") << label;
            refused += moved ? 0 : 1;
        }
    }
    // With R rows, exactly R pairs move and all other pairs are refused. This count also fails if
    // two rows share the same from phase and event.
    EXPECT_EQ(refused, std::size_t(kPassPhaseCount * kPassEventCount) - SymbolListPassMachine::moves().size());
}

// What the service asks of the state along a run: whether a request or a begin runs a pass, and
// then whether the running pass is cancelled, superseded, running and stopped.
TEST(SymbolListPass, RunsOfEventsCoalesceCancelAndStopPasses)
{
    // Each step is one call on the machine, with the answer it must give and the phase and flags
    // expected afterwards. apply is a plain function pointer, which the captureless lambdas below
    // convert to.
    struct Step {
        const char* what;
        bool (*apply)(SymbolListPassMachine&);
        bool answers;
        P phase;
        bool cancelled;
        bool superseded;
    };
    // request, begin and begin_retry go through the machine's own entry points, while the other
    // four send their event straight to move().
    const auto request = [](SymbolListPassMachine& m) { return m.request(); };
    const auto begin = [](SymbolListPassMachine& m) { return m.begin(); };
    const auto retry = [](SymbolListPassMachine& m) { return m.begin_retry(); };
    const auto cancel = [](SymbolListPassMachine& m) { return m.move(E::Cancel); };
    const auto end = [](SymbolListPassMachine& m) { return m.move(E::End); };
    const auto stop = [](SymbolListPassMachine& m) { return m.move(E::Stop); };
    const auto restart = [](SymbolListPassMachine& m) { return m.move(E::Restart); };
    // Every case starts on a fresh machine in Idle. In the first case, the second request answers
    // false and stays in Waiting. A request during Running moves to Superseded and sets both
    // flags. The end then returns to Waiting, so the coalesced request still runs.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a request during a pass supersedes it, a third is absorbed",
         {{"request", request, true, P::Waiting, false, false},
          {"request", request, false, P::Waiting, false, false},
          {"begin", begin, true, P::Running, false, false},
          {"request", request, true, P::Superseded, true, true},
          {"request", request, false, P::Superseded, true, true},
          {"end", end, true, P::Waiting, false, false},
          {"begin", begin, true, P::Running, false, false},
          {"end", end, true, P::Idle, false, false}}},
        {"a notice cancels only a running pass, which keeps its result",
         {{"cancel", cancel, true, P::Idle, false, false},
          {"request", request, true, P::Waiting, false, false},
          {"cancel", cancel, true, P::Waiting, false, false},
          {"begin", begin, true, P::Running, false, false},
          {"cancel", cancel, true, P::Running, true, false},
          {"end", end, true, P::Idle, false, false}}},
        {"a retry runs only when nothing runs or waits",
         {{"request", request, true, P::Waiting, false, false},
          {"retry", retry, false, P::Waiting, false, false},
          {"begin", begin, true, P::Running, false, false},
          {"end", end, true, P::Idle, false, false},
          {"retry", retry, true, P::Running, false, false},
          {"request", request, true, P::Superseded, true, true}}},
        {"a stop during a superseded pass drops its result; the waiting request does nothing",
         {{"request", request, true, P::Waiting, false, false},
          {"begin", begin, true, P::Running, false, false},
          {"request", request, true, P::Superseded, true, true},
          {"stop", stop, true, P::Stopping, true, true},
          {"request", request, false, P::Stopping, true, true},
          {"end", end, true, P::Stopped, true, false},
          {"begin", begin, false, P::Stopped, true, false},
          {"retry", retry, false, P::Stopped, true, false},
          {"restart", restart, true, P::Idle, false, false}}},
        {"a stop while a request waits: its begin does nothing",
         {{"request", request, true, P::Waiting, false, false},
          {"stop", stop, true, P::Stopped, true, false},
          {"begin", begin, false, P::Stopped, true, false}}},
        {"a stop during a pass that is not superseded keeps its result; a restart keeps it cancelled",
         {{"retry", retry, true, P::Running, false, false},
          {"stop", stop, true, P::Stopping, true, false},
          {"restart", restart, true, P::Running, true, false},
          {"end", end, true, P::Idle, false, false}}},
    };
    // Machines are not shared between cases, so each case's expectations start from Idle with no
    // flags set.
    for (const auto& c : cases) {
        SymbolListPassMachine machine;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // Steps are numbered from 1 in failure messages.
            const std::string label = std::string(c.name) + ", step " + std::to_string(i + 1) + " " + step.what;
            EXPECT_EQ(step.apply(machine), step.answers) << label;
            EXPECT_EQ(machine.phase(), step.phase) << label;
            EXPECT_EQ(machine.cancelled(), step.cancelled) << label;
            EXPECT_EQ(machine.superseded(), step.superseded) << label;
            // running and stopped are not listed per step but derived from the phase. running
            // holds in Running, Superseded and Stopping, and stopped holds in Stopping and
            // Stopped.
            EXPECT_EQ(machine.running(),
                      step.phase == P::Running || step.phase == P::Superseded || step.phase == P::Stopping)
                << label;
            EXPECT_EQ(machine.stopped(), step.phase == P::Stopping || step.phase == P::Stopped) << label;
        }
        // False answers from request, begin and begin_retry do not count as faults. The fourth
        // case has three of them and still expects none.
        EXPECT_EQ(machine.faults(), 0u) << c.name;
    }
}

} // namespace symbol_list_pass_test
