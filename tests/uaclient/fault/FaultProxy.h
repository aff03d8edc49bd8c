// A loopback TCP proxy between the client and a real server that misbehaves on demand: it
// forwards UA-TCP messages (chunks) whole and can flip bits in them, drop or duplicate them,
// rewrite the request id of the server's answers, stall all traffic, and cut every connection.
// Used to show that the client survives damaged traffic and recovers once it is clean again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace UaFaultTest {

enum class Direction { ToServer, ToClient };

// Faults applied to the next chunks (from the first Message chunk on; the handshake and the
// OpenSecureChannel exchange pass untouched unless `includeOpen` is set). Counters count down as
// chunks go through.
struct FaultPlan {
    Direction direction = Direction::ToClient;
    int flipBits = 0;        // chunks that get one bit flipped (after the 8-byte header)
    int dropChunks = 0;      // chunks dropped
    int duplicateChunks = 0; // chunks sent twice
    int strayIds = 0;        // server chunks whose request id is replaced by one never sent
    bool includeOpen = false;
    // Only connections accepted after inject() count: with a cut, the first answers of the
    // client's reconnect (after the handshake and OpenSecureChannel, its first Message answer
    // is that of the re-activation).
    bool newConnectionsOnly = false;
};

// Thread use: the proxy runs its own threads; every public member may be called from any
// thread. The destructor cuts everything and joins the threads.
class FaultProxy {
public:
    // Listens on 127.0.0.1 (a free port) and forwards to 127.0.0.1:`serverPort`.
    explicit FaultProxy(int serverPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    [[nodiscard]] std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port_); }
    void set_server_port(int serverPort) { serverPort_.store(serverPort); }

    // Replaces the plan (counters start again).
    void inject(const FaultPlan& plan);
    // Holds every byte in both directions while stalled (kept and sent on when released).
    void stall(bool isStalled) { stalled_.store(isStalled); }
    // Closes every open connection (new ones are accepted).
    void cut();
    // Clean traffic from now on: no plan, no stall.
    void heal();
    [[nodiscard]] int connections_accepted() const { return accepted_.load(); }

private:
    struct Link;
    void accept_loop();
    void pump(std::shared_ptr<Link> link);
    // Applies the plan to one chunk of connection number `link`; returns how many times it is
    // to be sent (0, 1 or 2).
    int apply(Direction direction, int link, std::vector<std::uint8_t>& chunk);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<int> serverPort_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptThread_;
    std::mutex mutex_; // guards the members below
    FaultPlan plan_;
    int planFirstLink_ = 0; // with newConnectionsOnly: the number of the first connection the plan applies to
    std::mt19937 random_{12345};
    std::vector<std::shared_ptr<Link>> links_;
    std::vector<std::thread> pumps_;
};

} // namespace UaFaultTest
