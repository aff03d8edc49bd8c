// The symbol list through the host program against a node-opcua peer of the test's own: a server
// that falls silent while a pass describes its namespace (its connection stalled in a loopback
// proxy, still open) holds up neither "GetSchema" nor "GetDefinitions" of another namespace: they
// answer from the last finished list while the pass is stuck. "GetSchema" of the namespace being
// described waits for the pass and answers as soon as it ends; a namespace removed while a pass
// describes it leaves no failure in the log and nothing in the list.
#include "tests/extension/DelayingProxy.h"
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/hostprogram/RunningProcess.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace host_program_symbol_list_test {

using namespace std::chrono_literals;
using namespace host_program_config_fixture;

// A safety net only: every outcome below comes within seconds when the behaviour is right.
constexpr std::chrono::seconds kWait{60};

constexpr const char* kListSymbols = R"({"mapping": "ListSymbols"})";
constexpr const char* kBusy = R"("extensionResult":65541)";
// Both namespaces below "Root" in a "ListSymbols" answer.
constexpr const char* kListedA = R"("A":{"allOf")";
constexpr const char* kListedB = R"("B":{"allOf")";

// Polls `condition` every 50 ms until it holds or the safety wait ends.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A Read request that reads the DataType attribute of nodes, as a pass does for the variables it
// describes (the connection's and the commands' reads read values): the request's encoding
// (ns=0;i=631) opens the body of its message, after the 24 bytes of the chunk's headers, and a
// node's DataType (14) is asked for without index range or encoding.
bool is_data_type_read(std::string_view piece)
{
    constexpr std::string_view kReadRequest("\x01\x00\x77\x02", 4);
    constexpr std::string_view kDataType("\x0e\x00\x00\x00\xff\xff\xff\xff\x00\x00\xff\xff\xff\xff", 14);
    return piece.starts_with("MSG") && piece.size() > 28 && piece.substr(24, 4) == kReadRequest &&
           piece.find(kDataType) != std::string_view::npos;
}

// A Browse request (ns=0;i=527) of what the test types' ColorEnum (numeric identifier 3001 in its
// namespace) holds, forward along hierarchical references (i=33), as a pass does to find the
// names of an enumeration it describes.
bool is_enumeration_browse(std::string_view piece)
{
    constexpr std::string_view kBrowseRequest("\x01\x00\x0f\x02", 4);
    constexpr std::string_view kColorEnumForward("\xb9\x0b\x00\x00\x00\x00\x00\x21", 8);
    return piece.starts_with("MSG") && piece.size() > 28 && piece.substr(24, 4) == kBrowseRequest &&
           piece.find(kColorEnumForward) != std::string_view::npos;
}

// The request of a read of the server's namespace array (ns=0;i=2255, Value), which a connection
// sends once its session has connected.
bool is_namespace_array_read(std::string_view piece)
{
    return piece.find(std::string_view("\x01\x00\xcf\x08\x0d\x00\x00\x00", 8)) != std::string_view::npos;
}

class HostProgramSymbolList : public HostProgramConfigFixture<kWait.count()> {
protected:
    void SetUp() override
    {
        if (!host_program_built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        make_work_folder("zuvo-host-symbols-");
    }

    // A on `silentUrl` (left out when empty), B on `url`, both described from the peer's
    // SchemaTest folder; a pass's calls wait up to 60 s (readTimeout), so a silent server ends
    // them only by the session's own loss. `extraConnection` adds an entry to the connection
    // section.
    void save(const std::string& silentUrl, const std::string& url, const std::string& extraConnection = "") const
    {
        const auto ns = [](const char* name, const std::string& endpoint) {
            return "\"" + std::string(name) + "\": {\"endpoint\": \"" + endpoint +
                   R"(", "connection": "C", "security": "S", "advanced": "Adv"})";
        };
        std::ofstream(configFile_)
            << "{\"namespaces\": {" << (silentUrl.empty() ? std::string() : ns("A", silentUrl) + ", ") << ns("B", url)
            << "},\n"
            << R"("connectionSettings": {"C": {"connectionTimeout": "PT10S", "readTimeout": "PT60S"})"
            << extraConnection << "},\n"
            << R"("securitySettings": {"S": {"securityMode": 1, )"
            << R"("policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},)"
            << "\n"
            << R"("advancedSettings": {"Adv": {"startPoint": {"identifierType": 1, "namespaceIndex": 1, )"
            << R"("stringIdentifier": "SchemaTest"}}}})"
            << "\n";
    }
    // The host program started on A (through `proxy`) and B, once "ListSymbols" holds both.
    void start_listed(const ZuvoTest::DelayingProxy& proxy, const UaTest::PeerProcess& peer,
                      std::unique_ptr<RunningProcess>& host) const
    {
        save(proxy.url(), peer.url());
        host = start_host();
        ASSERT_TRUE(host->started());
        std::string listed;
        ASSERT_TRUE(eventually([&] {
            listed = answer_of(*host, kListSymbols);
            return listed.find(kListedA) != std::string::npos && listed.find(kListedB) != std::string::npos;
        })) << listed.substr(0, 2000)
            << host->err();
    }
    // A pass, started by a save that adds an entry no namespace uses (it reconnects nothing), held
    // up mid-way through A: A's server falls silent at the first request of the pass that `at`
    // picks.
    void hold_a_pass_within_a(ZuvoTest::DelayingProxy& proxy, const UaTest::PeerProcess& peer, RunningProcess& host,
                              bool (*at)(std::string_view)) const
    {
        proxy.stall_at(at);
        const std::size_t before = host.err().size();
        save(proxy.url(), peer.url(), kUnusedConnection);
        ASSERT_TRUE(host.wait_for_err("configuration file: added connectionSettings::Unused", kWait, before))
            << host.err();
        ASSERT_TRUE(eventually([&] { return proxy.stalled(); })) << "the pass did not reach A" << host.err();
    }
    static std::string schema_of(RunningProcess& host, const std::string& symbol)
    {
        return answer_of(host, R"({"mapping": "GetSchema", "writeValue": ")" + symbol + "\"}");
    }

    static constexpr const char* kUnusedConnection = R"(, "Unused": {"connectionTimeout": "PT5S"})";
    static constexpr const char* kSchemaOfA = R"("readValue":{"$ref":"#/definitions/UA.Name.A.Double")";
    static constexpr const char* kSchemaOfB = R"("readValue":{"$ref":"#/definitions/UA.Name.B.Double")";
};

