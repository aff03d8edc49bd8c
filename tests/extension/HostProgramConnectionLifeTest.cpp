// A namespace's connection through its life in the host program, against node-opcua peers of the
// test's own, a slow loopback proxy and a listener that accepts and never answers: an entry
// removed or renamed away withdraws the session as a missing entry does, and the mended file
// brings it back; a change while a slow connect runs ends on the server the file names last;
// removed namespaces on a silent server hold up no namespace added after them, and a dozen silent
// ones saved together with a healthy one do not delay it; a server that comes up after the start
// is connected without any command asking for it; connects stopped by a quick run of saves (also
// while command groups ask for connects), or by a save or SIGTERM while the server holds their
// CreateSession, leave no session on the server, and keep no more than two connections to it open
// only to close those sessions; SIGTERM while the server never answers a connect's CreateSession or
// ActivateSession ends the program cleanly and leaves no session there; a read in flight when its namespace is removed answers that there is
// no connection.
#include "tests/connections/CountingListener.h"
#include "tests/extension/DelayingProxy.h"
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/hostprogram/RunningProcess.h"
#include "tests/uaclient/client/PeerProcess.h"
#include "uaclient/client/UaSession.h"
#include "uaclient/transport/SocketOpenBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace host_program_connection_life_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace host_program_config_fixture;

// A safety net only: every outcome below comes within seconds when the behaviour is right.
constexpr std::chrono::seconds kWait{60};

// The entries every namespace names unless a test says otherwise.
const std::string kConnection = R"("C": {"connectionTimeout": "PT10S", "readTimeout": "PT10S"})";
const std::string kNone =
    R"("S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
const std::string kAdvanced = R"("Adv": {})";
// The connection entries beside namespaces on a server that never answers: "Silent" waits 60 s.
const std::string kSilentConnections = kConnection + R"(, "Silent": {"connectionTimeout": "PT60S"})";
// The usual connection entries and "CA", A's own, with the connect time-out `timeout`: a test
// changes A's entry by saving it with another.
std::string connections_with_ca(const char* timeout)
{
    return kConnection + R"(, "CA": {"connectionTimeout": ")" + timeout + R"(", "readTimeout": "PT10S"})";
}

// A session of the test's own on a server, which reads how many sessions the server holds.
class SessionObserver {
public:
    bool connect(const std::string& url)
    {
        UaClientSdk::SessionConnectInfo info;
        info.sApplicationName = "ZuvoTestObserver";
        info.nConnectTimeout = 10'000;
        return session_.connect(UaString(url), info, UaClientSdk::SessionSecurityInfo(), nullptr).isGood();
    }
    // The server's CurrentSessionCount (this session's included), or -1.
    std::int64_t session_count()
    {
        UaClientSdk::ServiceSettings settings;
        UaReadValueIds ids(1);
        ids[0].nodeId = UaNodeId(2277);
        UaDataValues values;
        UaDiagnosticInfos diagnostics;
        std::int64_t count = -1;
        const UaStatus status =
            session_.read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
        return status.isGood() && values.size() == 1 && values[0].value.to_int64(count) ? count : -1;
    }

private:
    UaClientSdk::UaSession session_;
};

// Whether a piece a client sends holds a CreateSession request: its body begins right after the
// chunk's headers (24 bytes with security None) with the request's encoding id, 461.
bool is_create_session(std::string_view piece)
{
    return piece.size() >= 28 && piece.substr(0, 4) == "MSGF" &&
           piece.substr(24, 4) == std::string_view("\x01\x00\xcd\x01", 4);
}

// Whether a piece a client sends holds an ActivateSession request (encoding id 467).
bool is_activate_session(std::string_view piece)
{
    return piece.size() >= 28 && piece.substr(0, 4) == "MSGF" &&
           piece.substr(24, 4) == std::string_view("\x01\x00\xd3\x01", 4);
}

// The state "Diagnostics" shows for namespace `name` ("" when it shows none).
std::string state_in(const std::string& diagnostics, const std::string& name)
{
    std::smatch state;
    return std::regex_search(diagnostics, state, std::regex("\"" + name + R"re(":\{"state":"([^"]*)")re"))
               ? std::string(state[1])
               : std::string();
}

// Polls `condition` every 100 ms until it holds or the safety wait ends.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWait)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// A namespace entry.
std::string ns(const std::string& name, const std::string& endpoint, const std::string& connection = "C",
               const std::string& security = "S", const std::string& advanced = "Adv")
{
    return "\"" + name + "\": {\"endpoint\": \"" + endpoint + "\", \"connection\": \"" + connection +
           "\", \"security\": \"" + security + "\", \"advanced\": \"" + advanced + "\"}";
}

