/*
 * Runs zuvo-devsim as a child process for tests. Each start stops any earlier child, makes the
 * temporary folder once, and launches the program. The program must print its port as the first
 * line on a pipe. launch remembers the description, so restart can relaunch on the same port. stop
 * kills and reaps the child and resets pid and port. pause and resume signal the child and wait
 * for the state change to be reported, and the destructor stops the child and deletes the folder.
 */
#include "DevsimProcess.h"

#include "tests/support/system/SpawnChild.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ZuvoOxa::testing {
namespace {

// An empty variable counts as unset, so "ZUVO_SOURCE_DIR=" falls back to ".".
std::string env_or(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

} // namespace

std::string DevsimProcess::data_path(const std::string& relative)
{
    return env_or("ZUVO_SOURCE_DIR", ".") + "/tests/device/" + relative;
}

bool DevsimProcess::make_folder()
{
    // The folder is made once per object and reused by later starts and restarts, which write the
    // description and log into it again.
    if (!dir_.empty()) {
        return true;
    }
    char pattern[] = "/tmp/zuvo-devsim-XXXXXX";
    if (!::mkdtemp(pattern)) {
        error_ = "cannot make a temporary folder";
        return false;
    }
    dir_ = pattern;
    return true;
}

DevsimProcess::~DevsimProcess()
{
    stop();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool DevsimProcess::start_with_json(const std::string& descriptionJson)
{
    stop();
    if (!make_folder()) {
        return false;
    }
    // The JSON text is written into the folder, and the program reads it from there.
    std::ofstream(dir_ + "/description.json") << descriptionJson;
    return launch(dir_ + "/description.json");
}

bool DevsimProcess::start_with_file(const std::string& descriptionPath)
{
    stop();
    return make_folder() && launch(descriptionPath);
}

bool DevsimProcess::restart()
{
    // Copied before stop(), which resets port_ to 0.
    const uint16_t port = port_;
    if (description_.empty() || port == 0) {
        error_ = "not started";
        return false;
    }
    stop();
    return launch(description_, port);
}

bool DevsimProcess::launch(const std::string& descriptionPath, uint16_t fixedPort)
{
    description_ = descriptionPath;
    // The first start passes "--port 0", and the program reports the port it actually listens on.
    // restart passes the earlier port instead.
    const std::string portText = std::to_string(fixedPort);
    std::string program = env_or("ZUVO_BINARY_DIR", ".") + "/bin/zuvo-devsim";
    std::string logPath = dir_ + "/devsim.log";
    int out[2];
    // Both ends are close-on-exec. The parent closes its write end right after spawning, so if the
    // child dies before printing, read sees end of file instead of blocking.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error_ = "cannot make a pipe";
        return false;
    }
    const pid_t pid = ZuvoTest::spawn_child({program, "--description", descriptionPath, "--port", portText},
                                            {.out = out[1], .errPath = logPath});
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        error_ = "cannot start " + program;
        return false;
    }
    pid_ = pid;
    std::string line;
    bool ready = false;
    // Reads one byte at a time up to the first newline. Each byte may wait up to 10 s, and a
    // time-out, read error or end of file ends the wait without readiness.
    while (!ready) {
        pollfd fd{out[0], POLLIN, 0};
        if (::poll(&fd, 1, 10000) <= 0) {
            break;
        }
        char c = 0;
        if (::read(out[0], &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            ready = true;
        } else {
            line += c;
        }
    }
    ::close(out[0]);
    char* end = nullptr;
    // For example "40123" parses fully and is accepted, while "", "40123x" (end not at the
    // terminator) and "70000" (above 65535) all fail.
    long port = ready ? std::strtol(line.c_str(), &end, 10) : 0;
    if (!ready || line.empty() || *end != '\0' || port <= 0 || port > 65535) {
        // The log is read before stop() so the error shows what the program wrote to standard
        // error.
        error_ = program + " did not come up: " + log();
        stop();
        return false;
    }
    port_ = static_cast<uint16_t>(port);
    error_.clear();
    return true;
}

std::string DevsimProcess::log() const
{
    std::ifstream file(dir_ + "/devsim.log");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void DevsimProcess::pause()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGSTOP);
        // WUNTRACED makes waitpid return once the stop has taken effect; EINTR just retries.
        int status = 0; // returns once every thread of it has stopped
        while (::waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
    }
}

void DevsimProcess::resume()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
        int status = 0;
        // WCONTINUED waits until the child is reported running again.
        while (::waitpid(pid_, &status, WCONTINUED) < 0 && errno == EINTR) {
        }
    }
}

void DevsimProcess::kill() { stop(); }

void DevsimProcess::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // Reaps the child so no zombie remains; retried when a signal interrupts the wait.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Reset only when a child existed, so stop() on an idle object changes nothing.
        pid_ = -1;
        port_ = 0;
    }
}

} // namespace ZuvoOxa::testing
