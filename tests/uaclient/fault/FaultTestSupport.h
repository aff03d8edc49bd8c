// Helpers of the fault suite: a guard that ends the program when a step hangs (a hang must fail
// the suite, not block it), the process's CPU time (to tell waiting from spinning), and a
// session on the plain socket transport with one Int32 variable of the test peer to write and
// read.
#pragma once

#include "uaclient/codec/services/ReadService.h"
#include "uaclient/codec/services/WriteService.h"
#include "uaclient/session/ClientSession.h"
#include "uaclient/transport/TcpTransport.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace UaFaultTest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Aborts the test program when it is not destroyed within `limit`.
class HangGuard {
public:
    HangGuard(std::chrono::milliseconds limit, std::string what) : what_(std::move(what))
    {
        thread_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, limit, [this] { return isDone_; })) {
                std::fprintf(stderr, "HANG: %s did not end within %lld ms\n", what_.c_str(),
                             static_cast<long long>(limit.count()));
                std::abort();
            }
        });
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(mutex_);
            isDone_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool isDone_ = false;
    std::thread thread_;
};

// CPU time of the whole process (all threads), in seconds.
inline double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline UaStack::SessionOptions fault_options(std::chrono::milliseconds connectTimeout)
{
    UaStack::SessionOptions options;
    options.applicationName = "zuvo-fault-test";
    options.applicationUri = "urn:zuvo:fault-test";
    options.connectTimeout = connectTimeout;
    options.watchdogTime = 500ms;
    options.watchdogTimeout = 500ms;
    options.reconnectDelay = 100ms;
    return options;
}

inline std::unique_ptr<UaStack::ClientSession> make_session()
{
    return std::make_unique<UaStack::ClientSession>([] { return std::make_unique<UaStack::TcpTransport>(); });
}

// The test peer's writable Int32 and the value it starts with.
inline UaNodeId int32_node() { return UaNodeId(UaString("Demo.Scalars.Int32"), 1); }
constexpr std::int32_t kInitialInt32 = -123456;

inline UaStatusCode write_int32(UaStack::ClientSession& session, std::int32_t value, std::chrono::milliseconds timeout)
{
    UaStack::WriteRequest request;
    UaStack::WriteValue& item = request.nodesToWrite.emplace_back();
    item.nodeId = int32_node();
    item.value.value.set_int32(value);
    UaStack::WriteResponse response;
    UaStack::CallSettings settings;
    settings.timeout = timeout;
    const UaStatusCode status = session.invoke(request, response, settings);
    if (status != OpcUa_Good) {
        return status;
    }
    return response.results.size() == 1 ? response.results[0] : OpcUa_BadUnknownResponse;
}

inline UaStatusCode read_int32(UaStack::ClientSession& session, std::int32_t& value, std::chrono::milliseconds timeout)
{
    UaStack::ReadRequest request;
    request.nodesToRead.push_back({int32_node(), UaStack::AttributeId_Value});
    UaStack::ReadResponse response;
    UaStack::CallSettings settings;
    settings.timeout = timeout;
    const UaStatusCode status = session.invoke(request, response, settings);
    if (status != OpcUa_Good) {
        return status;
    }
    if (response.results.size() != 1 || response.results[0].statusCode != OpcUa_Good) {
        return OpcUa_BadUnknownResponse;
    }
    std::int64_t number = 0;
    if (!response.results[0].value.to_int64(number)) {
        return OpcUa_BadTypeMismatch;
    }
    value = static_cast<std::int32_t>(number);
    return OpcUa_Good;
}

// Reads until a read is Good or `limit` passes; the seconds it took, or a negative number.
inline double seconds_until_good_read(UaStack::ClientSession& session, std::chrono::milliseconds limit)
{
    const auto start = Clock::now();
    while (Clock::now() - start < limit) {
        std::int32_t value = 0;
        if (read_int32(session, value, 500ms) == OpcUa_Good) {
            return seconds_since(start);
        }
        std::this_thread::sleep_for(20ms);
    }
    return -1.0;
}

} // namespace UaFaultTest