class HostProgramConnectionLife : public HostProgramConfigFixture<kWait.count()> {
protected:
    void SetUp() override
    {
        if (!host_program_built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        make_work_folder("zuvo-host-life-");
    }

    // The sessions the server holds (its CurrentSessionCount, read through namespace B), or -1.
    static int sessions_on_server(RunningProcess& host)
    {
        const std::string answer = answer_of(host, R"({"mapping": "Numeric::B::2277"})");
        std::smatch count;
        return std::regex_search(answer, count, std::regex(R"("readValue":(\d+))")) ? std::stoi(count[1]) : -1;
    }

    // After a run of saves: A and B end Good, and the server holds just their two sessions (it
    // ends a closed session as it handles the CloseSession, a little after it).
    static void expect_a_and_b_settle_with_their_two_sessions(RunningProcess& host)
    {
        const std::string settled = diagnostics_until(host, {state_of("A", "Good"), state_of("B", "Good")});
        EXPECT_NE(settled.find(state_of("A", "Good")), std::string::npos) << settled << host.err();
        int sessions = -1;
        EXPECT_TRUE(eventually([&] { return (sessions = sessions_on_server(host)) == 2; }, 10s))
            << sessions << " sessions\n"
            << host.err();
    }

    // Saves the configuration in place, as an editor does; each section's entries as text.
    void save(const std::string& namespaces, const std::string& connection = kConnection,
              const std::string& security = kNone, const std::string& advanced = kAdvanced) const
    {
        std::ofstream(configFile_) << "{\"namespaces\": {" << namespaces << "},\n"
                                   << "\"connectionSettings\": {" << connection << "},\n"
                                   << "\"securitySettings\": {" << security << "},\n"
                                   << "\"advancedSettings\": {" << advanced << "}}\n";
    }
    // Asks the command until its answer holds `part`; the last answer.
    static std::string answer_until(RunningProcess& host, const std::string& command, const std::string& part)
    {
        bool ok = false;
        const Lines answer =
            host.ask_until(R"({"commands": [)" + command + "]}", 1,
                           [&](const Lines& a) { return a[0].find(part) != std::string::npos; }, kWait, ok);
        return answer.empty() ? std::string() : answer[0];
    }
    // Starts `peer` and the host program with namespace "B" on it (and the silent connection
    // entry), and waits until B is Good.
    void start_beside_silent(UaTest::PeerProcess& peer, std::unique_ptr<RunningProcess>& host) const
    {
        const std::string error = peer.start();
        ASSERT_TRUE(error.empty()) << error;
        save(ns("B", peer.url()), kSilentConnections);
        host = start_host();
        ASSERT_TRUE(host->started());
        diagnostics_until(*host, {state_of("B", "Good")});
    }
    // Saves `namespaces` (A on connection entry "CA" with the connect time-out `timeout`, and B),
    // starts the host program and waits until A and B are Good.
    void start_with_a_and_b(const std::string& namespaces, const char* timeout,
                            std::unique_ptr<RunningProcess>& host) const
    {
        save(namespaces, connections_with_ca(timeout));
        host = start_host();
        ASSERT_TRUE(host->started());
        const std::string connected = diagnostics_until(*host, {state_of("A", "Good"), state_of("B", "Good")});
        ASSERT_NE(connected.find(state_of("A", "Good")), std::string::npos) << connected << host->err();
    }
    // ", " and `count` namespace entries U0, U1, ... on the silent server.
    static std::string silent_namespaces(const ZuvoTest::CountingListener& silent, int count)
    {
        std::string entries;
        for (int i = 0; i < count; ++i) {
            entries += ", " + ns("U" + std::to_string(i), silent.url(), "Silent");
        }
        return entries;
    }
};

// Each of the three entries a namespace names, removed from its section or renamed with the same
// content, while the namespace is connected over it: the namespace then names an entry that is
// not there, exactly as a file that never had it. Its session is withdrawn, every command answers
// BadConfigurationError, the log names the missing entry, and the mended file brings it back.
TEST_F(HostProgramConnectionLife, AnEntryRemovedOrRenamedAwayWithdrawsTheSessionUntilTheFileIsMended)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start();
    ASSERT_TRUE(error.empty()) << error;

