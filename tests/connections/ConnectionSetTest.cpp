// The connection set and its section handlers without a server: which connections exist, which
// records they hold, when connects start, and when a connect status is recorded.
#include "connections/set/MultiConnectionHelper.h"
#include "tests/connections/ConnectionTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <stop_token>

namespace ZuvoOpcUa {
namespace connection_set_test {

using namespace std::chrono_literals;
using ZuvoTest::connection_entry;
using ZuvoTest::eventually;
using ZuvoTest::namespace_entry;
using ZuvoTest::security_entry;

class ConnectionSetTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Every worker ends (connects to refusing ports fail fast) before the host goes away.
        EXPECT_TRUE(workers_->close_and_wait(20s));
    }

    std::shared_ptr<MultiConnectionHelper> make_set()
    {
        return std::make_shared<MultiConnectionHelper>(context_, &host_, workers_);
    }

    // The entries "Con1" (1 s time-out), "Adv1" and "Sec1" that the namespaces name.
    void set_settings_entries()
    {
        host_.set("connectionSettings::Con1", connection_entry(1000));
        host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
        host_.set("securitySettings::Sec1", security_entry());
    }

    // Reports the four sections as changes, namespaces first, as the host does at start-up.
    void report_all(MultiConnectionHelper& set, const std::string& ns = "A")
    {
        set.on_namespaces_changed(context_, ns);
        set.on_connection_settings_changed(context_, "Con1");
        set.on_advanced_settings_changed(context_, "Adv1");
        set.on_security_settings_changed(context_, "Sec1");
    }

    ZuvoTest::TreeConfigHost host_;
    ZuvoSrv::Context context_;
    std::shared_ptr<WorkerGroup> workers_ = std::make_shared<WorkerGroup>();
    const std::string refusing_ = ZuvoTest::closed_port_url();
};

TEST_F(ConnectionSetTest, ConstructionWithoutNamespacesLoadsNothingAndStartsNothing)
{
    host_.set("connectionSettings::Con1", connection_entry(1000));
    auto set = make_set();
    EXPECT_EQ(set->configuration().find_connection_settings("Con1"), nullptr) << "loads stop at the first failure";
    EXPECT_FALSE(set->is_loaded());
    set->start_connect_all(context_, true);
    set->start_connect_all(context_, false);
    EXPECT_EQ(workers_->running(), 0u);
    EXPECT_TRUE(set->connection_names().empty());
}

TEST_F(ConnectionSetTest, NothingConnectsBeforeEverySectionIsHandled)
{
    host_.set("namespaces::A", namespace_entry(refusing_));
    set_settings_entries();
    auto set = make_set();
    set->on_namespaces_changed(context_, "A");
    set->on_connection_settings_changed(context_, "Con1");
    set->on_advanced_settings_changed(context_, "Adv1");
    ASSERT_TRUE(workers_->wait_idle(5s));
    const auto a = set->find_connection("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->session(), nullptr) << "no connect before the last section";
    EXPECT_EQ(a->last_connect_status(), UaHmiNamespaceConnection::kNotYetConnected);

    set->on_security_settings_changed(context_, "Sec1");
    EXPECT_TRUE(set->is_loaded());
    ASSERT_TRUE(workers_->wait_idle(15s));
    const auto connected = set->find_connection("A");
    ASSERT_NE(connected, nullptr);
    EXPECT_NE(connected->session(), nullptr);
    const auto status = set->configuration().connect_status("A");
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(ua_is_bad(*status)) << std::hex << *status;
}

// No notice comes for a section without entries: it counts as handled, so the namespaces come up
// once the other sections are, and answer the entry they lack.
TEST_F(ConnectionSetTest, ASectionWithoutEntriesCountsAsHandled)
{
    host_.set("namespaces::A", namespace_entry(refusing_)); // names "Adv1", which does not exist
    host_.set("connectionSettings::Con1", connection_entry(1000));
    host_.set("securitySettings::Sec1", security_entry());
    auto set = make_set();
    set->on_namespaces_changed(context_, "A");
    set->on_connection_settings_changed(context_, "Con1");
    EXPECT_FALSE(set->is_loaded()) << "the security entry is still to be reported";
    set->on_security_settings_changed(context_, "Sec1");
    EXPECT_TRUE(set->is_loaded());
    ASSERT_TRUE(workers_->wait_idle(15s));
    const auto status = set->configuration().connect_status("A");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, OpcUa_BadConfigurationError);
}

