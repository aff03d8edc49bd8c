// For the device benchmarks: a simulated device served over TCP on loopback by the zuvo-devsim
// server on a thread of the benchmark, with a port of the device link open to it. The calling
// thread's CPU time (ThreadCpuTime.h) is then the library's share: the device runs apart.
#pragma once

#include "bench/device/ThreadCpuTime.h"
#include "device/oxa/DevsimServer.h"
#include "device/oxa/KavOxaDll.h"
#include "device/oxa/SimulatedDevice.h"

#include <memory>
#include <string>
#include <thread>

namespace ZuvoOxa::bench {

class LoopbackDevice {
public:
    explicit LoopbackDevice(std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>())
        : device_(std::move(device)), server_(device_)
    {
        if (!server_.listen(0, error_))
            return;
        serving_ = std::thread([this] { server_.run(); });
        port_ = open_tcp_port("127.0.0.1", server_.port());
    }
    ~LoopbackDevice()
    {
        if (port_ > 0)
            close_port(port_);
        if (serving_.joinable()) {
            server_.stop();
            serving_.join();
        }
    }
    LoopbackDevice(const LoopbackDevice&) = delete;
    LoopbackDevice& operator=(const LoopbackDevice&) = delete;

    // Empty when the server listens and the port is open.
    const std::string& error() const { return error_; }
    std::int32_t port() const { return port_; }
    SimulatedDevice& device() { return *device_; }

private:
    std::shared_ptr<SimulatedDevice> device_;
    DevsimServer server_;
    std::thread serving_;
    std::string error_;
    std::int32_t port_ = 0;
};

} // namespace ZuvoOxa::bench