    enum class Way { Removed, Renamed };
    const struct {
        const char* kind;    // the namespace's member naming the entry
        const char* section; // the section the entry lives in
        const std::string* entry;
        const char* name;
        Way way;
    } cases[] = {
        {"security", "securitySettings", &kNone, "S", Way::Removed},
        {"security", "securitySettings", &kNone, "S", Way::Renamed},
        {"connection", "connectionSettings", &kConnection, "C", Way::Removed},
        {"connection", "connectionSettings", &kConnection, "C", Way::Renamed},
        {"advanced", "advancedSettings", &kAdvanced, "Adv", Way::Removed},
        {"advanced", "advancedSettings", &kAdvanced, "Adv", Way::Renamed},
    };
    for (const auto& c : cases) {
        const std::string renamedTo = std::string(c.name) + "Renamed";
        SCOPED_TRACE(std::string(c.kind) + " entry " + (c.way == Way::Removed ? "removed" : "renamed"));
        // The section without the entry: empty, or the same content under another name.
        const std::string without =
            c.way == Way::Removed ? std::string() : "\"" + renamedTo + "\"" + c.entry->substr(c.entry->find(':'));
        const auto section = [&](const std::string& original, const char* of) {
            return std::string(of) == c.section ? without : original;
        };
        save(ns("A", peer.url()));
        auto host = start_host();
        ASSERT_TRUE(host->started());
        const std::string connected = diagnostics_until(*host, {state_of("A", "Good")});
        ASSERT_NE(connected.find(state_of("A", "Good")), std::string::npos) << connected << host->err();
        ASSERT_NE(read_double(*host, "A").find(R"("readValue":3.14159)"), std::string::npos) << host->err();

        save(ns("A", peer.url()), section(kConnection, "connectionSettings"), section(kNone, "securitySettings"),
             section(kAdvanced, "advancedSettings"));
        const std::string notice = c.way == Way::Removed
                                       ? std::string("configuration file: removed ") + c.section + "::" + c.name + "\n"
                                       : std::string("configuration file: renamed ") + c.section + "::" + c.name +
                                             " to " + c.section + "::" + renamedTo;
        ASSERT_TRUE(host->wait_for_err(notice, kWait)) << host->err();
        const std::size_t noticed = host->err().find(notice);

        const std::string broken = diagnostics_until(*host, {state_of("A", "BadConfigurationError")});
        EXPECT_NE(broken.find(state_of("A", "BadConfigurationError")), std::string::npos) << broken;
        // A cached path and a new one alike.
        for (const std::string& answer :
             {read_double(*host, "A"), read_path(*host, "A", "Demo::Scalars::Int32"), read_double(*host, "A")}) {
            EXPECT_NE(answer.find(R"("extensionResultText":"BadConfigurationError")"), std::string::npos) << answer;
        }
        const std::string logged = std::string(R"(OPCUA_NAMESPACE_ENTRY_MISSING {"0":"A","1":"the \")") + c.kind +
                                   R"(\" entry \")" + c.name + R"(\" is not an object in \")" + c.section;
        EXPECT_TRUE(host->wait_for_err(logged, 5s, noticed)) << logged << "\n" << host->err().substr(noticed);

        // Mended: it connects again and serves values.
        save(ns("A", peer.url()));
        const std::string mended = diagnostics_until(*host, {state_of("A", "Good")});
        EXPECT_NE(mended.find(state_of("A", "Good")), std::string::npos) << mended << host->err();
        EXPECT_NE(read_path(*host, "A", "Demo::Scalars::Int32").find(R"("readValue":-123456)"), std::string::npos)
            << host->err();
        EXPECT_EQ(host->finish(kWait), 0);
    }
}