// The pass that the save starts describes A through the stalled proxy and cannot end while the
// stall holds its call and the connection stays open (only the session's loss, seconds later,
// closes it). "GetSchema" of B must answer while that connection is still open, that is, before
// the stuck pass could have finished; the pass then finishes once the server answers again.
TEST_F(HostProgramSymbolList, ASilentServerDuringAPassHoldsUpNoOtherNamespacesSchema)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own({});
    ASSERT_TRUE(error.empty()) << error;
    ZuvoTest::DelayingProxy proxy(std::stoi(peer.port()), 0ms);
    save(proxy.url(), peer.url());
    auto host = start_host();
    ASSERT_TRUE(host->started());

    const auto listSymbols = [&] { return answer_of(*host, kListSymbols); };
    const auto schemaOfB = [&] {
        return answer_of(*host, R"({"mapping": "GetSchema", "writeValue": "Root::B::Level"})");
    };
    std::string listed;
    ASSERT_TRUE(eventually([&] {
        listed = listSymbols();
        return listed.find(kListedA) != std::string::npos && listed.find(kListedB) != std::string::npos;
    })) << listed.substr(0, 2000)
        << host->err();
    const std::string schema = R"("readValue":{"$ref":"#/definitions/UA.Name.B.Double")";
    ASSERT_NE(schemaOfB().find(schema), std::string::npos) << host->err();

    // A's server falls silent; an entry that no namespace uses is added, which starts a pass and
    // reconnects nothing.
    proxy.stall(true);
    const std::size_t before = host->err().size();
    save(proxy.url(), peer.url(), R"(, "Unused": {"connectionTimeout": "PT5S"})");
    ASSERT_TRUE(host->wait_for_err("configuration file: added connectionSettings::Unused", kWait, before))
        << host->err();
    // The pass runs and its call to A waits in the stall.
    ASSERT_TRUE(eventually([&] { return listSymbols().find(kBusy) != std::string::npos; })) << host->err();
    ASSERT_TRUE(eventually([&] { return proxy.bytes_held_from_clients() > 0; }));
    ASSERT_FALSE(proxy.a_client_has_closed()) << "the session was lost before the pass met the stall";

    const std::string duringPass = schemaOfB();
    const bool passStillStuck = !proxy.a_client_has_closed();
    EXPECT_NE(duringPass.find(schema), std::string::npos) << duringPass << host->err();
    EXPECT_TRUE(passStillStuck) << "GetSchema of B answered only after the pass on A's silent server had ended";
    const std::string definitions = answer_of(*host, R"({"mapping": "GetDefinitions"})");
    EXPECT_NE(definitions.find(R"("UA.Name.B.Double":)"), std::string::npos) << definitions.substr(0, 2000);
    EXPECT_TRUE(!proxy.a_client_has_closed()) << "GetDefinitions waited for the stuck pass";
    // The list is not finished while the pass is stuck.
    EXPECT_NE(listSymbols().find(kBusy), std::string::npos);

    // A's server answers again: the pass finishes, and the list holds both namespaces.
    proxy.stall(false);
    EXPECT_TRUE(eventually([&] {
        listed = listSymbols();
        return listed.find(kListedA) != std::string::npos && listed.find(kListedB) != std::string::npos;
    })) << listed.substr(0, 2000)
        << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
}

