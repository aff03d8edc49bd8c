// Shared pieces of the device benchmarks: the calling thread's CPU time (for the library-CPU
// figures) and a simulated device served over TCP on loopback in the benchmark's process.
#pragma once

#include "device/oxa/KavOxaDll.h"
#include "device/sim/DevsimServer.h"
#include "device/sim/SimulatedDevice.h"

#include <ctime>
#include <memory>
#include <string>
#include <thread>

namespace ZuvoOxa::bench {

inline double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Serves the device on a free loopback port from a thread of its own and opens a device port to
// it; both end with the object.
class ServedDevice {
public:
    explicit ServedDevice(std::shared_ptr<SimulatedDevice> device) : server_(std::move(device))
    {
        if (!server_.listen(0, error_)) {
            return;
        }
        serving_ = std::thread([this] { server_.run(); });
        port_ = open_tcp_port("127.0.0.1", server_.port());
    }
    ~ServedDevice()
    {
        if (port_ != 0) {
            close_port(port_);
        }
        server_.stop();
        if (serving_.joinable()) {
            serving_.join();
        }
    }
    ServedDevice(const ServedDevice&) = delete;
    ServedDevice& operator=(const ServedDevice&) = delete;

    bool ok() const { return port_ != 0; }
    const std::string& error() const { return error_; }
    int32_t port() const { return port_; }

private:
    DevsimServer server_;
    std::string error_;
    std::thread serving_;
    int32_t port_ = 0;
};

} // namespace ZuvoOxa::bench
