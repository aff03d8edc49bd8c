// The connection state value on its own: the table of moves in UaHmiNamespaceConnection.h's
// comment is the one the code applies, every state takes every event, and runs of events give
// the statuses and log notices the comment promises.
#include "connections/connection/ConnectionState.h"
#include "tests/uaclient/session/StateTableRows.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace connection_state_test {

using namespace ZuvoOpcUa;

// Both counts assume the enums are numbered from zero without gaps, with Reconnecting the last
// phase and Reconfigured the last event. A value added after either leaves these counts short, and
// the coverage check below then compares against the wrong total.
constexpr int kConnectionPhaseCount = static_cast<int>(ConnectionPhase::Reconnecting) + 1;
constexpr int kConnectionEventCount = static_cast<int>(ConnectionEvent::Reconfigured) + 1;

// Turns each move into a "from -> event -> to" string in the order moves() gives them and compares
// the whole list with the rows state_table_rows reads from the header's comment. Because vectors
// compare element by element, a row that is missing, extra, reordered or spelled differently on
// either side fails the test.
TEST(ConnectionState, TheHeaderTableIsTheTableTheCodeApplies)
{
    std::vector<std::string> code;
    for (const ConnectionMove& move : ConnectionStateMachine::moves()) {
        code.push_back(std::string(connection_phase_name(move.from)) + " -> " +
                       std::string(connection_event_name(move.event)) + " -> " +
                       std::string(connection_phase_name(move.to)));
    }
    // An empty move list could match a header comment in which no rows are found, so an empty
    // table stops the test here instead of passing.
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(UaTest::state_table_rows("connections/connection/UaHmiNamespaceConnection.h"), code);
}

// No (phase, event) pair may appear twice, and each row's target must agree with next_phase. Since
// duplicates are rejected and every pair lies within the enum ranges, phases times events distinct
// pairs means every state takes every event.
TEST(ConnectionState, EveryStateTakesEveryEventOnceAndIsReachedFromTheStart)
{
    std::set<std::pair<ConnectionPhase, ConnectionEvent>> pairs;
    // The start is seeded by hand; every other phase counts as reached only if some move leads to
    // it. No path from the start is followed.
    std::set<ConnectionPhase> reached{ConnectionPhase::NotConnectedYet};
    for (const ConnectionMove& move : ConnectionStateMachine::moves()) {
        EXPECT_TRUE(pairs.emplace(move.from, move.event).second)
            << connection_phase_name(move.from) << " on " << connection_event_name(move.event) << " twice";
        EXPECT_EQ(ConnectionStateMachine::next_phase(move.from, move.event), move.to);
        reached.insert(move.to);
    }
    EXPECT_EQ(pairs.size(), std::size_t(kConnectionPhaseCount * kConnectionEventCount));
    EXPECT_EQ(reached.size(), std::size_t(kConnectionPhaseCount));
}

// Each step: the event (with its status), then the phase, status and notice it leads to.
struct ConnectionStep {
    ConnectionEvent event;
    // The status handed to move() together with the event; 0 where the event carries none.
    std::uint32_t status;
    ConnectionPhase phase;
    // What status() must report after the move; it need not equal the status passed in (a Lost
    // with 0 answers BadServerNotConnected).
    std::uint32_t answers;
    // The notice move() must return for this step.
    ConnectionNotice notice;
};