// A namespace on a signed entry moves to a server whose connects are slow (each TCP connection is
// held for seconds before the proxy passes it on), and, while that connect runs, the file moves
// it again. Whatever the running connect read, the namespace ends on the server the file names
// last, and reads that server's values. The peers tell themselves apart by their identity
// variable.
TEST_F(HostProgramConnectionLife, AChangeDuringAConnectEndsOnTheServerTheFileNamesLast)
{
    const std::string signedEntry = R"("S": {"securityMode": 2, )"
                                    R"("policyMode": "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", )"
                                    R"("acceptAllServerCertificates": true})";
    UaTest::PeerProcess first;
    UaTest::PeerProcess slow;
    UaTest::PeerProcess third;
    for (const auto& [peer, identity] :
         {std::pair{&first, "first"}, std::pair{&slow, "slow"}, std::pair{&third, "third"}}) {
        const std::string error = peer->start_own({"--identity", identity});
        ASSERT_TRUE(error.empty()) << identity << ": " << error;
    }
    ZuvoTest::DelayingProxy proxy(std::stoi(slow.port()), 3s);
    const auto identityOf = [](RunningProcess& host) { return read_path(host, "A", "Demo::Interop::Identity"); };

    const struct {
        const char* label;
        const UaTest::PeerProcess* last;
        const char* lastIdentity;
    } cases[] = {{"moved back to the first", &first, "first"}, {"moved on to a third", &third, "third"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        save(ns("A", first.url()), kConnection, signedEntry);
        auto host = start_host();
        ASSERT_TRUE(host->started());
        const std::string connected = diagnostics_until(*host, {state_of("A", "Good")});
        ASSERT_NE(connected.find(state_of("A", "Good")), std::string::npos) << connected << host->err();
        ASSERT_NE(identityOf(*host).find(R"("readValue":"first")"), std::string::npos) << host->err();
        // The certificate the first connect created is in the file, so the saves below carry it.
        ASSERT_TRUE(eventually([&] { return !written_back("clientCertificate").empty(); })) << read_text(configFile_);
        const std::string pair = R"(, "clientCertificate": ")" + written_back("clientCertificate") +
                                 R"(", "clientPrivatekey": ")" + written_back("clientPrivatekey") + "\"";
        const std::string signedWithPair = signedEntry.substr(0, signedEntry.size() - 1) + pair + "}";

        const long proxied = proxy.connections();
        const std::size_t before = host->err().size();
        save(ns("A", proxy.url()), kConnection, signedWithPair);
        ASSERT_TRUE(host->wait_for_err("configuration file: changed namespaces::A", kWait, before)) << host->err();
        // The slow connect is under way: it has reached the proxy.
        ASSERT_TRUE(eventually([&] { return proxy.connections() > proxied; })) << host->err();
        std::this_thread::sleep_for(500ms);
        const std::size_t moved = host->err().size();
        save(ns("A", c.last->url()), kConnection, signedWithPair);
        ASSERT_TRUE(host->wait_for_err("configuration file: changed namespaces::A", kWait, moved)) << host->err();

        const std::string expected = std::string(R"("readValue":")") + c.lastIdentity + "\"";
        const std::string last =
            answer_until(*host, R"({"mapping": "Root::A", "path": "Demo::Interop::Identity"})", expected);
        EXPECT_NE(last.find(expected), std::string::npos) << "the file names " << c.lastIdentity << "; " << last;
        const std::string settled = diagnostics_until(*host, {state_of("A", "Good")});
        EXPECT_NE(settled.find(state_of("A", "Good")), std::string::npos) << settled;
        // Still there once the slow connect would have ended.
        std::this_thread::sleep_for(4s);
        EXPECT_NE(identityOf(*host).find(expected), std::string::npos) << host->err();
        EXPECT_EQ(host->finish(kWait), 0);
    }
}

