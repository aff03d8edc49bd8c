// StatusRecorder: records every connection status a session reports, for tests that wait for a
// sequence of them (connect, reconnects, keep-alive failures, close). It serves as the callback of
// a UaSession and, through listener(), as the status listener of a ClientSession.
#pragma once

#include "uaclient/client/UaSessionCallback.h"
#include "uaclient/session/ClientSession.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace UaTest {

// Called on the session's threads; wait_for on the test's thread. Must outlive the session.
class StatusRecorder : public UaClientSdk::UaSessionCallback {
public:
    void connectionStatusChanged(std::uint32_t, UaClientSdk::UaClient::ServerStatus status) override
    {
        record(static_cast<int>(status));
    }

    UaStack::ClientSession::StatusListener listener()
    {
        return [this](UaStack::SessionStatus status) { record(static_cast<int>(status)); };
    }

    // The statuses so far, once there are `count` of them or `limit` has passed.
    std::vector<int> wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return statuses_.size() >= count; });
        return statuses_;
    }

private:
    void record(int status)
    {
        // Signalled under the lock: the test may destroy the recorder as soon as it sees the status.
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> statuses_;
};

} // namespace UaTest
