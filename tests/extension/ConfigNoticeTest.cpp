// The main object's configuration notices, connection set and diagnostics: routing of changes,
// removals and renames to the section handlers, the namespaces reported by "Diagnostics", the
// notices of the extension's own certificate write-back, and shutdown and destruction while
// workers run.
#include "extension/core/ZuvoOpcUa.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/connections/security/SecurityTestSupport.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace config_notice_test {

using namespace std::chrono_literals;
using ZuvoTest::eventually;
using ZuvoTest::namespace_entry;

class ConfigNoticeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(2000));
        host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
        host_.set("securitySettings::Sec1", ZuvoTest::security_entry());
    }

    ZuvoSrv::ResultPair changed(const char* path)
    {
        return extension_->handle_config_changed(ZuvoSrv::Context(), path);
    }

    void report_all()
    {
        for (const char* path :
             {"namespaces::A", "connectionSettings::Con1", "advancedSettings::Adv1", "securitySettings::Sec1"}) {
            ASSERT_TRUE(changed(path).ok()) << path;
        }
    }

    ZuvoSrv::Value diagnostics()
    {
        ZuvoSrv::CommandGroup group;
        group.add().set_mapping("Diagnostics");
        extension_->handle_request(ZuvoSrv::Context(), group);
        const ZuvoSrv::Value* all = group.begin_vector()->read_value()->find("diag_namespaces");
        return all != nullptr ? *all : ZuvoSrv::Value();
    }

    std::shared_ptr<ZuvoOpcUa::UaHmiNamespaceConnection> connection(const std::string& name)
    {
        return extension_->connection_set()->find_connection(name);
    }

    ZuvoTest::TreeConfigHost host_;
    std::unique_ptr<ZuvoOpcUa::ZuvoOpcUa> extension_ = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host_);
    const std::string refusing_ = ZuvoTest::closed_port_url();
};

TEST_F(ConfigNoticeTest, NoticesAreRoutedByPathToTheSectionHandlers)
{
    host_.set("namespaces::A", namespace_entry(refusing_));
    ASSERT_TRUE(extension_->init(ZuvoSrv::Context()).ok());
    ASSERT_NE(extension_->connection_set(), nullptr);
    EXPECT_TRUE(extension_->connection_set()->connection_names().empty()) << "init connects nothing";

    EXPECT_TRUE(changed("namespaces").ok());
    EXPECT_TRUE(changed("").ok());
    EXPECT_TRUE(changed(nullptr).ok());
    EXPECT_TRUE(extension_->connection_set()->connection_names().empty()) << "a single part calls no handler";

    EXPECT_TRUE(changed("namespacesExtra::A").ok()) << "sections are recognised by prefix";
    ASSERT_NE(connection("A"), nullptr);
    EXPECT_EQ(connection("A")->session(), nullptr) << "a section not loaded yet starts nothing";

    host_.set("connectionSettings::Con2", ZuvoTest::connection_entry(3000));
    EXPECT_TRUE(
        extension_->handle_config_renamed(ZuvoSrv::Context(), "connectionSettings::Con1::x", "connectionSettings::Con2")
            .ok());
    EXPECT_FALSE(extension_->connection_set()->is_loaded()) << "an old path of three parts does nothing";
    EXPECT_TRUE(
        extension_->handle_config_renamed(ZuvoSrv::Context(), "connectionSettings::Con1", "connectionSettings::Con2")
            .ok());
    EXPECT_NE(extension_->connection_set()->configuration().find_connection_settings("Con2"), nullptr);

    host_.remove("namespaces::A");
    EXPECT_TRUE(extension_->handle_config_removed(ZuvoSrv::Context(), "namespaces::A").ok());
    EXPECT_EQ(connection("A"), nullptr);
    EXPECT_EQ(extension_->handle_shutdown(ZuvoSrv::Context()), ZuvoSrv::HMI_E_SUCCESS);
}

TEST_F(ConfigNoticeTest, DiagnosticsReportsNotConnectedUntilTheAttemptHasFinished)
{
    ASSERT_TRUE(extension_->init(ZuvoSrv::Context()).ok());
    EXPECT_EQ(diagnostics(), ZuvoSrv::Value(ZuvoSrv::ValueType::Map)) << "no namespaces configured";
    extension_.reset();

    ZuvoTest::SilentListener silent;
    host_.set("namespaces::A", namespace_entry(silent.url()));
    host_.set("namespaces::B", ZuvoSrv::Value("not an entry"));
    host_.set("namespaces::C", namespace_entry(refusing_));
    extension_ = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host_);
    ASSERT_TRUE(extension_->init(ZuvoSrv::Context()).ok());
    report_all();

    ZuvoSrv::Value all = diagnostics();
    ASSERT_EQ(all.size(), 2u) << all.to_string();
    EXPECT_EQ(all["A"]["state"].as_string(), "BadServerNotConnected") << "never Good before the attempt ends";
    EXPECT_EQ(all["A"]["name"].as_string(), "A");
    // The notices have started a symbol-list pass, which may already have taken A up (Pending:
    // it is not connected, so the pass cannot describe it).
    const std::string listState = all["A"]["list_symbols_state"].as_string();
    EXPECT_TRUE(listState == "NotInit" || listState == "Pending") << listState;
    EXPECT_FALSE(all["A"]["available_ua_namespaces"].isset());
    EXPECT_TRUE(all["C"].isset()) << "the name after an unparsable entry is still reported";

    ASSERT_TRUE(
        eventually([&] { return extension_->connection_set()->configuration().connect_status("A").has_value(); }, 15s));
    all = diagnostics();
    const std::string state = all["A"]["state"].as_string();
    EXPECT_NE(state, "Good");
    EXPECT_NE(state, "BadServerNotConnected");
    EXPECT_EQ(state.rfind("Bad", 0), 0u) << state;
    EXPECT_FALSE(all["A"]["available_ua_namespaces"].isset());
}

