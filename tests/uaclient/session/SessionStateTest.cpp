// The session's state value on its own: the table of moves in ClientSession.h's comment is the
// one the code applies, every phase is reachable from Idle and leads back to it, and every move
// not in the table is refused, logged and leaves the state as it was.
#include "uaclient/session/SessionState.h"
#include "tests/uaclient/session/StateTableRows.h"

#include <gtest/gtest.h>

#include <map>
#include <queue>

namespace session_state_test {

using namespace UaStack;

// Each count is the last enumerator's value plus one, and the loops below cast every int from 0 up
// to it back into a phase or event, so they cover all values only while the enumerators start at
// 0, have no gaps, and Closing and Closed stay last.
constexpr int kSessionPhaseCount = static_cast<int>(SessionPhase::Closing) + 1;
constexpr int kSessionEventCount = static_cast<int>(SessionEvent::Closed) + 1;

// Builds the same "from -> event -> to" text that state_table_rows builds from a header row's
// first three cells, so the two lists can be compared string by string.
std::string session_state_row(const SessionMove& move)
{
    return std::string(phase_name(move.from)) + " -> " + std::string(event_name(move.event)) + " -> " +
           std::string(phase_name(move.to));
}

// A state value of the given phase, with empty data.
SessionState session_state_of(SessionPhase phase)
{
    switch (phase) {
    case SessionPhase::Idle: return SessionIdle{};
    case SessionPhase::Connecting: return SessionConnecting{};
    case SessionPhase::ConnectAborted: return SessionConnectAborted{};
    case SessionPhase::Connected: return SessionConnected{};
    case SessionPhase::ChannelLost: return SessionChannelLost{};
    case SessionPhase::Reconnecting: return SessionReconnecting{};
    case SessionPhase::Ended: return SessionEnded{};
    case SessionPhase::Closing: return SessionClosing{};
    }
    // Reached only by a value that matches no case of the switch.
    return SessionIdle{};
}

// The shortest run of moves from `from` to `to` along the table; nothing when there is none.
std::optional<std::vector<SessionMove>> session_state_path(SessionPhase from, SessionPhase to)
{
    // Breadth-first search: paths holds, for each phase reached so far, the moves that led to it.
    // A phase is recorded when it is first reached and the queue is first in, first out, so its
    // path has the fewest moves. Seeding it with `from` and an empty path makes `from == to`
    // return an empty run, not nothing.
    std::map<SessionPhase, std::vector<SessionMove>> paths{{from, {}}};
    std::queue<SessionPhase> open;
    open.push(from);
    while (!open.empty()) {
        const SessionPhase phase = open.front();
        open.pop();
        if (phase == to) {
            return paths[phase];
        }
        for (const SessionMove& move : SessionStateMachine::moves()) {
            // Skipping phases already in paths ends the search on cycles in the table. Among paths
            // of equal length, the one through the earlier move in moves() wins.
            if (move.from == phase && !paths.contains(move.to)) {
                paths[move.to] = paths[phase];
                paths[move.to].push_back(move);
                open.push(move.to);
            }
        }
    }
    // The queue emptied without reaching `to`.
    return std::nullopt;
}

TEST(SessionState, TheHeaderTableIsTheTableTheCodeApplies)
{
    std::vector<std::string> code;
    for (const SessionMove& move : SessionStateMachine::moves()) {
        code.push_back(session_state_row(move));
    }
    // Vector equality also checks order, so the header's rows must be listed in the order moves()
    // returns them.
    EXPECT_EQ(UaTest::state_table_rows("uaclient/session/ClientSession.h"), code);
}

TEST(SessionState, EveryPhaseIsReachedFromIdleAndLeadsBackToIt)
{
    for (int p = 0; p < kSessionPhaseCount; ++p) {
        const auto phase = static_cast<SessionPhase>(p);
        // An empty optional converts to false, so either failure names the phase that has no path.
        EXPECT_TRUE(session_state_path(SessionPhase::Idle, phase)) << phase_name(phase) << " is never reached";
        EXPECT_TRUE(session_state_path(phase, SessionPhase::Idle)) << phase_name(phase) << " never ends";
    }
}

TEST(SessionState, OnlyTheTableMovesAreTakenAndEveryOtherIsALoggedFault)
{
    std::size_t refused = 0;
    for (int p = 0; p < kSessionPhaseCount; ++p) {
        const auto from = static_cast<SessionPhase>(p);
        for (int e = 0; e < kSessionEventCount; ++e) {
            const auto event = static_cast<SessionEvent>(e);
            for (int t = 0; t < kSessionPhaseCount; ++t) {
                const auto to = static_cast<SessionPhase>(t);
                SessionStateMachine machine;
                // value() throws for a phase that Idle cannot reach. Each triple gets a fresh
                // machine, driven from Idle along table moves that must all succeed, so the move
                // under test starts from a known phase and no faults.
                const std::vector<SessionMove> path = session_state_path(SessionPhase::Idle, from).value();
                for (const SessionMove& step : path) {
                    ASSERT_TRUE(machine.move(step.event, session_state_of(step.to)));
                }
                ASSERT_EQ(machine.phase(), from);
                // A triple is allowed exactly when next_phase gives `to` for this phase and event,
                // so for one phase and event at most one target passes.
                const bool isAllowed = SessionStateMachine::next_phase(from, event) == to;
                const std::string label = std::string(phase_name(from)) + " on " + std::string(event_name(event)) +
                                          " to " + std::string(phase_name(to));
                // Capture covers only this single move, so `logged` holds just its refusal line or
                // nothing.
                testing::internal::CaptureStderr();
                const bool moved = machine.move(event, session_state_of(to));
                const std::string logged = testing::internal::GetCapturedStderr();
                EXPECT_EQ(moved, isAllowed) << label;
                EXPECT_EQ(machine.phase(), isAllowed ? to : from) << label;
                EXPECT_EQ(machine.faults(), isAllowed ? 0u : 1u) << label;
                EXPECT_EQ(logged, isAllowed ? "" : "ClientSession: refused state move from " + label + "\n") << label;
                refused += moved ? 0 : 1;
            }
        }
    }
    // Each allowed triple moves once and every other triple is refused, so the refusals equal all
    // phase × event × phase triples minus the table's moves. This holds only while no two table
    // rows share a phase and event.
    EXPECT_EQ(refused, std::size_t(kSessionPhaseCount * kSessionEventCount * kSessionPhaseCount) -
                           SessionStateMachine::moves().size());
}

TEST(SessionState, ARefusedMoveKeepsTheDataOfTheState)
{
    SessionStateMachine machine;
    ASSERT_TRUE(machine.move(SessionEvent::Connect, SessionConnecting{}));
    // The token carries data that a refused move must leave in place.
    ASSERT_TRUE(machine.move(SessionEvent::Activated, SessionConnected{nullptr, UaNodeId(77, 1)}));
    testing::internal::CaptureStderr();
    // Both moves start from Connected and are expected to be refused; their log lines are
    // discarded.
    EXPECT_FALSE(machine.move(SessionEvent::Connect, SessionConnecting{}));
    EXPECT_FALSE(machine.move(SessionEvent::Closed, SessionIdle{}));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(machine.faults(), 2u);
    // get_if gives null when the state holds another alternative, so a non-null result with the
    // same token shows the refusals kept both the phase and its data.
    ASSERT_NE(machine.get_if<SessionConnected>(), nullptr);
    EXPECT_EQ(machine.get_if<SessionConnected>()->token, UaNodeId(77, 1));
}

} // namespace session_state_test