// The notices depend on more than the phase: a loss stays open across Closed, Reconfigured and
// failed attempts in Down, and is ended (LossEnds) by the next Reconnected or ConnectSucceeded. A
// second Lost before that end gives None, and Reconnected after a close with no loss gives None.
TEST(ConnectionState, RunsOfEventsGiveTheStatusesAndNoticesOfTheTable)
{
    using E = ConnectionEvent;
    using P = ConnectionPhase;
    using N = ConnectionNotice;
    // Every Lost step passes 0 and still answers this status. Closed and Reconfigured steps pass
    // it, or another status, and answer whatever they were given.
    constexpr std::uint32_t kNotConnected = OpcUa_BadServerNotConnected;
    const struct {
        const char* name;
        std::vector<ConnectionStep> steps;
    } cases[] = {
        {"a failed first attempt, then one that succeeds",
         {{E::ConnectFailed, OpcUa_BadTimeout, P::Down, OpcUa_BadTimeout, N::None},
          {E::Reconnected, 0, P::Up, OpcUa_Good, N::None},
          {E::ConnectSucceeded, 0, P::Up, OpcUa_Good, N::None}}},
        {"a loss is reported once, and its end once, across a close and failed attempts",
         {{E::ConnectSucceeded, 0, P::Up, OpcUa_Good, N::None},
          {E::Lost, 0, P::Reconnecting, kNotConnected, N::LossBegins},
          {E::Lost, 0, P::Reconnecting, kNotConnected, N::None},
          {E::ConnectFailed, OpcUa_BadConfigurationError, P::Reconnecting, OpcUa_BadConfigurationError, N::None},
          {E::Closed, kNotConnected, P::Down, kNotConnected, N::None},
          {E::ConnectFailed, OpcUa_BadTimeout, P::Down, OpcUa_BadTimeout, N::None},
          {E::Lost, 0, P::Reconnecting, kNotConnected, N::None},
          {E::Reconnected, 0, P::Up, OpcUa_Good, N::LossEnds},
          {E::Reconnected, 0, P::Up, OpcUa_Good, N::None},
          {E::Lost, 0, P::Reconnecting, kNotConnected, N::LossBegins}}},
        {"a stop answers BadShutdown and leaves a reconnect as it is",
         {{E::Lost, 0, P::Reconnecting, kNotConnected, N::LossBegins},
          {E::Stopped, 0, P::Reconnecting, OpcUa_BadShutdown, N::None},
          {E::Closed, OpcUa_BadShutdown, P::Down, OpcUa_BadShutdown, N::None},
          {E::Reconnected, 0, P::Up, OpcUa_Good, N::LossEnds},
          {E::Stopped, 0, P::Down, OpcUa_BadShutdown, N::None}}},
        {"a stop before any attempt",
         {{E::Stopped, 0, P::Down, OpcUa_BadShutdown, N::None},
          {E::ConnectFailed, OpcUa_BadShutdown, P::Down, OpcUa_BadShutdown, N::None}}},
        {"a connect ends a loss as a reconnect does: a later loss is reported again",
         {{E::ConnectSucceeded, 0, P::Up, OpcUa_Good, N::None},
          {E::Lost, 0, P::Reconnecting, kNotConnected, N::LossBegins},
          {E::ConnectSucceeded, 0, P::Up, OpcUa_Good, N::LossEnds},
          {E::Lost, 0, P::Reconnecting, kNotConnected, N::LossBegins},
          {E::ConnectFailed, OpcUa_BadTimeout, P::Reconnecting, OpcUa_BadTimeout, N::None},
          {E::Closed, kNotConnected, P::Down, kNotConnected, N::None},
          {E::ConnectSucceeded, 0, P::Up, OpcUa_Good, N::LossEnds}}},
        {"a configuration change withdraws the session in every state; a loss stays to be ended",
         {{E::Reconfigured, OpcUa_BadConfigurationError, P::Down, OpcUa_BadConfigurationError, N::None},
          {E::ConnectSucceeded, 0, P::Up, OpcUa_Good, N::None},
          {E::Reconfigured, kNotConnected, P::Down, kNotConnected, N::None},
          {E::Lost, 0, P::Reconnecting, kNotConnected, N::LossBegins},
          {E::Reconfigured, OpcUa_BadConfigurationError, P::Down, OpcUa_BadConfigurationError, N::None},
          {E::Reconfigured, kNotConnected, P::Down, kNotConnected, N::None},
          {E::ConnectFailed, OpcUa_BadSecurityPolicyRejected, P::Down, OpcUa_BadSecurityPolicyRejected, N::None},
          {E::ConnectSucceeded, 0, P::Up, OpcUa_Good, N::LossEnds}}},
        {"a close before any attempt",
         {{E::Closed, kNotConnected, P::Down, kNotConnected, N::None},
          {E::Reconnected, 0, P::Up, OpcUa_Good, N::None}}},
    };
    // A fresh machine for each case, so a loss left open by one case cannot change the notices of
    // the next.
    for (const auto& c : cases) {
        ConnectionStateMachine machine;
        EXPECT_EQ(machine.phase(), P::NotConnectedYet) << c.name;
        // Before any event the machine is in NotConnectedYet and answers its own kNotConnectedYet
        // status.
        EXPECT_EQ(machine.status(), ConnectionStateMachine::kNotConnectedYet) << c.name;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const ConnectionStep& step = c.steps[i];
            // Steps are numbered from 1 in failure messages.
            const std::string label = std::string(c.name) + ", step " + std::to_string(i + 1);
            // Taken before the move, so the phase after it can be checked against next_phase from
            // the same starting point; this ties each run to the table the other tests check.
            const ConnectionPhase from = machine.phase();
            EXPECT_EQ(machine.move(step.event, step.status), step.notice) << label;
            EXPECT_EQ(machine.phase(), step.phase) << label;
            EXPECT_EQ(machine.phase(), ConnectionStateMachine::next_phase(from, step.event)) << label;
            EXPECT_EQ(machine.status(), step.answers) << label;
        }
    }
}

} // namespace connection_state_test