TEST_F(ConfigNoticeTest, ConnectedNamespaceReportsTheServersNamespaces)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start();
    ASSERT_TRUE(error.empty()) << error;
    host_.set("namespaces::A", namespace_entry(peer.url()));
    ASSERT_TRUE(extension_->init(ZuvoSrv::Context()).ok());
    report_all();
    ASSERT_TRUE(eventually([&] { return diagnostics()["A"]["state"].as_string() == "Good"; }, 60s));
    connection("A")->set_list_symbols_state(ZuvoOpcUa::ListSymbolsState::Pending);
    const ZuvoSrv::Value all = diagnostics();
    EXPECT_EQ(all["A"]["list_symbols_state"].as_string(), "Pending");
    const ZuvoSrv::Value& uris = all["A"]["available_ua_namespaces"];
    ASSERT_GE(uris.size(), 2u) << all.to_string();
    EXPECT_EQ(uris[0].as_string(), "http://opcfoundation.org/UA/");
    EXPECT_EQ(extension_->handle_shutdown(ZuvoSrv::Context()), ZuvoSrv::HMI_E_SUCCESS);
    extension_.reset(); // releases the session while the peer still runs
}

// A namespace on a signed entry connects, and its first connect creates the client certificate
// and writes the pair into the entry. The host then delivers the notices of those two writes, as
// it does of every write: they are the extension's own, so neither the section nor the entry is
// read again, and no symbol-list pass starts.
TEST_F(ConfigNoticeTest, TheNoticesOfItsOwnCertificateWriteBackReloadNothingAndStartNoPass)
{
    ZuvoTest::ScopedWorkingDirectory cwd; // the entry's PKI store
    ASSERT_TRUE(cwd.ok());
    UaTest::PeerProcess peer;
    const std::string error = peer.start();
    ASSERT_TRUE(error.empty()) << error;
    host_.set("securitySettings::Sec1", ZuvoTest::secured_entry(2, ZuvoTest::kBasic256Sha256, true));
    host_.set("namespaces::A", namespace_entry(peer.url()));
    ASSERT_TRUE(extension_->init(ZuvoSrv::Context()).ok());
    report_all();
    const std::string keyPath = "securitySettings::Sec1::clientPrivatekey";
    const std::string certificatePath = "securitySettings::Sec1::clientCertificate";
    ASSERT_TRUE(eventually(
        [&] {
            const ZuvoSrv::Value all = diagnostics();
            return all["A"]["state"].as_string() == "Good" &&
                   all["A"]["list_symbols_state"].as_string() == "Finished" &&
                   host_.read_config(ZuvoSrv::Context(), certificatePath.c_str()).type() == ZuvoSrv::ValueType::String;
        },
        60s))
        << diagnostics().to_string();
    const auto workers = extension_->connection_set()->worker_group();
    ASSERT_TRUE(workers->wait_idle(30s));
    const auto session = connection("A")->session();
    const std::uint64_t listsBefore = extension_->symbol_list_generation();
    // Reads of the section or of an entry in it, each a reload; a notice may read the member it
    // names to see whether it is its own write.
    const auto reloads = [&] {
        const std::vector<std::string> paths = host_.reads();
        return std::count_if(paths.begin(), paths.end(), [](const std::string& path) {
            return path == "securitySettings" ||
                   (path.starts_with("securitySettings::") && path.find("::", 18) == std::string::npos);
        });
    };
    const auto reloadsBefore = reloads();

    EXPECT_TRUE(changed(keyPath.c_str()).ok());
    EXPECT_TRUE(changed(certificatePath.c_str()).ok());
    EXPECT_TRUE(workers->wait_idle(30s)); // a pass, had one started, has run
    EXPECT_EQ(reloads() - reloadsBefore, 0) << "the section or its entry read again";
    EXPECT_EQ(extension_->symbol_list_generation(), listsBefore) << "a symbol-list pass ran";
    EXPECT_EQ(connection("A")->session(), session);
    EXPECT_TRUE(connection("A")->is_connected());
    EXPECT_EQ(extension_->handle_shutdown(ZuvoSrv::Context()), ZuvoSrv::HMI_E_SUCCESS);
    extension_.reset(); // releases the session while the peer still runs
}

TEST_F(ConfigNoticeTest, ShutdownRightAfterInitAndDestructionRightAfterShutdown)
{
    ZuvoTest::SilentListener silent;
    host_.set("namespaces::A", namespace_entry(silent.url()));
    for (int round = 0; round < 3; ++round) {
        extension_ = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host_);
        ASSERT_TRUE(extension_->init(ZuvoSrv::Context()).ok());
        if (round > 0) {
            report_all(); // connects run while shutdown comes
        }
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(extension_->handle_shutdown(ZuvoSrv::Context()), ZuvoSrv::HMI_E_SUCCESS);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, ZuvoOpcUa::ZuvoOpcUa::kWorkerWaitLimit);
        EXPECT_EQ(extension_->connection_set()->worker_group()->running(), 0u);
        EXPECT_TRUE(changed("namespaces::A").ok()) << "a notice after shutdown starts no worker";
        EXPECT_EQ(extension_->connection_set()->worker_group()->running(), 0u);
        extension_.reset();
    }
    // Destruction without a shutdown notice waits for the workers as well.
    extension_ = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host_);
    ASSERT_TRUE(extension_->init(ZuvoSrv::Context()).ok());
    report_all();
    extension_.reset();
}

} // namespace config_notice_test
