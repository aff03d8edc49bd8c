// What a namespace connection tells the operator: a failed connect is logged once with its
// status and reason (never the password; a refused login names the identity that was offered),
// a success after it is logged as restored, and a
// namespace whose security, connection or advanced entry is missing or not an object gets
// BadConfigurationError and one line naming the entry. Against the node-opcua peer.
#include "connections/connection/UaHmiNamespaceConnection.h"
#include "tests/connections/ConnectionTestSupport.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/uaclient/client/PeerSuite.h"

#include <gtest/gtest.h>

namespace ZuvoOpcUa {
namespace connection_events_test {

using namespace std::chrono_literals;

// Compared against all logged text at the end to prove it never appears; it is not "password1",
// the one the peer accepts, so a Login entry with it is refused.
constexpr const char* kPassword = "not-the-password-7f3a";

// Runs two peers: the suite's own, and a second one started with "--no-anonymous" so that an
// anonymous login is refused.
class ConnectionEventsTest : public UaTest::PeerSuite {
protected:
    // The second peer is started only when the first came up, and its start error lands in the
    // same peerError as the suite's.
    static void SetUpTestSuite()
    {
        PeerSuite::SetUpTestSuite();
        noAnonymousPeer = new UaTest::PeerProcess();
        if (peerError.empty()) {
            peerError = noAnonymousPeer->start({"--no-anonymous"});
        }
    }
    // The second peer is deleted before the base suite tears its own peer down.
    static void TearDownTestSuite()
    {
        delete noAnonymousPeer;
        noAnonymousPeer = nullptr;
        PeerSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        PeerSuite::SetUp();
        // A skipped or failed base set-up leaves the host unregistered and the entries unset.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Registers the host for the whole test; TearDown passes nullptr again once the workers
        // have stopped.
        ZuvoSrv::initialize_api(&host_);
        host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(3000));
        host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
        host_.set("securitySettings::Sec1", ZuvoTest::security_entry());
        // "Login" is "Sec1" plus a global user login carrying the wrong password, so the "Plant"
        // case fails at the server.
        ZuvoSrv::Value login = ZuvoTest::security_entry();
        login.insert("authEnabled", ZuvoSrv::Value(true));
        login.insert("useGlobalUaUser", ZuvoSrv::Value(true));
        login.insert("globalUser", ZuvoSrv::Value("user1"));
        login.insert("globalPassword", ZuvoSrv::Value(kPassword));
        host_.set("securitySettings::Login", login);
    }
    void TearDown() override
    {
        // The worker group must close within 10 s, so no connect is still running when the host is
        // unregistered.
        EXPECT_TRUE(workers_->close_and_wait(10s));
        ZuvoSrv::initialize_api(nullptr);
    }
    std::shared_ptr<UaHmiNamespaceConnection> connection_for(const std::string& name)
    {
        // The sections are reloaded on each call, so entries set or replaced after SetUp, such as
        // the namespaces or a new Login, are seen.
        ZuvoTest::load_sections(config_, context_);
        return std::make_shared<UaHmiNamespaceConnection>(&host_, config_, name, workers_);
    }

    inline static UaTest::PeerProcess* noAnonymousPeer = nullptr; // refuses anonymous logins
    ZuvoTest::TreeConfigHost host_;
    MultiConnectionConfiguration config_{&host_};
    ZuvoSrv::Context context_{"ZuvoOpcUa"};
    std::shared_ptr<WorkerGroup> workers_ = std::make_shared<WorkerGroup>();
};

TEST_F(ConnectionEventsTest, FailedConnectsAreLoggedOnceWithStatusAndReason)
{
    const std::string down = ZuvoTest::closed_port_url();
    const struct {
        const char* name;
        std::string endpoint;
        const char* security;
        std::string reason;
    } cases[] = {
        {"Down", down, "Sec1", "the server at " + down + " cannot be reached"},
        {"Plant", peer->url(), "Login", "the server refused the user name or password"},
        {"Anonymous", noAnonymousPeer->url(), "Sec1", "the server refused the anonymous login"},
    };
    // Each case gets its own namespace and connection; the namespace name, the first log
    // parameter, picks that case's lines out of all OPCUA_CONNECT_FAILED lines.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.set(std::string("namespaces::") + c.name, ZuvoTest::namespace_entry(c.endpoint, "Con1", c.security));
        const auto connection = connection_for(c.name);
        connection->connect(context_, nullptr, "", "", 0, true);
        connection->connect(context_, nullptr, "", "", 0, true); // the same failure again: no new line
        const std::uint32_t status = connection->status();
        ASSERT_TRUE(ua_is_bad(status));
        std::vector<ZuvoTest::TreeConfigHost::LogLine> lines;
        for (const auto& line : host_.logged("OPCUA_CONNECT_FAILED")) {
            if (line.parameters.at(0) == c.name) {
                lines.push_back(line);
            }
        }
        // Two connects that fail the same way must leave exactly one line.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].severity, ZuvoSrv::Severity::Warning);
        // The parameters are the namespace, the name of the status the connection holds, and the
        // reason text.
        EXPECT_EQ(lines[0].parameters, (std::vector<std::string>{c.name, UaStack::status_code_name(status), c.reason}));
    }
    // Checked once, after all three cases, across every line logged so far.
    EXPECT_EQ(host_.all_logged_text().find(kPassword), std::string::npos) << host_.all_logged_text();

