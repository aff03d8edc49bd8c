// SIGTERM to the host program while a command group waits on a server that has gone silent (the
// node-opcua peer stopped with SIGSTOP) or that never answers at all (a listener that accepts
// nothing): the program ends at once instead of after the call's or the connect's time-out, which
// are set far beyond what the test allows, and the group still gets its answer line.
#include "tests/connections/PeerTestSupport.h"
#include "tests/support/system/SpawnChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace host_program_shutdown_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string binary_dir()
{
    const char* dir = std::getenv("ZUVO_BINARY_DIR");
    return fs::absolute(dir != nullptr ? dir : ".").string();
}

// zuvo-host as a child process: groups go to its standard input, its standard output and error
// are collected.
class HostProcess {
public:
    explicit HostProcess(const std::vector<std::string>& arguments)
    {
        int in[2];
        int out[2];
        int err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ZuvoTest::spawn_child(arguments, {.in = in[0], .out = out[1], .err = err[1]});
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_ = in[1];
        readers_.emplace_back([this, fd = out[0]] { collect(fd, stdout_); });
        readers_.emplace_back([this, fd = err[0]] { collect(fd, stderr_); });
    }
    ~HostProcess()
    {
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (stdin_ >= 0) {
            ::close(stdin_);
        }
        for (auto& reader : readers_) {
            reader.join();
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    void send_line(const std::string& line) { (void)!::write(stdin_, (line + "\n").data(), line.size() + 1); }
    [[nodiscard]] std::string out() const
    {
        std::lock_guard lock(mutex_);
        return stdout_;
    }
    [[nodiscard]] std::string err() const
    {
        std::lock_guard lock(mutex_);
        return stderr_;
    }
    // Polls until the condition holds or the limit passes; the last answer.
    bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) const
    {
        const auto end = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    [[nodiscard]] std::size_t answer_lines() const
    {
        const std::string text = out();
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    // Whether one of the program's threads has this name (/proc/<pid>/task/<tid>/comm).
    [[nodiscard]] bool has_thread(const std::string& name) const
    {
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
            std::string comm;
            std::ifstream(task.path() / "comm") >> comm;
            if (comm == name) {
                return true;
            }
        }
        return false;
    }
    // The exit status once the program has ended within `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (pid_ > 0 && !exitStatus_ && Clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        return exitStatus_;
    }

private:
    void collect(int fd, std::string& text)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            std::lock_guard lock(mutex_);
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    std::optional<int> exitStatus_;
    mutable std::mutex mutex_;
    std::string stdout_;
    std::string stderr_;
    std::vector<std::thread> readers_;
};

// A stopped peer is let go on every way out of the test (a stopped process never ends).
struct ResumeOnExit {
    UaTest::PeerProcess& peer;
    ~ResumeOnExit() { peer.send_signal(SIGCONT); }
};

TEST(HostProgramShutdown, ASignalEndsTheProgramWithoutWaitingForASilentServer)
{
    const std::string hostProgram = binary_dir() + "/bin/zuvo-host";
    const std::string library = binary_dir() + "/lib/libZuvoOpcUa.so";
    if (!fs::exists(hostProgram) || !fs::exists(library)) {
        GTEST_SKIP() << "zuvo-host or the extension library is not built";
    }
    // The requirement is 2 s; the test allows more for a loaded machine, far below the time-outs.
    constexpr auto kLimit = 10s;
    const std::string group = R"({"commands": [{"mapping": "Root::P1", "path": "Demo::Scalars::Int32"}]})";
    const struct {
        const char* label;
        bool stoppedPeer; // else a listener that accepts nothing
    } cases[] = {
        {"a read waits on a stopped server (read time-out 600 s)", true},
        {"a connect waits on a server that never answers (connect time-out 600 s)", false},
    };
    for (const auto& c : cases) {
        UaTest::PeerProcess peer;
        ZuvoTest::SilentListener silent;
        std::string endpoint = silent.url();
        if (c.stoppedPeer) {
            const std::string error = peer.start({"--port", "0"}); // a peer of its own: it is stopped
            ASSERT_EQ(error, "") << c.label;
            endpoint = peer.url();
        }
        ResumeOnExit resume{peer};
        const std::string config = testing::TempDir() + "zuvo-shutdown.json";
        std::ofstream(config) << R"({"namespaces": {"P1": {"endpoint": ")" << endpoint
                              << R"(", "connection": "C1", "security": "S1", "advanced": "A1"}},
          "connectionSettings": {"C1": {"connectionTimeout": ")"
                              << (c.stoppedPeer ? "PT10S" : "PT600S") << R"(", "readTimeout": "PT600S"}},
          "securitySettings": {"S1": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},
          "advancedSettings": {"A1": {}}})";
        std::vector<std::string> arguments{hostProgram, "--extension", library, "--config", config};
        if (c.stoppedPeer) {
            arguments.insert(arguments.end(), {"--wait-connected", "30"});
        }
        HostProcess host(arguments);
        ASSERT_GT(host.pid(), 0) << c.label;
        std::size_t answers = 0;
        // Sends the group and tells whether it is still unanswered, on the host's request thread,
        // half a second later: it waits on the server.
        const auto sendUntilWaiting = [&] {
            EXPECT_TRUE(host.eventually([&] { return !host.has_thread("zuvo-request"); })) << "a group still runs";
            host.send_line(group);
            EXPECT_TRUE(
                host.eventually([&] { return host.has_thread("zuvo-request") || host.answer_lines() > answers; }));
            std::this_thread::sleep_for(500ms);
            if (host.answer_lines() == answers) {
                return true;
            }
            ++answers;
            return false;
        };
        bool waiting = false;
        if (c.stoppedPeer) {
            ASSERT_TRUE(host.eventually([&] {
                return host.err().find("every namespace is connected") != std::string::npos;
            })) << c.label
                << host.err();
            // One group while the server answers (the path is resolved and kept, the session is
            // up, and stays up: a connect queued behind the first leaves it alone), then the
            // same group, whose read goes to the stopped server.
            host.send_line(group);
            ++answers;
            ASSERT_TRUE(host.eventually([&] { return host.answer_lines() == answers; })) << c.label << host.err();
            ASSERT_NE(host.out().rfind("\"extensionResult\":0,"), std::string::npos) << c.label << host.out();
            peer.send_signal(SIGSTOP);
            waiting = sendUntilWaiting();
        } else {
            waiting = sendUntilWaiting();
        }
        ASSERT_TRUE(waiting) << c.label << ": the group never waited on the server\n" << host.out();
        const auto signalled = Clock::now();
        ASSERT_EQ(::kill(host.pid(), SIGTERM), 0);
        const std::optional<int> status = host.wait_exit(60s);
        const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
        std::printf("[ shutdown ] %s: ended %.2f s after SIGTERM\n", c.label, seconds);
        ASSERT_TRUE(status.has_value()) << c.label << ": still running 60 s after SIGTERM";
        EXPECT_LT(seconds, std::chrono::duration<double>(kLimit).count()) << c.label;
        EXPECT_EQ(*status, 0) << c.label << host.err();
        // The group that was waiting is answered, with a failure (BadShutdown where the shutdown
        // cut the call off; BadServerNotConnected where the command's next call found the session
        // already closed).
        EXPECT_EQ(host.answer_lines(), answers + 1) << c.label << host.out();
        const std::string output = host.out();
        const std::size_t lineStart = output.size() < 2 ? std::string::npos : output.rfind('\n', output.size() - 2);
        const std::string last = output.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
        EXPECT_EQ(last.find("\"extensionResult\":0,"), std::string::npos) << c.label << last;
        std::printf("[ shutdown ] answer: %s", last.c_str());
        fs::remove(config);
    }
}

} // namespace host_program_shutdown_test