// Four namespaces on a server that accepts and never answers (a connect time-out of 60 s) are
// added and removed again before their connects end; then a namespace on a healthy server is
// added. The removed connects stop at once: their connections to the silent server are closed,
// and the added namespace connects in the time of its own server.
TEST_F(HostProgramConnectionLife, RemovedNamespacesOnASilentServerHoldUpNoNamespaceAddedAfterThem)
{
    UaTest::PeerProcess peer;
    ZuvoTest::CountingListener silent(ZuvoTest::CountingListener::Mode::NeverAnswer);
    std::unique_ptr<RunningProcess> host;
    ASSERT_NO_FATAL_FAILURE(start_beside_silent(peer, host));

    save(ns("B", peer.url()) + silent_namespaces(silent, 4), kSilentConnections);
    ASSERT_TRUE(eventually([&] { return silent.accepted() >= 4; })) << "the four connects under way" << host->err();

    std::size_t from = host->err().size();
    save(ns("B", peer.url()), kSilentConnections);
    ASSERT_TRUE(host->wait_for_err("configuration file: removed namespaces::U3", kWait, from)) << host->err();
    const auto removedAt = std::chrono::steady_clock::now();
    from = host->err().size();
    save(ns("B", peer.url()) + ", " + ns("H", peer.url()), kSilentConnections);
    ASSERT_TRUE(host->wait_for_err("configuration file: added namespaces::H", kWait, from)) << host->err();

    // Correctness bounds, not speed goals: the removed connects' own time-outs end 60 s after
    // they began. A removed connection must not hold a worker until then, so the added namespace
    // is Good well before; and what closes the silent connections within 30 s of the removal is
    // the removal, not the time-out. 30 s leaves a loaded machine ample room.
    const std::string added = diagnostics_until(*host, {state_of("H", "Good")}, {}, 30s);
    EXPECT_NE(added.find(state_of("H", "Good")), std::string::npos) << added << host->err();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(removedAt + 30s - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
    EXPECT_TRUE(eventually([&] { return silent.closed_by_client() >= 4; }, left))
        << "connections of the removed namespaces closed: " << silent.closed_by_client() << " of " << silent.accepted();
    EXPECT_NE(read_double(*host, "H").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
}

// Twelve namespaces on a server that accepts and never answers, saved together with one on a
// healthy server, more than the workers there are and named to come after them in every order:
// the healthy one shows Good while the silent ones are still connecting.
TEST_F(HostProgramConnectionLife, ADozenSilentServersDoNotDelayAHealthyNamespaceOfTheSameSave)
{
    UaTest::PeerProcess peer;
    ZuvoTest::CountingListener silent(ZuvoTest::CountingListener::Mode::NeverAnswer);
    std::unique_ptr<RunningProcess> host;
    ASSERT_NO_FATAL_FAILURE(start_beside_silent(peer, host));

    save(ns("B", peer.url()) + silent_namespaces(silent, 12) + ", " + ns("Z", peer.url()), kSilentConnections);
    ASSERT_TRUE(host->wait_for_err("configuration file: added namespaces::Z", kWait)) << host->err();

    const std::string healthy = diagnostics_until(*host, {state_of("Z", "Good")});
    ASSERT_NE(healthy.find(state_of("Z", "Good")), std::string::npos) << healthy << host->err();
    // The same answer: every silent namespace is still connecting (its 60 s have not ended).
    for (int i = 0; i < 12; ++i) {
        const std::string name = "U" + std::to_string(i);
        EXPECT_EQ(state_in(healthy, name), "BadServerNotConnected") << name << " in " << healthy;
    }
    EXPECT_NE(read_double(*host, "Z").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
}

// A namespace whose server is switched off at the start, and a server that comes up on its
// endpoint later: without any command that names the namespace, it is tried again on its own.
// A read by numeric identifier (which browses nothing), "Diagnostics" and the symbol list all see
// it come up.
TEST_F(HostProgramConnectionLife, AServerThatComesUpAfterTheStartIsConnectedOnItsOwn)
{
    const int port = free_port();
    const std::string endpoint = "opc.tcp://127.0.0.1:" + std::to_string(port);
    save(ns("A", endpoint));
    auto host = start_host();
    ASSERT_TRUE(host->started());
    // The first connect has failed.
    const std::string off =
        diagnostics_until(*host, {"\"A\":{\"state\":\"Bad"}, {state_of("A", "BadServerNotConnected")});
    ASSERT_EQ(off.find("not seen"), std::string::npos) << off << host->err();

    UaTest::PeerProcess peer;
    const std::string error = peer.start_own({"--port", std::to_string(port)});
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(peer.url(), endpoint);

    // "Diagnostics" only shows what the namespace holds; it never connects.
    const std::string up = diagnostics_until(*host, {state_of("A", "Good")});
    EXPECT_NE(up.find(state_of("A", "Good")), std::string::npos) << up << host->err();
    // Server_ServerStatus_CurrentTime (i=2258): answered from a session, never from a browse.
    const std::string read = answer_until(*host, R"({"mapping": "Numeric::A::2258"})", R"("extensionResult":0,)");
    EXPECT_NE(read.find(R"("extensionResult":0,)"), std::string::npos) << read << host->err();
    EXPECT_NE(read.find("readValue"), std::string::npos) << read;
    // The list describes the namespace below "Root".
    const std::string listed = R"("Root":{"allowMapping":false,"properties":{"A":)";
    const std::string symbols = answer_until(*host, R"({"mapping": "ListSymbols"})", listed);
    EXPECT_NE(symbols.find(R"("extensionResult":0,)"), std::string::npos) << symbols.substr(0, 2000);
    EXPECT_NE(symbols.find(listed), std::string::npos) << symbols.substr(0, 2000);
    EXPECT_EQ(host->finish(kWait), 0);
}

// The file saved every 20-40 ms, 60 times, alternating the connect time-out of namespace A
// between PT5S and PT4S, with A and B on one server: each save stops A's connect under way,
// at whatever step it has reached, and starts another. Every session a stopped connect made is
// closed on the server, so that the server (which allows 10) holds about the two sessions of A
// and B afterwards, and A ends Good. Sessions left behind would stay for the session time-out
// (20 minutes) and soon lock the namespaces out with BadTooManySessions.
TEST_F(HostProgramConnectionLife, QuickSavesThatStopConnectsLeaveNoSessionOnTheServer)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own();
    ASSERT_TRUE(error.empty()) << error;
    const std::string namespaces = ns("A", peer.url(), "CA") + ", " + ns("B", peer.url());
    std::unique_ptr<RunningProcess> host;
    ASSERT_NO_FATAL_FAILURE(start_with_a_and_b(namespaces, "PT5S", host));

    ASSERT_EQ(sessions_on_server(*host), 2) << host->err();

    for (int i = 0; i < 60; ++i) {
        save(namespaces, connections_with_ca(i % 2 == 0 ? "PT4S" : "PT5S"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + (i * 7) % 21));
    }
    expect_a_and_b_settle_with_their_two_sessions(*host);
    EXPECT_NE(read_double(*host, "A").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
}

// As above, with a command group of two reads of A sent before each save, none of them waited
// for: the connects the commands ask for while the saves stop one connect after another leave no
// session on the server either, and every group is answered.
// A stop that meets the groups' reads shuts a connected session down: its channel closes only
// once the CloseSession is answered (about one run in eight left a session when it closed at once).
TEST_F(HostProgramConnectionLife, SavesWhileCommandGroupsAskForConnectsLeaveNoSessionOnTheServer)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own();
    ASSERT_TRUE(error.empty()) << error;
    const std::string namespaces = ns("A", peer.url(), "CA") + ", " + ns("B", peer.url());
    std::unique_ptr<RunningProcess> host;
    ASSERT_NO_FATAL_FAILURE(start_with_a_and_b(namespaces, "PT5S", host));
    ASSERT_EQ(sessions_on_server(*host), 2) << host->err();

    const std::string group = R"({"commands": [{"mapping": "Root::A", "path": "Demo::Scalars::Double"}, )"
                              R"({"mapping": "Root::A", "path": "Demo::Scalars::Int32"}]})";
    constexpr int kSaves = 60;
    for (int i = 0; i < kSaves; ++i) {
        host->send(group);
        save(namespaces, connections_with_ca(i % 2 == 0 ? "PT4S" : "PT5S"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + (i * 7) % 21));
    }
    // The groups' answers, in order, then that of "Diagnostics".
    const Lines answers = host->ask(kDiagnostics, kSaves + 1, kWait);
    EXPECT_EQ(answers.size(), static_cast<std::size_t>(kSaves + 1)) << host->err();
    expect_a_and_b_settle_with_their_two_sessions(*host);
    EXPECT_EQ(host->finish(kWait), 0);
}

// A connect of namespace A is stopped while A's server holds its CreateSession (a proxy stalls the
// link just as the request comes), once by a save that changes A's connection entry, once by
// SIGTERM; the server answers only well after the stop. The session that answer names is closed
// on the server all the same: afterwards the server holds only the sessions in use (a session
// left behind would stay for the session time-out, 20 minutes). A then connects over the new
// entry; the host program ends at SIGTERM as it does without the held request.
TEST_F(HostProgramConnectionLife, AConnectStoppedWhileItsCreateSessionIsHeldLeavesNoSessionOnTheServer)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own();
    ASSERT_TRUE(error.empty()) << error;
    SessionObserver observer;
    ASSERT_TRUE(observer.connect(peer.url()));
    const auto sessionCount = [&] { return observer.session_count(); };

    enum class Stop { Save, Terminate };
    for (const Stop stop : {Stop::Save, Stop::Terminate}) {
        SCOPED_TRACE(stop == Stop::Save ? "stopped by a save" : "stopped by SIGTERM");
        const std::int64_t before = sessionCount(); // the observer's, and any a case before left
        ASSERT_GE(before, 1);
        ZuvoTest::DelayingProxy proxy(std::stoi(peer.port()), 0ms);
        proxy.stall_at(is_create_session);
        const std::string namespaces = ns("A", proxy.url(), "CA");
        save(namespaces, connections_with_ca("PT5S"));
        auto host = start_host();
        ASSERT_TRUE(host->started());
        ASSERT_TRUE(eventually([&] { return proxy.stalled(); })) << "CreateSession did not come" << host->err();

        if (stop == Stop::Save) {
            const std::size_t from = host->err().size();
            save(namespaces, connections_with_ca("PT4S"));
            ASSERT_TRUE(host->wait_for_err("connectionSettings::CA", kWait, from)) << host->err();
        } else {
            host->signal(SIGTERM);
        }
        std::this_thread::sleep_for(500ms);
        proxy.stall(false);

        if (stop == Stop::Save) {
            const std::string up = diagnostics_until(*host, {state_of("A", "Good")});
            EXPECT_NE(up.find(state_of("A", "Good")), std::string::npos) << up << host->err();
        }
        const std::int64_t expected = before + (stop == Stop::Save ? 1 : 0);
        std::int64_t sessions = -1;
        // The server ends a closed session as it handles the CloseSession, a little after it.
        EXPECT_TRUE(eventually([&] { return (sessions = sessionCount()) == expected; }, 10s))
            << sessions << " sessions\n"
            << host->err();
        EXPECT_EQ(host->finish(kWait), 0) << host->err();
        EXPECT_TRUE(eventually([&] { return sessionCount() == before; }, 10s));
    }
}

// SIGTERM while A's server never answers its ActivateSession, or its CreateSession (the proxy holds
// the request, and what follows it on that connection, until the program has ended; A's connect
// time-out is 60 s): the program ends within the exit's bound, with exit code 0 (the stopped
// connect leaves nothing on the loop: in the sanitizer builds a leak report would change it). With
// ActivateSession held, what the program sent before it ended ends the session the server made:
// once the proxy passes the held request and what followed it on, the server holds no session of
// ours. (A CreateSession passed on after the program has ended makes a session no one can name.)
TEST_F(HostProgramConnectionLife, ASignalWhileTheServerNeverAnswersASessionStepLeavesNothingBehind)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own();
    ASSERT_TRUE(error.empty()) << error;
    SessionObserver observer;
    ASSERT_TRUE(observer.connect(peer.url()));
    const struct {
        const char* step;
        bool (*picks)(std::string_view);
        bool isSessionMade; // the server made the session before the held request
    } steps[] = {{"ActivateSession", is_activate_session, true}, {"CreateSession", is_create_session, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        const std::int64_t before = observer.session_count();
        ASSERT_GE(before, 1);
        ZuvoTest::DelayingProxy proxy(std::stoi(peer.port()), 0ms);
        proxy.hold_each(step.picks);
        save(ns("A", proxy.url(), "CA"), connections_with_ca("PT60S"));
        auto host = start_host();
        ASSERT_TRUE(host->started());
        ASSERT_TRUE(eventually([&] { return proxy.held() == 1; })) << "no request held" << host->err();
        const auto signalled = std::chrono::steady_clock::now();
        host->signal(SIGTERM);
        EXPECT_EQ(host->finish(kWait), 0) << host->err();
        // The exit waits 3 s at most for the loop's last holders; the connect's time-out is 60 s.
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 20s);
        if (!step.isSessionMade) {
            EXPECT_EQ(observer.session_count(), before);
            continue;
        }
        proxy.release_held();
        std::int64_t sessions = -1;
        EXPECT_TRUE(eventually([&] { return (sessions = observer.session_count()) == before; }, 10s))
            << sessions << " sessions, " << before << " before";
    }
}