// A pass is held up mid-way through A, so A's list-symbols state is Pending, and "GetSchema" of A
// waits for it. A's server answers again a second later; the pass ends, and the wait, woken by
// it, answers with A's schema within seconds, well before the 10 s its wait is bounded by (a wait
// that nothing wakes answers about 9 s after the release).
TEST_F(HostProgramSymbolList, GetSchemaOfANamespaceBeingDescribedAnswersAsSoonAsThePassEnds)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own({});
    ASSERT_TRUE(error.empty()) << error;
    ZuvoTest::DelayingProxy proxy(std::stoi(peer.port()), 0ms);
    std::unique_ptr<RunningProcess> host;
    ASSERT_NO_FATAL_FAILURE(start_listed(proxy, peer, host));
    ASSERT_NE(schema_of(*host, "Root::A::Level").find(kSchemaOfA), std::string::npos) << host->err();

    ASSERT_NO_FATAL_FAILURE(hold_a_pass_within_a(proxy, peer, *host, is_data_type_read));
    std::chrono::steady_clock::time_point released;
    std::thread release([&] {
        std::this_thread::sleep_for(1s);
        released = std::chrono::steady_clock::now();
        proxy.stall(false);
    });
    const std::string answer = schema_of(*host, "Root::A::Level");
    const auto answered = std::chrono::steady_clock::now();
    release.join();
    EXPECT_NE(answer.find(kSchemaOfA), std::string::npos) << answer << host->err();
    EXPECT_GT(answered, released) << "answered while the pass was still describing A";
    const auto afterRelease = std::chrono::duration_cast<std::chrono::milliseconds>(answered - released);
    EXPECT_LT(afterRelease, 5s) << afterRelease.count() << " ms after the pass could go on";
    EXPECT_EQ(host->finish(kWait), 0);
}

