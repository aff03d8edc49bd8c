// The symbol-list service beside connects against the node-opcua peer, wired as the main object
// wires it (the connection set tells it of every finished connect) but without a retry timer: a
// pass that left namespaces out because their connects were under way runs again when they end,
// so the list comes to hold every namespace with no retry at all, and that pass describes only the
// namespaces left out. A pass keeps only the node attributes it read. "GetSchema" waiting for a
// pass to describe its namespace is ended by the service's stop at once.
#include "extension/symbols/SchemaQueries.h"
#include "host/api/Command.h"
#include "tests/extension/DelayingProxy.h"
#include "tests/extension/SymbolServicePeerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace symbol_list_connects_test {

using namespace std::chrono_literals;
using ZuvoOpcUa::ListSymbolsState;

constexpr int kNamespaces = 10;

class SymbolListConnectsTest : public ZuvoTest::SymbolServicePeerFixture {
protected:
    // Reports the four sections as the host does, starting a pass after each notice once all are
    // handled (as the main object does).
    void report_sections(const std::vector<std::string>& names)
    {
        const auto passIfLoaded = [&] {
            if (set_->is_loaded()) {
                service_.start_pass();
            }
        };
        for (const std::string& name : names) {
            set_->on_namespaces_changed(context_, name);
            passIfLoaded();
        }
        set_->on_connection_settings_changed(context_, "Con1");
        passIfLoaded();
        set_->on_security_settings_changed(context_, "Sec1");
        passIfLoaded();
        set_->on_advanced_settings_changed(context_, "Adv1");
        passIfLoaded();
    }