// Saves in a row stop A's connects while A's server holds each CreateSession (a slow link): each
// stopped connect keeps its connection open for the answer, to close the session it names. Only
// two such connections to a server stay open at once (SocketOpenBudget::kClosingPerServer): the
// next connect opens no connection before one of them has closed, so that quick saves cannot fill
// the server's own limit of connections (node-opcua's 10 by default) with connections that are
// only closing. Once the server answers, the held sessions are closed there and A connects.
TEST_F(HostProgramConnectionLife, ConnectsStoppedWhileTheServerHoldsTheirSessionsKeepFewConnectionsOpenToIt)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own();
    ASSERT_TRUE(error.empty()) << error;
    SessionObserver observer;
    ASSERT_TRUE(observer.connect(peer.url()));
    const std::int64_t before = observer.session_count();
    ASSERT_GE(before, 1);
    ZuvoTest::DelayingProxy proxy(std::stoi(peer.port()), 0ms);
    proxy.hold_each(is_create_session);
    const std::string namespaces = ns("A", proxy.url(), "CA");
    const char* timeouts[] = {"PT5S", "PT4S"};
    save(namespaces, connections_with_ca(timeouts[0]));
    auto host = start_host();
    ASSERT_TRUE(host->started());
    ASSERT_TRUE(eventually([&] { return proxy.held() == 1; })) << "CreateSession did not come" << host->err();

    // Each save stops the connect whose CreateSession is held; the next one comes to be held too,
    // until as many are closing as a server may have.
    constexpr long kClosing = static_cast<long>(UaStack::SocketOpenBudget::kClosingPerServer);
    for (long i = 1; i <= kClosing; ++i) {
        const std::size_t from = host->err().size();
        save(namespaces, connections_with_ca(timeouts[i % 2]));
        ASSERT_TRUE(host->wait_for_err("connectionSettings::CA", kWait, from)) << host->err();
        if (i < kClosing) {
            ASSERT_TRUE(eventually([&] { return proxy.held() == i + 1; })) << "save " << i << host->err();
        }
    }
    std::this_thread::sleep_for(500ms); // a connect that did not wait would have reached the proxy
    EXPECT_EQ(proxy.connections(), kClosing)
        << "a connect opened a connection while " << kClosing << " to the server were closing";

    proxy.release_held();
    const std::string up = diagnostics_until(*host, {state_of("A", "Good")});
    EXPECT_NE(up.find(state_of("A", "Good")), std::string::npos) << up << host->err();
    EXPECT_EQ(proxy.connections(), kClosing + 1);
    std::int64_t sessions = -1;
    EXPECT_TRUE(eventually([&] { return (sessions = observer.session_count()) == before + 1; }, 10s))
        << sessions << " sessions\n"
        << host->err();
    EXPECT_EQ(host->finish(kWait), 0) << host->err();
}

