// The host program at its user's limit of threads, against the node-opcua peer: a secured
// namespace saved while no thread can be started for the network loop is a failed connect that
// says so (BadResourceUnavailable in "Diagnostics", a log line naming the namespace), and once
// threads can be had again its retry connects it, without anyone saving again.
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/hostprogram/RunningProcess.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace host_program_thread_shortage_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace host_program_config_fixture;

// A safety net only: each outcome comes within seconds when the behaviour is right.
constexpr std::chrono::seconds kWait{60};

// The threads process `pid` has now, or 0.
std::size_t thread_count(pid_t pid)
{
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return error ? 0 : count;
}

// Sets the soft limit of threads of process `pid`, which runs as `user`, as that user: without
// CAP_SYS_RESOURCE only a process of the same user may, and up to the hard limit.
bool set_thread_limit(pid_t pid, uid_t user, rlim_t limit)
{
    const std::string id = std::to_string(user);
    const std::string command = "/usr/bin/setpriv --reuid=" + id + " --regid=" + id +
                                " --clear-groups -- /usr/bin/prlimit --pid " + std::to_string(pid) + " --nproc=" +
                                (limit == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit)) + ":";
    return std::system(command.c_str()) == 0;
}

class HostProgramThreadShortage : public HostProgramPeerFixture<kWait.count()> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "runs the host as a user of its own, whose threads the limit then counts";
        }
        if (!fs::exists("/usr/bin/prlimit") || !fs::exists("/usr/bin/setpriv")) {
            GTEST_SKIP() << "needs prlimit and setpriv (util-linux)";
        }
        set_up_on_peer("zuvo-host-thread-shortage-");
    }

    // The file with the entries and the namespaces given (JSON members).
    void write_config(const std::string& namespaces) const
    {
        std::ofstream(configFile_) << R"({"namespaces": {)" << namespaces << R"(},
          "connectionSettings": {"C": {"connectionTimeout": "PT5S", "readTimeout": "PT10S"}},
          "securitySettings": {"S": {"securityMode": 3, "acceptAllServerCertificates": true,
            "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256"}},
          "advancedSettings": {"A": {}}})";
        // The host writes the client certificate back into the file, and makes its stores here.
        for (const fs::path& path : {work_, configFile_}) {
            (void)::chown(path.c_str(), user_, user_);
        }
    }

    // A user id that nothing else runs as (unique among the test processes running at once).
    const uid_t user_ = static_cast<uid_t>(300'000 + ::getpid());
};

TEST_F(HostProgramThreadShortage, ASecuredNamespaceSavedWithoutThreadsConnectsOnceThreadsCanBeHad)
{
    write_config("");
    const std::string user = std::to_string(user_);
    RunningProcess host({"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/setpriv", "--reuid=" + user,
                         "--regid=" + user, "--clear-groups", "--", hostProgram_, "--extension", library_, "--config",
                         configFile_.string()},
                        work_.string());
    ASSERT_TRUE(host.started());
    ASSERT_EQ(host.ask(kDiagnostics, 1, kWait).size(), 1u) << host.err();
    // The workers of the start end when idle: the count settles.
    std::size_t threads = thread_count(host.pid());
    for (std::size_t seen = 0; seen != threads;) {
        seen = threads;
        std::this_thread::sleep_for(3s);
        threads = thread_count(host.pid());
    }
    ASSERT_GT(threads, 0u);
    // Room for one thread more: a worker for the connect, not the network loop's two threads.
    ASSERT_TRUE(set_thread_limit(host.pid(), user_, threads + 1));

    write_config(R"("P": {"endpoint": ")" + peer_->url() +
                 R"(", "connection": "C", "security": "S", "advanced": "A"})");
    const std::string failing = diagnostics_until(host, {state_of("P", "BadResourceUnavailable")});
    EXPECT_NE(failing.find(state_of("P", "BadResourceUnavailable")), std::string::npos) << failing << host.err();
    const std::string failed = R"(OPCUA_CONNECT_FAILED {"0":"P","1":"BadResourceUnavailable")";
    EXPECT_TRUE(host.wait_for_err(failed, kWait)) << host.err();
    // Every line of the connect's failure names the namespace.
    EXPECT_EQ(host.err().find(R"(OPCUA_WORKER_FAILED {"0":"Resource)"), std::string::npos) << host.err();

    rlimit inherited{};
    ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &inherited), 0);
    ASSERT_TRUE(set_thread_limit(host.pid(), user_, inherited.rlim_max)); // as the host started with
    const auto raised = std::chrono::steady_clock::now();
    const std::string connected = diagnostics_until(host, {state_of("P", "Good")}, {}, 30s);
    EXPECT_NE(connected.find(state_of("P", "Good")), std::string::npos) << connected << "\n" << host.err();
    EXPECT_LT(std::chrono::steady_clock::now() - raised, 30s);
}

} // namespace host_program_thread_shortage_test
