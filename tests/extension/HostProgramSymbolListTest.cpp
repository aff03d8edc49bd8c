// The symbol list through the host program against a node-opcua peer of the test's own: a server
// that falls silent while a pass describes its namespace (its connection stalled in a loopback
// proxy, still open) holds up neither "GetSchema" nor "GetDefinitions" of another namespace: they
// answer from the last finished list while the pass is stuck.
#include "tests/extension/DelayingProxy.h"
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/hostprogram/RunningProcess.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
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

class HostProgramSymbolList : public HostProgramConfigFixture<kWait.count()> {
protected:
    void SetUp() override
    {
        if (!host_program_built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        make_work_folder("zuvo-host-symbols-");
    }

    // A on `silentUrl`, B on `url`, both described from the peer's SchemaTest folder; a pass's
    // calls wait up to 60 s (readTimeout), so a silent server ends them only by the session's
    // own loss. `extraConnection` adds an entry to the connection section.
    void save(const std::string& silentUrl, const std::string& url, const std::string& extraConnection = "") const
    {
        const auto ns = [](const char* name, const std::string& endpoint) {
            return "\"" + std::string(name) + "\": {\"endpoint\": \"" + endpoint +
                   R"(", "connection": "C", "security": "S", "advanced": "Adv"})";
        };
        std::ofstream(configFile_)
            << "{\"namespaces\": {" << ns("A", silentUrl) << ", " << ns("B", url) << "},\n"
            << R"("connectionSettings": {"C": {"connectionTimeout": "PT10S", "readTimeout": "PT60S"})"
            << extraConnection << "},\n"
            << R"("securitySettings": {"S": {"securityMode": 1, )"
            << R"("policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},)"
            << "\n"
            << R"("advancedSettings": {"Adv": {"startPoint": {"identifierType": 1, "namespaceIndex": 1, )"
            << R"("stringIdentifier": "SchemaTest"}}}})"
            << "\n";
    }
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

} // namespace host_program_symbol_list_test