// A read of namespace A is in flight, its request held by A's server, which fell silent just as it
// came (a proxy), when the file is saved without A. The removal ends the read: it answers
// BadServerNotConnected, the status of a namespace without a connection, never BadShutdown (the
// extension's own stop) and never a value, also once the server answers again. B, on the same
// server, goes on answering.
TEST_F(HostProgramConnectionLife, AReadInFlightWhenItsNamespaceIsRemovedAnswersThatThereIsNoConnection)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own();
    ASSERT_TRUE(error.empty()) << error;
    ZuvoTest::DelayingProxy proxy(std::stoi(peer.port()), 0ms);
    save(ns("A", proxy.url()) + ", " + ns("B", peer.url()));
    auto host = start_host();
    ASSERT_TRUE(host->started());
    const std::string connected = diagnostics_until(*host, {state_of("A", "Good"), state_of("B", "Good")});
    ASSERT_NE(connected.find(state_of("A", "Good")), std::string::npos) << connected << host->err();
    ASSERT_NE(read_double(*host, "A").find(R"("readValue":3.14159)"), std::string::npos) << host->err();

    // The read's request: the Value attribute (13) of the node "Demo.Scalars.Double".
    proxy.stall_at([](std::string_view piece) {
        return piece.find(std::string_view("Demo.Scalars.Double\x0d\x00\x00\x00", 23)) != std::string_view::npos;
    });
    host->send(R"({"commands": [{"mapping": "Root::A", "path": "Demo::Scalars::Double"}]})");
    ASSERT_TRUE(eventually([&] { return proxy.stalled(); })) << "the read did not reach the server" << host->err();
    const std::size_t from = host->err().size();
    save(ns("B", peer.url()));
    ASSERT_TRUE(host->wait_for_err("configuration file: removed namespaces::A", kWait, from)) << host->err();
    // The removal shuts A's session down, which closes its connection; then the server answers.
    EXPECT_TRUE(eventually([&] { return proxy.a_client_has_closed(); }, 10s)) << host->err();
    proxy.stall(false);

    const Lines answers = host->ask(kDiagnostics, 2, kWait);
    ASSERT_EQ(answers.size(), 2u) << host->err();
    const std::string& read = answers[0];
    EXPECT_NE(read.find(R"("extensionResultText":"BadServerNotConnected")"), std::string::npos) << read;
    EXPECT_EQ(read.find("BadShutdown"), std::string::npos) << read;
    EXPECT_EQ(read.find("readValue"), std::string::npos) << read;
    EXPECT_NE(read_double(*host, "B").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
}

