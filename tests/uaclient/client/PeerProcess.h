// PeerProcess: the one launcher of the node-opcua test peer (tests/peer/server.js) for every test
// program. Starts it as a child process, waits for its ready line (as long as the peer runs and
// has said it is starting) and stops it again; tests that
// restart it on its port start it with start_restartable. When ZUVO_PEER_URL is set
// (tests/peer/run-with-peer.sh), start() without arguments uses that peer and starts nothing.
// Header-only, so that the test programs of every folder can use it.
//
//   UaTest::PeerProcess peer;
//   const std::string error = peer.start();
//   ASSERT_EQ(error, "");
//   connect_to(peer.url());
#pragma once

#include "tests/support/system/SpawnChild.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace UaTest {

// A loopback port below the kernel's ephemeral range that is free when asked, picked at random;
// 0 when the range leaves no room below it. Peers started with port 0 and the clients' own ends
// of their connections never land there, so the port stays free for the test that took it: to
// start a peer there later, to restart one, or to stand for an endpoint where nothing listens.
inline int quiet_port()
{
    int low = 32768;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d", &low) != 1) {
            low = 32768;
        }
        std::fclose(range);
    }
    if (low < 12000) {
        return 0;
    }
    std::random_device seed;
    std::uniform_int_distribution<int> pick(10000, low - 1);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = pick(seed);
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0) {
            return 0;
        }
        int reuse = 1; // as the peer binds: a port whose old connections linger in TIME_WAIT is free
        ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (free) {
            return port;
        }
    }
    return 0;
}

class PeerProcess {
public:
    // How long a peer may take to say that it is starting (node loading the script), and how
    // long in all one that has said so may take to be ready.
    static constexpr int kStartingWaitSeconds = 120;
    static constexpr int kReadyWaitSeconds = 900;

    ~PeerProcess() { stop(); }

    // The peer's folder: tests/peer below ZUVO_SOURCE_DIR (set by CTest), else below the current
    // directory.
    static std::string peer_folder()
    {
        const char* sourceDir = std::getenv("ZUVO_SOURCE_DIR");
        return std::string(sourceDir ? sourceDir : ".") + "/tests/peer";
    }

    // Empty text on success, else why the peer could not start.
    // `nodeFlags` go to node itself, in front of the script.
    std::string start(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& nodeFlags = {})
    {
        if (const char* external = std::getenv("ZUVO_PEER_URL");
            external != nullptr && *external != '\0' && arguments.empty()) {
            url_ = external;
            return {};
        }
        return start_own(arguments, nodeFlags);
    }

    // A peer of this process's own that a test restarts on its port (or replaces with another on
    // it), on a port from quiet_port(): no other test's peer can take it while this one is down.
    std::string start_restartable(const std::vector<std::string>& arguments = {})
    {
        std::string error;
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int port = quiet_port();
            if (port == 0) {
                return start_own(arguments); // no room below the range: a port from it
            }
            std::vector<std::string> withPort = arguments;
            withPort.insert(withPort.end(), {"--port", std::to_string(port)});
            error = start_own(withPort);
            if (error.empty()) {
                return {};
            }
        }
        return error;
    }

    // As start, but always a peer of this process's own, also when ZUVO_PEER_URL is set.
    std::string start_own(const std::vector<std::string>& arguments = {},
                          const std::vector<std::string>& nodeFlags = {})
    {
        url_.clear(); // a restart's ready line, not the last start's, says that it is up
        const std::string peerDir = peer_folder();
        if (access((peerDir + "/node_modules/node-opcua").c_str(), F_OK) != 0) {
            return "test peer not installed in " + peerDir + " (npm ci)";
        }
        // The peer's stdout goes to a file: it keeps logging after the ready line, and a pipe
        // nobody reads would break it.
        // Both ends are close-on-exec: a peer started later must not inherit another peer's
        // standard input, or that peer would outlive a test program that dies.
        char outPath[] = "/tmp/zuvo-peer-XXXXXX";
        const int outFile = mkostemp(outPath, O_CLOEXEC);
        int in[2];
        if (outFile < 0 || pipe2(in, O_CLOEXEC) != 0) {
            return "cannot create the peer's output file";
        }
        std::vector<std::string> args{"node"};
        args.insert(args.end(), nodeFlags.begin(), nodeFlags.end());
        args.insert(args.end(), {peerDir + "/server.js", "--stop-on-stdin-close"});
        args.insert(args.end(), arguments.begin(), arguments.end());
        pid_ = ZuvoTest::spawn_child(args, {.in = in[0], .out = outFile, .searchPath = true});
        close(outFile);
        close(in[0]);
        stdinWrite_ = in[1];
        if (pid_ < 0) {
            unlink(outPath);
            stop();
            return "cannot start node (is it on PATH?)";
        }
        // The peer says at once that it is starting; it is waited for as long as it runs and has not
        // said that it is ready (making its certificate takes minutes on a busy machine), up to a
        // generous bound. A peer that never says it is starting is given up on sooner.
        const std::string startingMarker = "ZUVO_PEER_STARTING";
        const std::string readyMarker = "ZUVO_PEER_READY ";
        bool starting = false;
        for (int tenths = 0;; ++tenths) {
            if (FILE* file = std::fopen(outPath, "r")) {
                char line[1024];
                while (std::fgets(line, sizeof line, file) != nullptr) {
                    std::string text(line);
                    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                        text.pop_back();
                    }
                    if (text.rfind(readyMarker, 0) == 0) {
                        url_ = text.substr(readyMarker.size());
                    } else if (text == startingMarker) {
                        starting = true;
                    }
                }
                std::fclose(file);
            }
            if (!url_.empty()) {
                unlink(outPath);
                return {};
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                unlink(outPath);
                stop();
                return "test peer ended before it was ready (" +
                       (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                          : "signal " + std::to_string(WTERMSIG(status))) +
                       "; its log is on stderr)";
            }
            if (tenths >= (starting ? kReadyWaitSeconds : kStartingWaitSeconds) * 10) {
                break;
            }
            usleep(100000);
        }
        unlink(outPath);
        stop();
        return starting ? "test peer still not ready after " + std::to_string(kReadyWaitSeconds) +
                              " s (its log, on stderr, says where it was)"
                        : "test peer did not say it was starting within " + std::to_string(kStartingWaitSeconds) +
                              " s (its log, on stderr, says where it was)";
    }

    void stop() { end_with(SIGTERM); }
    // Kills the peer at once, as a crash would.
    void kill_now() { end_with(SIGKILL); }

    // Sends the signal, reaps the process and closes its standard input.
    void end_with(int signal)
    {
        if (pid_ > 0) {
            kill(pid_, signal);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (stdinWrite_ >= 0) {
            close(stdinWrite_);
            stdinWrite_ = -1;
        }
    }

    // Sends a signal without waiting (SIGSTOP / SIGCONT pause and resume the peer).
    void send_signal(int signal)
    {
        if (pid_ > 0) {
            kill(pid_, signal);
        }
    }
    [[nodiscard]] const std::string& url() const { return url_; }
    [[nodiscard]] std::string port() const { return url_.substr(url_.rfind(':') + 1); }

private:
    pid_t pid_ = -1;
    int stdinWrite_ = -1;
    std::string url_;
};

} // namespace UaTest