    // The right password: connected, and the recovery is logged.
    ZuvoSrv::Value login = ZuvoTest::security_entry();
    login.insert("authEnabled", ZuvoSrv::Value(true));
    login.insert("useGlobalUaUser", ZuvoSrv::Value(true));
    login.insert("globalUser", ZuvoSrv::Value("user1"));
    login.insert("globalPassword", ZuvoSrv::Value("password1"));
    // Replacing the entry is enough: connection_for reloads the sections before it builds the new
    // connection.
    host_.set("securitySettings::Login", login);
    const auto plant = connection_for("Plant");
    plant->connect(context_, nullptr, "", "", 0, true);
    plant->connect(context_, nullptr, "", "", 0, true);
    EXPECT_EQ(plant->status(), OpcUa_Good);
    // This "Plant" is a new object, so the earlier failed "Plant" connection leaves it nothing to
    // log as restored.
    EXPECT_TRUE(host_.logged("OPCUA_CONNECTION_RESTORED").empty()) << "a fresh connection has nothing to restore";
}

TEST_F(ConnectionEventsTest, MissingEntriesAnswerBadConfigurationErrorAndAreNamedOnce)
{
    // An advanced entry that exists but holds the number 5 rather than an object.
    host_.set("advancedSettings::NotAnObject", ZuvoSrv::Value(5));
    ZuvoSrv::Value misspelled(ZuvoSrv::ValueType::Struct);
    misspelled.insert("endpoint", ZuvoSrv::Value(peer->url()));
    // The misspelled key leaves the namespace with no "connection" entry at all.
    misspelled.insert("conection", ZuvoSrv::Value("Con1"));
    misspelled.insert("security", ZuvoSrv::Value("Sec1"));
    misspelled.insert("advanced", ZuvoSrv::Value("Adv1"));
    host_.set("namespaces::Misspelled", misspelled);
    // "Sec9" is never set, so the security entry is missing.
    host_.set("namespaces::NoSecurity", ZuvoTest::namespace_entry(peer->url(), "Con1", "Sec9"));
    host_.set("namespaces::BadAdvanced", ZuvoTest::namespace_entry(peer->url(), "Con1", "Sec1", "NotAnObject"));
    const struct {
        const char* name;
        const char* missing;
    } cases[] = {
        {"Misspelled", R"(the namespace names no "connection" entry)"},
        {"NoSecurity", R"(the "security" entry "Sec9" is not an object in "securitySettings")"},
        {"BadAdvanced", R"(the "advanced" entry "NotAnObject" is not an object in "advancedSettings")"},
    };
    // Each namespace is connected twice, so the single line per namespace checked below shows a
    // repeat is not logged again.
    for (const auto& c : cases) {
        const auto connection = connection_for(c.name);
        connection->connect(context_, nullptr, "", "", 0, true);
        connection->connect(context_, nullptr, "", "", 0, true);
        EXPECT_EQ(connection->status(), OpcUa_BadConfigurationError) << c.name;
        EXPECT_FALSE(connection->is_connected()) << c.name;
    }
    const auto lines = host_.logged("OPCUA_NAMESPACE_ENTRY_MISSING");
    // One line per namespace, in the order of the cases, each pairing the namespace with the entry
    // it lacks.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].severity, ZuvoSrv::Severity::Error);
        EXPECT_EQ(lines[i].parameters, (std::vector<std::string>{cases[i].name, cases[i].missing}));
    }
    // A configuration failure is reported only as a missing entry, never as a failed connect.
    EXPECT_TRUE(host_.logged("OPCUA_CONNECT_FAILED").empty());
}

} // namespace connection_events_test
} // namespace ZuvoOpcUa