TEST_F(ConnectionSetTest, HandlersVisitEveryConnectionAndGiveTheEntryItsNamespaceNames)
{
    host_.set("namespaces::A", namespace_entry(refusing_, "Con1", "Missing", "Adv1"));
    host_.set("namespaces::B", namespace_entry(refusing_, "Con1", "Sec1", "Adv2"));
    host_.set("namespaces::C", namespace_entry(refusing_, "Con1", "Sec1", "Adv1"));
    host_.set("connectionSettings::Con1", connection_entry(1000));
    host_.set("advancedSettings::Adv2", ZuvoTest::advanced_entry("22"));
    auto set = make_set();
    set->on_namespaces_changed(context_, "A");
    ASSERT_EQ(set->connection_names(), (std::vector<std::string>{"A", "B", "C"}));

    host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry("11"));
    set->on_advanced_settings_changed(context_, "Adv1");
    EXPECT_EQ(set->find_connection("A")->advanced_settings()->name, "Adv1");
    EXPECT_EQ(set->find_connection("B")->advanced_settings()->name, "Adv2") << "B names another entry";
    EXPECT_EQ(set->find_connection("C")->advanced_settings()->name, "Adv1") << "the visit goes past A";

    // A comes first and lacks security settings under a name that has no record.
    host_.set("securitySettings::Sec1", security_entry());
    set->on_security_settings_changed(context_, "Sec1");
    EXPECT_EQ(set->find_connection("A")->security_settings(), nullptr);
    EXPECT_EQ(set->find_connection("B")->security_settings()->name, "Sec1");
    EXPECT_EQ(set->find_connection("C")->security_settings()->name, "Sec1");
    set->on_security_settings_changed(context_, "Missing");
    EXPECT_EQ(set->find_connection("A")->security_settings(), nullptr);

    ASSERT_TRUE(workers_->wait_idle(5s));
    for (const std::string& name : set->connection_names()) {
        EXPECT_EQ(set->find_connection(name)->session(), nullptr) << name << ": not all sections handled yet";
    }
}

TEST_F(ConnectionSetTest, FirstConnectionNoticeConnectsConnectionsWithoutSettingsAtOnce)
{
    host_.set("namespaces::A", namespace_entry(refusing_, "Con9"));
    host_.set("securitySettings::Sec1", security_entry());
    host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry()); // its notice does not come here
    auto set = make_set();
    set->on_namespaces_changed(context_, "A");
    set->on_security_settings_changed(context_, "Sec1");
    ASSERT_EQ(set->find_connection("A")->connection_settings(), nullptr);

    host_.set("connectionSettings::Con9", connection_entry(3000));
    set->on_connection_settings_changed(context_, "Con9");
    EXPECT_FALSE(set->is_loaded());
    EXPECT_EQ(set->find_connection("A")->connection_settings()->connectionTimeout, 3000);
    ASSERT_TRUE(workers_->wait_idle(10s));
    const auto a = set->find_connection("A");
    // Connected at once: the attempt finds the advanced entry missing (its section was never
    // loaded), and an incomplete configuration holds no session.
    EXPECT_EQ(a->last_connect_status(), OpcUa_BadConfigurationError);
    EXPECT_EQ(a->session(), nullptr);
    EXPECT_EQ(set->configuration().connect_status("A"), std::optional<std::uint32_t>(OpcUa_BadConfigurationError))
        << "recorded when the attempt ended";
}