// "Diagnostics" reads the namespace array of each namespace that is Good. That read of namespace
// A is in flight, its request held by A's server, which fell silent just as it came (a proxy),
// when the file changes A's connection entry. The change withdraws A's session, which ends the
// read: "Diagnostics" shows A as its commands answer now, BadServerNotConnected, never
// BadShutdown (the extension's own stop). A connects again over the new entry.
TEST_F(HostProgramConnectionLife, ADiagnosticsInFlightWhenItsNamespaceChangesShowsThatThereIsNoConnection)
{
    UaTest::PeerProcess peer;
    const std::string error = peer.start_own();
    ASSERT_TRUE(error.empty()) << error;
    ZuvoTest::DelayingProxy proxy(std::stoi(peer.port()), 0ms);
    const std::string namespaces = ns("A", proxy.url(), "CA") + ", " + ns("B", peer.url());
    std::unique_ptr<RunningProcess> host;
    ASSERT_NO_FATAL_FAILURE(start_with_a_and_b(namespaces, "PT10S", host));

    // The read's request: the Value attribute (13) of the node ns=0;i=2255, the namespace array.
    proxy.stall_at([](std::string_view piece) {
        return piece.find(std::string_view("\x01\x00\xcf\x08\x0d\x00\x00\x00", 8)) != std::string_view::npos;
    });
    host->send(kDiagnostics);
    ASSERT_TRUE(eventually([&] { return proxy.stalled(); })) << "the read did not reach the server" << host->err();
    const std::size_t from = host->err().size();
    save(namespaces, connections_with_ca("PT9S"));
    ASSERT_TRUE(host->wait_for_err("connectionSettings::CA", kWait, from)) << host->err();
    // The change shuts A's session down, which closes its connection; then the server answers.
    EXPECT_TRUE(eventually([&] { return proxy.a_client_has_closed(); }, 10s)) << host->err();
    proxy.stall(false);

    const Lines answers = host->ask(kDiagnostics, 2, kWait);
    ASSERT_EQ(answers.size(), 2u) << host->err();
    EXPECT_EQ(state_in(answers[0], "A"), "BadServerNotConnected") << answers[0];
    EXPECT_EQ(state_in(answers[0], "B"), "Good") << answers[0];
    const std::string settled = diagnostics_until(*host, {state_of("A", "Good")});
    EXPECT_NE(settled.find(state_of("A", "Good")), std::string::npos) << settled << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
}

} // namespace host_program_connection_life_test
