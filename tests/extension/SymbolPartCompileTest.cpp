// The compile of a namespace's part for its first "GetSchema", through the symbol-list service
// against the node-opcua peer, wired as the main object wires it, with the compile of a part held
// at will: it runs on a worker, not on the thread that asked; the answers that need that part wait
// for that one compile (the part is compiled once), while "GetSchema" of another namespace and
// "ListSymbols" answer meanwhile; the service's stop ends the waits at once.
#include "host/api/Command.h"
#include "tests/extension/SymbolServicePeerFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace symbol_part_compile_test {

using namespace std::chrono_literals;
using ZuvoOpcUa::ExtensionResult;
using ZuvoOpcUa::ListSymbolsState;

// A safety net only: every outcome comes within seconds when the behaviour is right.
constexpr auto kWait = 60s;
// The bound of a "GetSchema"'s wait for its namespace's description here (10 s in the product):
// a compile held longer than it shows that the compile is waited for to its end.
constexpr auto kGetSchemaWaitLimit = 1s;

// Holds the compiles of the parts of the namespaces it is told to hold until released; notes
// the threads each compile ran on.
class CompileGate {
public:
    void hold(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        held_.insert(name);
    }

    void release()
    {
        {
            std::lock_guard lock(mutex_);
            held_.clear();
        }
        changed_.notify_all();
    }

    // Called on the compiling thread.
    void compiling(const std::string& name)
    {
        std::unique_lock lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
        ++started_[name];
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_.contains(name); });
    }

    bool wait_started(const std::string& name)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return started_[name] > 0; });
    }

    int started(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        return started_[name];
    }

    std::vector<std::thread::id> threads()
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> held_;
    std::map<std::string, int> started_;
    std::vector<std::thread::id> threads_;
};

// Lets the held compiles go when the test leaves (also at a failed assertion), before the answers
// that wait for them are waited for.
class ReleaseAtEnd {
public:
    explicit ReleaseAtEnd(CompileGate& gate) : gate_(gate) {}
    ~ReleaseAtEnd() { gate_.release(); }
    ReleaseAtEnd(const ReleaseAtEnd&) = delete;
    ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;

private:
    CompileGate& gate_;
};

struct Answer {
    ExtensionResult result = ExtensionResult::Success;
    std::string text;
    std::thread::id thread;
};

class SymbolPartCompile : public ZuvoTest::SymbolServicePeerFixture {
protected:
    SymbolPartCompile()
        : SymbolServicePeerFixture([this](const std::string& name) { gate_.compiling(name); }, kGetSchemaWaitLimit)
    {
    }

    void TearDown() override
    {
        gate_.release();
        SymbolServicePeerFixture::TearDown();
    }

    // A and B, both described from the peer's SchemaTest folder; returns once both are Finished
    // and the pass has ended.
    void describe_two_namespaces()
    {
        configure({{"A", peer->url()}, {"B", peer->url()}});
        tell_service_of_connects();
        for (const char* name : {"A", "B"}) {
            set_->on_namespaces_changed(context_, name);
        }
        set_->on_connection_settings_changed(context_, "Con1");
        set_->on_security_settings_changed(context_, "Sec1");
        set_->on_advanced_settings_changed(context_, "Adv1");
        service_.start_pass();
        const auto finished = [&](const char* name) {
            const auto connection = set_->find_connection(name);
            return connection && connection->list_symbols_state() == ListSymbolsState::Finished;
        };
        ASSERT_TRUE(
            ZuvoTest::eventually([&] { return finished("A") && finished("B") && !service_.is_pass_running(); }, kWait));
    }

    Answer get_schema(const std::string& symbol)
    {
        ZuvoSrv::CommandGroup group;
        ZuvoSrv::Command& command = group.add();
        command.set_mapping("GetSchema");
        command.set_write_value(ZuvoSrv::Value(symbol));
        Answer answer;
        answer.result = service_.answer_get_schema(command);
        answer.text = command.result_string() != nullptr ? command.result_string() : "";
        answer.thread = std::this_thread::get_id();
        return answer;
    }

    std::future<Answer> get_schema_on_a_thread(const std::string& symbol)
    {
        return std::async(std::launch::async, [this, symbol] { return get_schema(symbol); });
    }

    CompileGate gate_;
};