TEST_F(ConnectionSetTest, RemovedNamespaceLosesItsConnection)
{
    host_.set("namespaces::A", namespace_entry(refusing_));
    host_.set("namespaces::B", namespace_entry(refusing_));
    // Entries whose notices do not come here: nothing connects.
    set_settings_entries();
    auto set = make_set();
    set->on_namespaces_changed(context_, "A");
    ASSERT_NE(set->find_connection("A"), nullptr);
    const std::weak_ptr<UaHmiNamespaceConnection> held = set->find_connection("A");

    host_.remove("namespaces::A");
    set->on_namespaces_changed(context_, "A");
    EXPECT_EQ(set->find_connection("A"), nullptr);
    EXPECT_NE(set->find_connection("B"), nullptr);
    ASSERT_TRUE(workers_->wait_idle(10s)); // its session is closed on a worker
    EXPECT_TRUE(held.expired()) << "released with its session";
    EXPECT_EQ(set->configuration().find_namespace("A"), nullptr);

    // Adding it back creates a new connection; adding an existing name keeps the one in place.
    host_.set("namespaces::A", namespace_entry(refusing_));
    set->on_namespaces_changed(context_, "A");
    const auto again = set->find_connection("A");
    ASSERT_NE(again, nullptr);
    set->add_namespace_connection(context_, "A");
    EXPECT_EQ(set->find_connection("A"), again);
}

TEST_F(ConnectionSetTest, RemovingAConnectionByNameKeepsItsNamespaceRecord)
{
    host_.set("namespaces::A", namespace_entry(refusing_));
    host_.set("namespaces::B", namespace_entry(refusing_));
    set_settings_entries();
    auto set = make_set();
    set->on_namespaces_changed(context_, "A");
    ASSERT_NE(set->find_connection("A"), nullptr);
    const std::weak_ptr<UaHmiNamespaceConnection> held = set->find_connection("A");

    set->remove_namespace_connection("");
    set->remove_namespace_connection("Z");
    EXPECT_EQ(set->connection_names().size(), 2u) << "an empty or unknown name changes nothing";

    set->remove_namespace_connection("A");
    EXPECT_EQ(set->find_connection("A"), nullptr);
    EXPECT_NE(set->find_connection("B"), nullptr);
    ASSERT_TRUE(workers_->wait_idle(10s)); // its session is closed on a worker
    EXPECT_TRUE(held.expired()) << "released with its session";
    EXPECT_NE(set->configuration().find_namespace("A"), nullptr) << "only the connection goes";
}

// Connect-all keeps a connection that has the records of now, and replaces one whose records
// changed by a new one that carries its list state (the old one is retired).
TEST_F(ConnectionSetTest, ConnectAllReplacesChangedConnectionsAndKeepsTheirListState)
{
    host_.set("namespaces::A", namespace_entry(refusing_));
    host_.set("namespaces::B", ZuvoSrv::Value("not an entry"));
    host_.set("namespaces::C", namespace_entry(refusing_, "NoSuchEntry"));
    // Entries whose notices do not come here: the sections are not handled yet.
    set_settings_entries();
    auto set = make_set();
    set->on_namespaces_changed(context_, "A");
    const auto oldA = set->find_connection("A");
    const auto oldC = set->find_connection("C");
    oldA->set_list_symbols_state(ListSymbolsState::Finished);
    host_.set("namespaces::A", namespace_entry(refusing_, "Con1", "Sec1", "Adv2"));
    host_.set("advancedSettings::Adv2", ZuvoTest::advanced_entry("__"));
    set->configuration().load_namespaces(context_);
    set->configuration().load_advanced_settings(context_);

    set->connect_all(context_, false);
    const auto newA = set->find_connection("A");
    ASSERT_NE(newA, nullptr);
    EXPECT_NE(newA, oldA);
    EXPECT_TRUE(oldA->is_retired());
    EXPECT_EQ(newA->advanced_settings()->doublePointReplacement, "__");
    EXPECT_EQ(newA->list_symbols_state(), ListSymbolsState::Finished);
    EXPECT_EQ(newA->session(), nullptr) << "connectNow false connects nothing";
    EXPECT_EQ(set->find_connection("C"), oldC) << "the name after the gap counts; unchanged, it is kept";
    EXPECT_EQ(set->find_connection("C")->connection_settings(), nullptr);
}

