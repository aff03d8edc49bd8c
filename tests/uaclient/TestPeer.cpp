// Spawning and stopping the node-opcua test peer.
#include "TestPeer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Declared here so posix_spawnp hands the child this process's own environment, including the PATH
// that is searched for node.
extern char** environ;

namespace UaTestSupport {
namespace {

// Gives the file's whole contents as one string; it is used only to add the peer's stderr log to a
// start error.
std::string read_file(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

std::string TestPeer::source_dir()
{
    // ZUVO_SOURCE_DIR wins when set; otherwise paths are resolved from the current working
    // directory.
    const char* dir = std::getenv("ZUVO_SOURCE_DIR");
    return dir ? dir : std::filesystem::current_path().string();
}

std::unique_ptr<TestPeer> TestPeer::start(const std::vector<std::string>& args, std::string& error,
                                          int readyTimeoutMs)
{
    const std::string peerDir = source_dir() + "/tests/peer";
    // Checked before spawning so that a missing install gives a clear message instead of a node
    // error.
    if (!std::filesystem::exists(peerDir + "/node_modules/node-opcua")) {
        error = "test peer not installed: run 'npm ci' in " + peerDir;
        return nullptr;
    }
    std::unique_ptr<TestPeer> peer(new TestPeer());
    // mkstemp replaces the XXXXXX in place, so the array then holds the real path that stderrPath_
    // stores.
    char stderrTemplate[] = "/tmp/zuvo-peer-stderr-XXXXXX";
    const int stderrFd = mkstemp(stderrTemplate);
    if (stderrFd < 0) {
        error = "cannot create the peer's log file";
        return nullptr;
    }
    // From here on, each early return destroys peer, and its destructor removes this log file.
    peer->stderrPath_ = stderrTemplate;

    int out[2];
    int in[2];
    // O_CLOEXEC keeps the pipe ends out of the child except where the file actions dup2 them onto
    // 0, 1 and 2, which clears the flag on the new descriptors.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
        close(stderrFd);
        error = "pipe failed";
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);

    // With --stop-on-stdin-close, the child sees end of input on stdin once stdinFd_ is closed,
    // including when this process dies.
    std::vector<std::string> argv = {"node", peerDir + "/server.js", "--stop-on-stdin-close"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    const int rc = posix_spawnp(&peer->pid_, "node", &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends so that read on out[0] returns 0 once the child exits and
    // no writer is left.
    close(in[0]);
    close(out[1]);
    close(stderrFd);
    peer->stdinFd_ = in[1];
    if (rc != 0) {
        // Reset so the destructor neither signals nor waits on a pid that was never started.
        peer->pid_ = -1;
        close(out[0]);
        error = "cannot start node: " + std::string(strerror(rc));
        return nullptr;
    }

    peer->stdoutFd_ = out[0]; // kept open until the peer is stopped, so its writes never fail

    // Wait for "ZUVO_PEER_READY <url>\n" (node-opcua logs other lines to stdout as well).
    const std::string prefix = "ZUVO_PEER_READY ";
    std::string output;
    // Both the prefix and a newline after it are needed, so a URL split across two reads is never
    // taken half read.
    const auto ready = [&] {
        const std::size_t at = output.find(prefix);
        return at != std::string::npos && output.find('\n', at) != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyTimeoutMs);
    while (!ready()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd pfd{out[0], POLLIN, 0};
        // A poll timeout or error goes back to the top of the loop, where the deadline is checked
        // again.
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break; // the peer exited
        }
        output.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t start = output.find(prefix);
    const std::size_t end = output.find('\n', start);
    if (start == std::string::npos || end == std::string::npos) {
        error = "test peer did not get ready: " + output + read_file(peer->stderrPath_);
        return nullptr; // the destructor stops it
    }
    peer->url_ = output.substr(start + prefix.size(), end - start - prefix.size());
    return peer;
}

TestPeer::~TestPeer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // waitpid is retried on EINTR so the child is reaped before its pipes are closed.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (stdinFd_ >= 0) {
        close(stdinFd_);
    }
    if (stdoutFd_ >= 0) {
        close(stdoutFd_);
    }
    if (!stderrPath_.empty()) {
        std::remove(stderrPath_.c_str());
    }
}

int TestPeer::port() const
{
    const std::size_t colon = url_.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(url_.c_str() + colon + 1);
}

} // namespace UaTestSupport
