// Another server taking over a namespace's endpoint (same address, other application URI):
// through the main object against two node-opcua peers started in turn on one port. Paths
// resolved on the first server and the symbol list describing it must not outlive it.
#include "extension/core/ZuvoOpcUa.h"
#include "jsonschema/codec/JsonText.h"
#include "tests/connections/PeerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace server_takeover_test {

using ZuvoOpcUa::ListSymbolsState;
using ZuvoSrv::Value;

class ServerTakeoverTest : public ::testing::Test {
protected:
    void configure(const std::string& url)
    {
        Value advanced = ZuvoTest::advanced_entry();
        Value start(ZuvoSrv::ValueType::Struct);
        start.insert("identifierType", Value(1));
        start.insert("namespaceIndex", Value(1));
        start.insert("stringIdentifier", Value("Demo.Interop"));
        advanced.insert("startPoint", std::move(start));
        host_.set("namespaces::A", ZuvoTest::namespace_entry(url));
        host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(2000));
        host_.set("advancedSettings::Adv1", advanced);
        host_.set("securitySettings::Sec1", ZuvoTest::security_entry());
        ASSERT_TRUE(extension_->init(ZuvoSrv::Context()).ok());
        for (const char* path :
             {"namespaces::A", "connectionSettings::Con1", "advancedSettings::Adv1", "securitySettings::Sec1"}) {
            ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context(), path).ok()) << path;
        }
    }

    // The read value of one command (null when it failed).
    Value read(const char* mapping, const char* path = nullptr)
    {
        ZuvoSrv::CommandGroup group;
        ZuvoSrv::Command& command = group.add();
        command.set_mapping(mapping);
        if (path != nullptr) {
            command.set_path(path);
        }
        extension_->handle_request(ZuvoSrv::Context(), group);
        const ZuvoSrv::Command& done = *group.begin_vector();
        return done.extension_result() == 0 ? *done.read_value() : Value();
    }

    std::string symbols() { return ZuvoSrv::to_json_text(read("ListSymbols")); }

    void TearDown() override
    {
        extension_->handle_shutdown(ZuvoSrv::Context());
        extension_.reset();
    }

    ZuvoTest::TreeConfigHost host_;
    std::unique_ptr<ZuvoOpcUa::ZuvoOpcUa> extension_ = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host_);
};

TEST_F(ServerTakeoverTest, PathsAndSymbolsFollowTheServerNowOnTheEndpoint)
{
    UaTest::PeerProcess first;
    ASSERT_EQ(first.start_restartable({"--identity", "first"}), "");
    configure(first.url());
    ASSERT_TRUE(ZuvoTest::eventually(
        [&] {
            const auto connection = extension_->connection_set()->find_connection("A");
            // Its pass over, which publishes the whole list a little after A shows Finished.
            return connection && connection->list_symbols_state() == ListSymbolsState::Finished &&
                   !extension_->is_symbol_pass_running();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(read("Root::A", "Identity"), Value("first"));
    EXPECT_NE(symbols().find("Served_first"), std::string::npos);

    const std::string port = first.url().substr(first.url().rfind(':') + 1);
    first.stop();
    UaTest::PeerProcess second;
    ASSERT_EQ(second.start({"--port", port, "--identity", "second"}), "");
    // The Identity variable has another NodeId on the second server; its sibling another name.
    EXPECT_TRUE(
        ZuvoTest::eventually([&] { return read("Root::A", "Identity") == Value("second"); }, std::chrono::seconds(60)))
        << "the path resolved on the first server is resolved again";
    EXPECT_TRUE(ZuvoTest::eventually(
        [&] {
            const std::string list = symbols();
            return list.find("Served_second") != std::string::npos && list.find("Served_first") == std::string::npos;
        },
        std::chrono::seconds(60)))
        << symbols();
}

} // namespace server_takeover_test