TEST_F(ConnectionSetTest, StatusIsRecordedWhenTheAttemptHasFinished)
{
    // A server that never answers and a time-out far beyond the test: the attempt ends only
    // when the test takes the server away.
    ZuvoTest::SilentListener silent;
    host_.set("namespaces::A", namespace_entry(silent.url()));
    host_.set("connectionSettings::Con1", connection_entry(600'000));
    host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    host_.set("securitySettings::Sec1", security_entry());
    auto set = make_set();
    report_all(*set);

    ASSERT_TRUE(eventually([&] {
        const auto connection = set->find_connection("A");
        return connection && connection->has_pending_connect();
    }));
    std::this_thread::sleep_for(200ms); // time for a recorder that would not wait to record (it cannot flake)
    EXPECT_FALSE(set->configuration().connect_status("A").has_value()) << "not Good while the attempt runs";
    silent.close();
    ASSERT_TRUE(eventually([&] { return set->configuration().connect_status("A").has_value(); }, 15s));
    const std::uint32_t status = *set->configuration().connect_status("A");
    EXPECT_TRUE(ua_is_bad(status)) << std::hex << status;
}

TEST_F(ConnectionSetTest, SecurityModeNotConfiguredIsRejected)
{
    host_.set("namespaces::A", namespace_entry(refusing_));
    host_.set("connectionSettings::Con1", connection_entry(1000));
    host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    host_.set("securitySettings::Sec1", security_entry(0));
    auto set = make_set();
    report_all(*set);
    ASSERT_TRUE(eventually([&] { return set->configuration().connect_status("A").has_value(); }));
    EXPECT_EQ(*set->configuration().connect_status("A"), OpcUa_BadSecurityModeRejected);
}

TEST_F(ConnectionSetTest, ShutdownEndsAConnectAndADiscoveryWaitingOnASilentServerAtOnce)
{
    // Time-outs far beyond the test: what ends, ends by the shutdown (BadShutdown, not BadTimeout).
    ZuvoTest::SilentListener silent;
    host_.set("namespaces::A", namespace_entry(silent.url()));
    host_.set("connectionSettings::Con1", connection_entry(600'000, 600'000));
    host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    host_.set("securitySettings::Sec1", security_entry());
    auto set = make_set();
    report_all(*set);
    const auto connection = set->find_connection("A");
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(eventually([&] { return silent.has_waiting_connection(); }));
    set->shutdown();
    ASSERT_TRUE(connection->wait_connects_finished(30s));
    EXPECT_EQ(connection->last_connect_status(), OpcUa_BadShutdown);
    ASSERT_TRUE(eventually([&] { return set->configuration().connect_status("A").has_value(); }, 30s));
    EXPECT_EQ(*set->configuration().connect_status("A"), OpcUa_BadShutdown);
    // Later connects, also of connections made after the shutdown, reach no server.
    connection->connect(context_, nullptr, "", "", 0, false);
    EXPECT_EQ(connection->last_connect_status(), OpcUa_BadShutdown);
    host_.set("connectionSettings::Con1", connection_entry(500'000, 600'000)); // changed: replaced
    set->configuration().load_connection_settings(context_);
    set->connect_all(context_, true);
    const auto replaced = set->find_connection("A");
    ASSERT_NE(replaced, connection);
    ASSERT_TRUE(replaced->wait_connects_finished(30s));
    EXPECT_EQ(replaced->last_connect_status(), OpcUa_BadShutdown);

    // The endpoint discovery of a secured connect (its own channel, 10 s time-out).
    ZuvoTest::SilentListener discovery;
    host_.set("namespaces::B", namespace_entry(discovery.url()));
    host_.set("securitySettings::Sec1", security_entry(2));
    MultiConnectionConfiguration config(&host_);
    ZuvoTest::load_sections(config, context_);
    std::stop_source stop;
    UaHmiNamespaceConnection secured(&host_, config, "B", workers_, stop.get_token());
    UaClientSdk::SessionSecurityInfo info;
    auto selected = std::async(std::launch::async, [&] { return secured.select_endpoint(info, false); });
    ASSERT_TRUE(eventually([&] { return discovery.has_waiting_connection(); }));
    stop.request_stop();
    ASSERT_EQ(selected.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(selected.get().statusCode(), OpcUa_BadShutdown);
}

// One save that adds many namespaces: their notices reload the section once, at the first of
// them; the others find their entry loaded already.
TEST_F(ConnectionSetTest, ASaveThatAddsManyNamespacesReadsTheSectionOnce)
{
    host_.set("namespaces::A", namespace_entry(refusing_));
    set_settings_entries();
    auto set = make_set();
    report_all(*set);
    const int before = host_.reads_of("namespaces");
    for (int i = 0; i < 20; ++i) {
        host_.set("namespaces::N" + std::to_string(i), namespace_entry(refusing_));
    }
    for (int i = 0; i < 20; ++i) {
        set->on_namespaces_changed(context_, "N" + std::to_string(i));
    }
    EXPECT_EQ(host_.reads_of("namespaces") - before, 1);
    EXPECT_EQ(set->connection_names().size(), 21u);

    // A changed entry is read again; an unchanged notice reads nothing more.
    host_.set("namespaces::N3", namespace_entry(refusing_ + "/other"));
    set->on_namespaces_changed(context_, "N3");
    set->on_namespaces_changed(context_, "N4");
    EXPECT_EQ(host_.reads_of("namespaces") - before, 2);
    EXPECT_EQ(set->find_connection("N3")->hmi_namespace()->endpoint, refusing_ + "/other");
}

// An entry removed from its section while a namespace uses it: the namespace answers as one that
// names a missing entry, and the log names it; the entry back, it connects again.
TEST_F(ConnectionSetTest, AnEntryRemovedWhileInUseLeavesTheNamespaceIncomplete)
{
    ZuvoSrv::initialize_api(&host_); // the log lines come here, until every worker has ended
    struct ApiReset {
        WorkerGroup& workers;
        ~ApiReset()
        {
            EXPECT_TRUE(workers.close_and_wait(20s));
            ZuvoSrv::initialize_api(nullptr);
        }
    } apiReset{*workers_};
    host_.set("namespaces::A", namespace_entry(refusing_));
    set_settings_entries();
    auto set = make_set();
    report_all(*set);
    const auto connection = set->find_connection("A");
    ASSERT_TRUE(eventually([&] { return !connection->has_pending_connect() && connection->session(); }));

    for (const char* path : {"securitySettings::Sec1", "connectionSettings::Con1", "advancedSettings::Adv1"}) {
        SCOPED_TRACE(path);
        const std::string section = ZuvoSrv::split_path(path)[0];
        const std::string entry = ZuvoSrv::split_path(path)[1];
        const auto notice = [&] {
            if (section == "securitySettings") {
                set->on_security_settings_changed(context_, entry);
            } else if (section == "connectionSettings") {
                set->on_connection_settings_changed(context_, entry);
            } else {
                set->on_advanced_settings_changed(context_, entry);
            }
        };
        const ZuvoSrv::Value kept = host_.read_config(context_, path);
        host_.remove(path);
        notice();
        EXPECT_EQ(connection->session(), nullptr) << "withdrawn at once";
        ASSERT_TRUE(connection->wait_connects_finished(30s));
        EXPECT_EQ(connection->status(), OpcUa_BadConfigurationError);
        EXPECT_FALSE(host_.logged("OPCUA_NAMESPACE_ENTRY_MISSING").empty());

        host_.set(path, kept);
        notice();
        ASSERT_TRUE(connection->wait_connects_finished(30s));
        EXPECT_NE(connection->status(), OpcUa_BadConfigurationError) << "the mended entry is used again";
    }
}

} // namespace connection_set_test
} // namespace ZuvoOpcUa
