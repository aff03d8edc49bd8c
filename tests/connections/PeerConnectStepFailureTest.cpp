// A connect is one object that ends whatever throws: a secured connect to the node-opcua peer
// whose step throws once, at each step in turn (its preparation, its discovery's start and
// request, the session's channel open, CreateSession and ActivateSession, its end), is a failed
// connect (BadResourceUnavailable, a log line naming the namespace), frees its slot, leaves no
// session on the peer, and its retry reaches the peer and connects; also where the server's
// certificate is checked, whose failed discovery is otherwise the certificate's failure. So is a
// hand-over that throws after it has started its step (the step is taken once: the completion
// that comes later runs nothing), and a completion that is lost (the connect, let go unfinished,
// fails in its destructor: BadInternalError).
#include "tests/connections/PeerTestSupport.h"
#include "tests/connections/ManualWorkerClock.h"
#include "tests/connections/security/SecurityTestSupport.h"
#include "text/strings/Base64.h"
#include "uaclient/client/UaDiscovery.h"
#include "uaclient/transport/OnceCompletion.h"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace ZuvoOpcUa {
namespace peer_connect_step_failure_test {

using namespace std::chrono_literals;
using ZuvoTest::eventually;

// The step that throws, at which of its runs (1: the first) and at how many runs from there on;
// counted by the hook.
std::atomic<const char*> failingStep{nullptr};
std::atomic<int> failingRun{0};
std::atomic<int> failingRuns{1};
std::atomic<int> runs{0};
std::atomic<int> thrown{0};
std::atomic<int> discoveryCompletions{0}; // the discovery's completions that came
// What the failing step throws: 0 std::bad_alloc, 1 std::system_error (no thread), 2 the network
// library's system_error (no descriptor), 3 std::runtime_error (no shortage).
std::atomic<int> thrownKind{0};

[[noreturn]] void throw_failure()
{
    switch (thrownKind.load()) {
    case 1: throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
    case 2:
        throw boost::system::system_error(boost::system::error_code(EMFILE, boost::system::system_category()),
                                          "eventfd_select_interrupter");
    case 3: throw std::runtime_error("a table the client could not read");
    default: throw std::bad_alloc();
    }
}

void throw_at_failing_step(const char* step)
{
    if (std::string_view(step) == "connect completion") {
        ++discoveryCompletions;
    }
    const char* failing = failingStep.load();
    if (failing != nullptr && std::string_view(step) == failing) {
        const int run = ++runs;
        if (run >= failingRun.load() && run < failingRun.load() + failingRuns.load()) {
            ++thrown;
            throw_failure();
        }
    }
}

// Sets the steps' test hook for the scope.
class StepHookScope {
public:
    StepHookScope(const char* step, int run, int count = 1)
    {
        failingStep = step;
        failingRun = run;
        failingRuns = count;
        runs = 0;
        thrown = 0;
        discoveryCompletions = 0;
        UaStack::testStepHook.store(&throw_at_failing_step);
    }
    ~StepHookScope()
    {
        UaStack::testStepHook.store(nullptr);
        failingStep = nullptr;
        thrownKind = 0;
    }
    StepHookScope(const StepHookScope&) = delete;
    StepHookScope& operator=(const StepHookScope&) = delete;
};

class PeerConnectStepFailure : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        peer = new UaTest::PeerProcess();
        startError = peer->start();
    }
    static void TearDownTestSuite()
    {
        delete peer;
        peer = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(startError.empty()) << startError;
        ASSERT_TRUE(cwd_.ok()); // the client certificate's store
        host_.set("namespaces::A", ZuvoTest::namespace_entry(peer->url()));
        host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(10'000));
        host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
        host_.set("securitySettings::Sec1", ZuvoTest::secured_entry(3, ZuvoTest::kBasic256Sha256, true));
        observer_ = ZuvoTest::observer_session(peer->url());
        ASSERT_TRUE(observer_);
    }
    void TearDown() override
    {
        if (observer_) {
            observer_->shutdown();
        }
        EXPECT_TRUE(workers_->close_and_wait(20s));
    }

    std::shared_ptr<UaHmiNamespaceConnection> make_connection()
    {
        auto& config = *configs_.emplace_back(std::make_unique<MultiConnectionConfiguration>(&host_));
        ZuvoTest::load_sections(config, context_);
        auto connection = std::make_shared<UaHmiNamespaceConnection>(&host_, config, "A", workers_);
        connection->set_generated_key_bits(ZuvoTest::kTestKeyBits);
        connection->set_automatic_retry(true);
        return connection;
    }
    // The security entry of A: the server's certificate accepted as it is, or checked against the
    // peer's own, pinned.
    void use_security_entry(bool checked)
    {
        ZuvoSrv::Value entry = ZuvoTest::secured_entry(3, ZuvoTest::kBasic256Sha256, !checked);
        if (checked) {
            UaClientSdk::UaDiscovery discovery;
            UaClientSdk::ServiceSettings settings;
            UaEndpointDescriptions endpoints;
            ASSERT_TRUE(discovery.getEndpoints(settings, UaString(peer->url()), {}, endpoints).isGood());
            ASSERT_FALSE(endpoints.empty());
            entry.insert("certificateTrust",
                         ZuvoSrv::Value(ZuvoSrv::base64_encode(endpoints.front().serverCertificate.bytes())));
        }
        host_.set("securitySettings::Sec1", entry);
    }
    // The lines that log a failed connect of A with `status` (for want of a resource, or a failure
    // of the client's own).
    long failures_logged_of_a(UaStatusCode status)
    {
        const auto texts = host_.log_texts();
        const std::string start = "OPCUA_CONNECT_FAILED | A | " + UaStack::status_code_name(status) + " | ";
        return std::count_if(texts.begin(), texts.end(),
                             [&](const std::string& text) { return text.starts_with(start); });
    }

    static inline UaTest::PeerProcess* peer = nullptr;
    static inline std::string startError;
    ZuvoTest::ScopedWorkingDirectory cwd_;
    ZuvoTest::RecordingConfigHost host_;
    ZuvoTest::ScopedLogHost logHost_{host_};
    std::vector<std::unique_ptr<MultiConnectionConfiguration>> configs_;
    ZuvoSrv::Context context_;
    ZuvoTest::ManualWorkerClock clock_;
    std::shared_ptr<WorkerGroup> workers_ =
        std::make_shared<WorkerGroup>(WorkerGroup::ErrorSink{}, WorkerGroup::kDefaultThreadLimit,
                                      WorkerGroup::Hooks{{}, [this] { return clock_.now(); }});
    std::shared_ptr<UaClientSdk::UaSession> observer_;
};