// A's schema is answered as soon as A is described, while the pass that described it waits on
// B's silent server: A's description is not held back until the whole pass ends. The first pass
// that describes A is held at A's first read of a variable's DataType until B, whose connect a
// proxy holds for 3 s, has connected (its connection reads the server's namespace array); the
// pass then describes A and goes on to B, whose server falls silent at the first such read of B.
// No list that describes A has been finished then. The pass's calls to B wait 60 s, and only the
// session's loss, seconds later, would end them: the answer must come while B's connection is
// still open. "Diagnostics" shows A Finished and B Pending meanwhile.
TEST_F(HostProgramSymbolList, ANamespaceShownFinishedAnswersGetSchemaWhileThePassWaitsOnAnotherServer)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own({});
    ASSERT_TRUE(error.empty()) << error;
    std::atomic<bool> bConnected{false};
    ZuvoTest::DelayingProxy proxyOfA(std::stoi(peer.port()), 0ms);
    ZuvoTest::DelayingProxy proxyOfB(std::stoi(peer.port()), 3s);
    proxyOfA.stall_at(is_data_type_read);
    proxyOfB.stall_at([&bConnected](std::string_view piece) {
        bConnected = bConnected || is_namespace_array_read(piece);
        return is_data_type_read(piece);
    });
    save(proxyOfA.url(), proxyOfB.url());
    auto host = start_host();
    ASSERT_TRUE(host->started());
    ASSERT_TRUE(eventually([&] { return proxyOfA.stalled(); })) << "no pass reached A" << host->err();
    ASSERT_TRUE(eventually([&] { return bConnected.load(); })) << "B did not connect" << host->err();
    proxyOfA.stall(false);
    ASSERT_TRUE(eventually([&] { return proxyOfB.stalled(); })) << "the pass did not go on to B" << host->err();

    const std::string schema = schema_of(*host, "Root::A::Level");
    const bool passStillOnB = !proxyOfB.a_client_has_closed();
    EXPECT_NE(schema.find(kSchemaOfA), std::string::npos) << schema;
    EXPECT_TRUE(passStillOnB) << "GetSchema of A answered only once the pass had given up on B";
    const std::string states = answer_of(*host, R"({"mapping": "Diagnostics"})");
    EXPECT_NE(states.find(R"("name":"A","list_symbols_state":"Finished")"), std::string::npos) << states;
    EXPECT_NE(states.find(R"("name":"B","list_symbols_state":"Pending")"), std::string::npos) << states;

    proxyOfB.stall(false);
    EXPECT_EQ(host->finish(kWait), 0);
}

// A is removed from the file while a pass is held up mid-way through A, at its browse of an
// enumeration's names (a browse whose failure on a live session is logged as a type that cannot
// be solved, MSG_UA_SOLVE_TYPE_FAILED with the variable's name). A's session is shut down under
// the pass, whose calls then fail for that reason alone: nothing of A is logged as a type that
// cannot be solved, the list that follows holds B and not A, "GetSchema" of A says that no such
// namespace is configured, and B answers.
TEST_F(HostProgramSymbolList, ANamespaceRemovedDuringItsPassLogsNoFailureAndLeavesTheList)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own({});
    ASSERT_TRUE(error.empty()) << error;
    ZuvoTest::DelayingProxy proxy(std::stoi(peer.port()), 0ms);
    std::unique_ptr<RunningProcess> host;
    ASSERT_NO_FATAL_FAILURE(start_listed(proxy, peer, host));
    ASSERT_NO_FATAL_FAILURE(hold_a_pass_within_a(proxy, peer, *host, is_enumeration_browse));

    const std::size_t before = host->err().size();
    save("", peer.url(), kUnusedConnection);
    ASSERT_TRUE(host->wait_for_err("configuration file: removed namespaces::A", kWait, before)) << host->err();
    EXPECT_TRUE(eventually([&] { return proxy.a_client_has_closed(); })) << "A's session was not shut down";
    proxy.stall(false);

    std::string listed;
    EXPECT_TRUE(eventually([&] {
        listed = answer_of(*host, kListSymbols);
        return listed.find(kListedB) != std::string::npos && listed.find(kListedA) == std::string::npos;
    })) << listed.substr(0, 2000)
        << host->err();
    const std::string schemaOfA = schema_of(*host, "Root::A::Level");
    EXPECT_NE(schemaOfA.find(R"(LIST_SYMBOLS_INVALID_STATE: no namespace \"A\" is configured)"), std::string::npos)
        << schemaOfA;
    EXPECT_NE(schema_of(*host, "Root::B::Level").find(kSchemaOfB), std::string::npos) << host->err();
    const std::string levelOfB = read_path(*host, "B", "Level");
    EXPECT_NE(levelOfB.find(R"("readValue":1.5)"), std::string::npos) << levelOfB;
    EXPECT_EQ(host->finish(kWait), 0);
    EXPECT_EQ(host->err().find("MSG_UA_SOLVE_TYPE_FAILED"), std::string::npos) << host->err();
}

} // namespace host_program_symbol_list_test
