// StatusRecorder: a session callback that records every connection status the session reports,
// for tests that wait for a sequence of them (reconnects, keep-alive failures).
#pragma once

#include "uaclient/client/UaSessionCallback.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace UaTest {

// Called on the session's threads; wait_for on the test's thread.
class StatusRecorder : public UaClientSdk::UaSessionCallback {
public:
    void connectionStatusChanged(std::uint32_t, UaClientSdk::UaClient::ServerStatus status) override
    {
        {
            std::lock_guard lock(mutex_);
            statuses_.push_back(static_cast<int>(status));
        }
        changed_.notify_all();
    }

    // The statuses so far, once there are `count` of them or `limit` has passed.
    std::vector<int> wait_for(std::size_t count, std::chrono::seconds limit)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return statuses_.size() >= count; });
        return statuses_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> statuses_;
};

} // namespace UaTest