TEST_F(PeerConnectStepFailure, AThrowAtAnyStepIsAFailedConnectThatItsRetryMends)
{
    const struct {
        const char* label;
        const char* step;
        int run;              // which run of the step throws: the discovery opens a channel before the session
        bool checked = false; // the server's certificate checked (pinned), not accepted as it is
        UaStatusCode status = OpcUa_BadResourceUnavailable;
        bool lateDiscovery = false; // the discovery's completion comes after the failure
    } cases[] = {
        {"preparation", "connect preparation", 1},
        {"discovery start", "discovery start", 1},
        {"discovery request", "discovery request", 1},
        {"discovery request, certificate checked", "discovery request", 1, true},
        {"the discovery's channel open", "finish open", 1},
        {"the session's channel open", "finish open", 2},
        {"CreateSession", "create session", 1},
        {"ActivateSession", "activate session", 1},
        {"end", "connect end", 1},
        {"the discovery's hand-over, once started", "discovery handed over", 1, false, OpcUa_BadResourceUnavailable,
         true},
        {"the session connect's hand-over, once started", "session connect handed over", 1},
        {"the discovery's completion, lost", "connect completion", 1, false, OpcUa_BadInternalError},
    };
    const std::int64_t sessionsBefore = ZuvoTest::session_count(*observer_);
    ASSERT_GT(sessionsBefore, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        use_security_entry(c.checked);
        const long loggedBefore = failures_logged_of_a(c.status);
        const auto connection = make_connection();
        bool freed = false;
        {
            const StepHookScope hook(c.step, c.run);
            connection->connect_async(context_, nullptr, "", "", 0, true);
            freed = eventually([&] { return !connection->has_pending_connect(); }, 30s);
            EXPECT_EQ(thrown.load(), 1) << "the step did not run";
            if (freed && c.lateDiscovery) {
                // The step was taken by the failure: its completion, come later, runs nothing.
                EXPECT_TRUE(eventually([] { return discoveryCompletions.load() > 0; }, 30s));
                EXPECT_TRUE(workers_->wait_idle(30s));
                EXPECT_FALSE(connection->session()) << "the discovery's late completion went on with the connect";
                EXPECT_FALSE(connection->has_pending_connect());
            }
        }
        if (!freed) {
            ADD_FAILURE() << "the slot stayed claimed";
            connection->retire();
            continue;
        }
        EXPECT_EQ(connection->status(), c.status) << std::hex << connection->status();
        EXPECT_FALSE(connection->is_connected());
        EXPECT_EQ(failures_logged_of_a(c.status), loggedBefore + 1) << "no line names the namespace";
        EXPECT_TRUE(eventually([&] { return ZuvoTest::session_count(*observer_) == sessionsBefore; }, 10s))
            << "a session was left on the peer: " << ZuvoTest::session_count(*observer_);

        clock_.advance(1'000ms, *workers_); // the retry comes due
        EXPECT_TRUE(eventually([&] { return connection->status() == OpcUa_Good; }, 30s))
            << "the retry did not connect: " << std::hex << connection->status();
        EXPECT_TRUE(connection->is_connected());
        connection->retire();
        EXPECT_TRUE(connection->wait_connects_finished(20s));
        EXPECT_TRUE(eventually([&] { return ZuvoTest::session_count(*observer_) == sessionsBefore; }, 10s))
            << "the retired session stayed on the peer";
    }
}

// A step that throws fails the connect as a shortage (BadResourceUnavailable, "could not get what
// the connect ... needs") only when what it threw says so (no memory, no thread, no descriptor,
// from the standard library or the network library); anything else is the client's own failure
// (BadInternalError, with what it threw).
TEST_F(PeerConnectStepFailure, AThrowIsAShortageOnlyWhenItSaysSo)
{
    const struct {
        int kind;
        UaStatusCode status;
        std::string reason; // after "the client ... " and the endpoint
    } cases[] = {
        {0, OpcUa_BadResourceUnavailable, " needs: std::bad_alloc"},
        {1, OpcUa_BadResourceUnavailable, " needs: no thread: Resource temporarily unavailable"},
        {2, OpcUa_BadResourceUnavailable, " needs: eventfd_select_interrupter: Too many open files"},
        {3, OpcUa_BadInternalError, ": a table the client could not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto connection = make_connection();
        {
            const StepHookScope hook("connect preparation", 1);
            thrownKind = c.kind;
            connection->connect_async(context_, nullptr, "", "", 0, true);
            ASSERT_TRUE(eventually([&] { return !connection->has_pending_connect(); }, 30s));
        }
        EXPECT_EQ(connection->status(), c.status) << std::hex << connection->status();
        const std::string expected = "OPCUA_CONNECT_FAILED | A | " + UaStack::status_code_name(c.status) +
                                     " | the client " +
                                     (c.status == OpcUa_BadResourceUnavailable ? "could not get what the connect to "
                                                                               : "failed while it connected to ") +
                                     peer->url() + c.reason;
        const auto texts = host_.log_texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
        connection->retire();
        EXPECT_TRUE(connection->wait_connects_finished(20s));
    }
}

// A connect that cannot be made (no memory for it) claims nothing: with no connect under way it is
// a failed connect, which its retry mends; behind one under way its request is queued, and where
// its connect cannot be made at the end either, the slot is freed and the session that connect
// opened stands.
TEST_F(PeerConnectStepFailure, AConnectThatCannotBeMadeClaimsNothing)
{
    const long loggedBefore = failures_logged_of_a(OpcUa_BadResourceUnavailable);
    const auto connection = make_connection();
    {
        const StepHookScope hook("connect make", 1);
        connection->connect_async(context_, nullptr, "", "", 0, true);
        EXPECT_EQ(thrown.load(), 1);
    }
    EXPECT_FALSE(connection->has_pending_connect());
    EXPECT_EQ(connection->status(), OpcUa_BadResourceUnavailable) << std::hex << connection->status();
    EXPECT_EQ(failures_logged_of_a(OpcUa_BadResourceUnavailable), loggedBefore + 1);
    clock_.advance(1'000ms, *workers_); // the retry comes due
    ASSERT_TRUE(eventually([&] { return connection->status() == OpcUa_Good; }, 30s))
        << "the retry did not connect: " << std::hex << connection->status();
    ASSERT_TRUE(connection->wait_connects_finished(20s));

    // Its records changed: a connect that replaces the session, held in its preparation while a
    // second is asked for, whose connect cannot be made, nor at the first one's end.
    use_security_entry(true);
    const auto configuration = std::make_unique<MultiConnectionConfiguration>(&host_);
    ZuvoTest::load_sections(*configuration, context_);
    ASSERT_TRUE(connection->apply_settings(configuration->get_settings("A")));
    {
        const StepHookScope hook("connect make", 2, 2);
        {
            const auto held = connection->hold_connects();
            connection->connect_async(context_, nullptr, "", "", 0, true);
            connection->connect_async(context_, nullptr, "", "", 0, true); // queued, without its connect
            EXPECT_EQ(thrown.load(), 1);
        }
        EXPECT_TRUE(connection->wait_connects_finished(30s)) << "the slot stayed claimed";
        EXPECT_EQ(thrown.load(), 2) << "the first connect's end did not try to make the second's connect";
    }
    EXPECT_EQ(connection->status(), OpcUa_Good) << std::hex << connection->status();
    EXPECT_TRUE(connection->is_connected());
    connection->retire();
    EXPECT_TRUE(connection->wait_connects_finished(20s));
}

} // namespace peer_connect_step_failure_test
} // namespace ZuvoOpcUa