    // The namespaces the last finished list holds below "Root", in name order; none while the
    // list is busy.
    std::vector<std::string> listed()
    {
        ZuvoSrv::CommandGroup group;
        ZuvoSrv::Command& command = group.add();
        command.set_mapping("ListSymbols");
        std::vector<std::string> names;
        if (service_.answer_list_symbols(command) != ZuvoOpcUa::ExtensionResult::Success) {
            return names;
        }
        const ZuvoSrv::Value& namespaces = (*command.read_value())["properties"]["Root"]["properties"];
        for (auto it = namespaces.begin(); it != namespaces.end(); ++it) {
            names.push_back(it.name_string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Ten namespaces whose connects each wait two seconds at a proxy: the pass that the last notice
// starts finds every connect under way and publishes a list without them. The list then comes to
// hold all ten once they are connected, which only a pass run by the connects' ends can do here.
TEST_F(SymbolListConnectsTest, APassThatFoundConnectsUnderWayRunsAgainWhenTheyEnd)
{
    ZuvoTest::DelayingProxy proxy(std::stoi(peer->port()), 2s);
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> namespaces;
    for (int i = 0; i < kNamespaces; ++i) {
        names.push_back("N" + std::to_string(i));
        namespaces.emplace_back(names.back(), proxy.url());
    }
    configure(namespaces);
    tell_service_of_connects();
    report_sections(names);

    const auto connected = [&] {
        return static_cast<int>(std::count_if(names.begin(), names.end(), [&](const std::string& name) {
            const auto connection = set_->find_connection(name);
            return connection && connection->is_connected();
        }));
    };
    // A list was published while connects were still under way.
    ASSERT_TRUE(ZuvoTest::eventually([&] { return service_.generation() >= 1; }, 60s));
    ASSERT_LT(connected(), kNamespaces) << "every connect ended before the first list was published";

    ASSERT_TRUE(ZuvoTest::eventually([&] { return connected() == kNamespaces; }, 60s)) << connected();
    std::vector<std::string> last;
    EXPECT_TRUE(ZuvoTest::eventually(
        [&] {
            last = listed();
            return last == names;
        },
        60s))
        << "the list holds " << last.size() << " of " << kNamespaces << " namespaces";
    for (const std::string& name : names) {
        EXPECT_EQ(set_->find_connection(name)->list_symbols_state(), ListSymbolsState::Finished) << name;
    }
}

// A reached directly, B through a proxy that holds its connect for two seconds: the passes
// before B has connected describe A (and leave B for its connect). The pass that B's connect
// runs when it ends describes B alone: A, Finished and still connected, keeps its description,
// which the new list holds as it was, without another walk through A's server.
TEST_F(SymbolListConnectsTest, APassThatAConnectsEndRunsDescribesOnlyTheNamespacesLeftOut)
{
    // A peer of its own: the suite's may still count the sessions of the test before.
    UaTest::PeerProcess own;
    const std::string error = own.start_own();
    ASSERT_TRUE(error.empty()) << error;
    ZuvoTest::DelayingProxy proxy(std::stoi(own.port()), 2s);
    configure({{"A", own.url()}, {"B", proxy.url()}});
    tell_service_of_connects();
    report_sections({"A", "B"});

    const auto stateOf = [&](const char* name) { return set_->find_connection(name)->list_symbols_state(); };
    ASSERT_TRUE(ZuvoTest::eventually(
        [&] { return stateOf("A") == ListSymbolsState::Finished && !service_.is_pass_running(); }, 60s))
        << "A is " << static_cast<int>(stateOf("A"));
    ASSERT_FALSE(set_->find_connection("B")->is_connected()) << "B connected before A was described";
    const std::uint64_t describedBefore = service_.pass_counts().described;
    const std::vector<std::string> both{"A", "B"};
    std::vector<std::string> last;
    EXPECT_TRUE(ZuvoTest::eventually(
        [&] {
            last = listed();
            return last == both && stateOf("B") == ListSymbolsState::Finished && !service_.is_pass_running();
        },
        60s))
        << "the list holds " << last.size() << " namespaces";
    EXPECT_EQ(service_.pass_counts().described, describedBefore + 1) << "A was described again";
    EXPECT_EQ(stateOf("A"), ListSymbolsState::Finished);
    // The new list describes A's symbols with every definition they need.
    ZuvoSrv::CommandGroup group;
    ZuvoSrv::Command& command = group.add();
    command.set_mapping("ListSymbols");
    ASSERT_EQ(service_.answer_list_symbols(command), ZuvoOpcUa::ExtensionResult::Success);
    for (const char* symbol : {"Root::A::Level", "Root::B::Level"}) {
        ZuvoSrv::Value schema;
        std::string why;
        EXPECT_EQ(ZuvoOpcUa::build_symbol_schema(*command.read_value(), symbol, schema, &why),
                  ZuvoOpcUa::ExtensionResult::Success)
            << symbol << ": " << why;
    }
}

// The node attributes the generator keeps for a namespace are those its last pass read. Described
// from the server's summary of its sessions, a pass made while three other sessions were open
// holds their diagnostics; the pass after they closed holds them no more (kept from pass to
// pass, every reconnect's new session would add its own for the life of the process).
TEST_F(SymbolListConnectsTest, APassKeepsOnlyTheNodeAttributesItRead)
{
    UaTest::PeerProcess own; // a peer of its own: no other test's sessions come and go on it
    const std::string error = own.start_own();
    ASSERT_TRUE(error.empty()) << error;
    ZuvoSrv::Value start(ZuvoSrv::ValueType::Struct);
    start.insert("identifierType", ZuvoSrv::Value(0));
    start.insert("namespaceIndex", ZuvoSrv::Value(0));
    start.insert("integerIdentifier", ZuvoSrv::Value(3707)); // Server / ServerDiagnostics / SessionsDiagnosticsSummary
    ZuvoSrv::Value advanced = ZuvoTest::advanced_entry();
    advanced.insert("startPoint", std::move(start));
    configure({{"N0", own.url()}}, advanced);
    tell_service_of_connects();
    report_sections({"N0"});
    const auto described = [&](std::uint64_t after) {
        return ZuvoTest::eventually(
            [&] {
                const auto connection = set_->find_connection("N0");
                return service_.generation() > after && !service_.is_pass_running() && connection &&
                       connection->list_symbols_state() == ListSymbolsState::Finished;
            },
            60s);
    };
    ASSERT_TRUE(described(0));

    std::vector<std::shared_ptr<UaClientSdk::UaSession>> others;
    for (int i = 0; i < 3; ++i) {
        others.push_back(ZuvoTest::observer_session(own.url()));
        ASSERT_NE(others.back(), nullptr);
    }
    std::uint64_t generation = service_.generation();
    service_.start_pass();
    ASSERT_TRUE(described(generation));
    const std::size_t withOthers = service_.cached_attribute_nodes("N0");

    for (const auto& other : others) {
        UaClientSdk::ServiceSettings settings;
        (void)other->disconnect(settings, true);
    }
    others.clear();
    generation = service_.generation();
    service_.start_pass();
    ASSERT_TRUE(described(generation));
    EXPECT_LT(service_.cached_attribute_nodes("N0"), withOthers) << "the closed sessions' diagnostics are still held";
}

// A namespace that no pass has described (none is started): "GetSchema" of it waits for one. The
// service's stop ends that wait at once with the namespace's state, not at the end of the wait's
// bound (10 s).
TEST_F(SymbolListConnectsTest, TheStopEndsAGetSchemaWaitAtOnce)
{
    configure({{"N0", peer->url()}});
    set_->on_namespaces_changed(context_, "N0");
    set_->on_connection_settings_changed(context_, "Con1");
    set_->on_security_settings_changed(context_, "Sec1");
    set_->on_advanced_settings_changed(context_, "Adv1");
    ASSERT_NE(set_->find_connection("N0"), nullptr);

    ZuvoSrv::CommandGroup group;
    ZuvoSrv::Command& command = group.add();
    command.set_mapping("GetSchema");
    command.set_write_value(ZuvoSrv::Value("Root::N0::Level"));
    std::atomic<bool> answered{false};
    ZuvoOpcUa::ExtensionResult result = ZuvoOpcUa::ExtensionResult::Success;
    std::thread ask([&] {
        result = service_.answer_get_schema(command);
        answered = true;
    });
    std::this_thread::sleep_for(1s);
    const bool waited = !answered;
    const auto stopped = std::chrono::steady_clock::now();
    service_.stop();
    ask.join();
    const auto afterStop =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
    EXPECT_TRUE(waited) << "answered before any pass described the namespace";
    EXPECT_LT(afterStop, 5s) << afterStop.count() << " ms after the stop";
    EXPECT_EQ(result, ZuvoOpcUa::ExtensionResult::GetSchemaFailed);
    EXPECT_EQ(
        std::string(command.result_string()).rfind("LIST_SYMBOLS_INVALID_STATE: the symbol list of \"N0\" is ", 0), 0u)
        << command.result_string();
}

} // namespace symbol_list_connects_test
