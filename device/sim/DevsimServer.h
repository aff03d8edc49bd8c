// DevsimServer: serves a simulated device over TCP on loopback with the devsim frame protocol,
// one thread per connection. Malformed frames close their connection; the device lives on.
#pragma once

#include "device/sim/SimulatedDevice.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ZuvoOxa {

class DevsimServer {
public:
    using Log = std::function<void(const std::string&)>;

    explicit DevsimServer(std::shared_ptr<SimulatedDevice> device, Log log = {});
    ~DevsimServer();
    DevsimServer(const DevsimServer&) = delete;
    DevsimServer& operator=(const DevsimServer&) = delete;

    // Listens on 127.0.0.1:port (0: any free port); false and a message when that fails.
    bool listen(uint16_t port, std::string& error);
    uint16_t port() const { return port_; }
    // Accepts connections until stop(); call from one thread.
    void run();
    // Ends run() and every connection; safe from any thread.
    void stop();

private:
    void serve(int fd);
    void say(const std::string& text) const;

    std::shared_ptr<SimulatedDevice> device_;
    Log log_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_; // guards connections_
    struct Connection {
        int fd;
        std::thread thread;
    };
    std::list<Connection> connections_;
};

} // namespace ZuvoOxa