// While the compile of A's part is held, "GetSchema" of B (compiled on its own) and "ListSymbols"
// answer, and a second "GetSchema" of A waits for the same compile; once it is let go both
// answers of A come, from one compile, which ran on a worker and not on a thread that asked.
TEST_F(SymbolPartCompile, AFirstGetSchemaCompilesOnAWorkerOnceAndHoldsUpNoOtherAnswer)
{
    describe_two_namespaces();
    EXPECT_EQ(service_.pass_counts().compiled, 0u) << "a part was compiled before any \"GetSchema\"";
    gate_.hold("A");
    std::future<Answer> firstA = get_schema_on_a_thread("Root::A::Level");
    const ReleaseAtEnd releaseFirst(gate_);
    ASSERT_TRUE(gate_.wait_started("A"));
    std::future<Answer> secondA = get_schema_on_a_thread("Root::A::Pump");
    std::future<Answer> b = get_schema_on_a_thread("Root::B::Level");
    const ReleaseAtEnd releaseAtEnd(gate_);

    ASSERT_EQ(b.wait_for(kWait), std::future_status::ready) << "B waited behind the compile of A";
    const Answer answerB = b.get();
    EXPECT_EQ(answerB.result, ExtensionResult::Success) << answerB.text;
    ZuvoSrv::CommandGroup group;
    ZuvoSrv::Command& list = group.add();
    list.set_mapping("ListSymbols");
    EXPECT_EQ(service_.answer_list_symbols(list), ExtensionResult::Success);
    EXPECT_EQ(firstA.wait_for(0s), std::future_status::timeout) << "A answered before its part was compiled";

    gate_.release();
    ASSERT_EQ(firstA.wait_for(kWait), std::future_status::ready);
    ASSERT_EQ(secondA.wait_for(kWait), std::future_status::ready);
    const Answer answerA = firstA.get();
    const Answer answerA2 = secondA.get();
    EXPECT_EQ(answerA.result, ExtensionResult::Success) << answerA.text;
    EXPECT_EQ(answerA2.result, ExtensionResult::Success) << answerA2.text;
    EXPECT_EQ(gate_.started("A"), 1) << "A's part was compiled more than once";
    EXPECT_EQ(gate_.started("B"), 1);
    EXPECT_EQ(service_.pass_counts().compiled, 2u);
    for (const std::thread::id compiler : gate_.threads()) {
        EXPECT_NE(compiler, answerA.thread) << "compiled on the thread that asked";
        EXPECT_NE(compiler, answerA2.thread) << "compiled on the thread that asked";
        EXPECT_NE(compiler, answerB.thread) << "compiled on the thread that asked";
    }
    // Compiled: later answers look their symbol up.
    EXPECT_EQ(get_schema("Root::A::Level").result, ExtensionResult::Success);
    EXPECT_EQ(service_.pass_counts().compiled, 2u);
}

// A compile that outlasts the answer's bound (a namespace of 120,000 variables on a busy machine
// takes seconds) is waited for to its end: the first answers, the one that started the compile and
// one that came while it ran, are Good, not given up while their compile was under way.
TEST_F(SymbolPartCompile, AnAnswerWaitsForTheCompileUnderWayBeyondItsBound)
{
    describe_two_namespaces();
    gate_.hold("A");
    std::future<Answer> first = get_schema_on_a_thread("Root::A::Level");
    const ReleaseAtEnd releaseAtEnd(gate_);
    ASSERT_TRUE(gate_.wait_started("A"));
    std::future<Answer> second = get_schema_on_a_thread("Root::A::Pump");
    EXPECT_EQ(first.wait_for(3 * kGetSchemaWaitLimit), std::future_status::timeout)
        << "the answer did not wait for the compile under way";
    gate_.release();
    ASSERT_EQ(first.wait_for(kWait), std::future_status::ready);
    ASSERT_EQ(second.wait_for(kWait), std::future_status::ready);
    for (const Answer& answer : {first.get(), second.get()}) {
        EXPECT_EQ(answer.result, ExtensionResult::Success) << answer.text;
        EXPECT_EQ(answer.text, "");
    }
    EXPECT_EQ(gate_.started("A"), 1);
}

// A "GetSchema" waiting for a compile held on its worker ends at the service's stop, with a
// failure, not at the end of its wait's bound (10 s); after the stop an answer of a namespace not
// compiled yet starts no compile (the workers are closing).
TEST_F(SymbolPartCompile, TheStopEndsAWaitForACompile)
{
    describe_two_namespaces();
    gate_.hold("A");
    std::future<Answer> waiting = get_schema_on_a_thread("Root::A::Level");
    const ReleaseAtEnd releaseAtEnd(gate_);
    ASSERT_TRUE(gate_.wait_started("A"));
    const auto stopped = std::chrono::steady_clock::now();
    service_.stop();
    ASSERT_EQ(waiting.wait_for(kWait), std::future_status::ready);
    const auto afterStop =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
    const Answer answer = waiting.get();
    EXPECT_LT(afterStop, 5s) << afterStop.count() << " ms after the stop";
    EXPECT_EQ(answer.result, ExtensionResult::GetSchemaFailed);
    EXPECT_EQ(answer.text.rfind("GET_SCHEMA_FAILED: ", 0), 0u) << answer.text;

    const Answer late = get_schema("Root::B::Level");
    EXPECT_EQ(late.result, ExtensionResult::GetSchemaFailed);
    EXPECT_EQ(late.text.rfind("GET_SCHEMA_FAILED: ", 0), 0u) << late.text;
    // A compile handed to a worker would have run once the workers are idle.
    gate_.release();
    ASSERT_TRUE(workers_->wait_idle(kWait));
    EXPECT_EQ(gate_.started("B"), 0) << "a compile started after the stop";
}

} // namespace symbol_part_compile_test
