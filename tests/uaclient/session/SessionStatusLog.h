// SessionStatusLog: a ClientSession status listener that records every status the session
// reports, for tests that wait for a sequence of them (connect, reconnect, close).
#pragma once

#include "uaclient/session/ClientSession.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace UaTest {

// Called on the session's threads; wait_for on the test's thread. Must outlive the session.
class SessionStatusLog {
public:
    UaStack::ClientSession::StatusListener listener()
    {
        return [this](UaStack::SessionStatus status) {
            std::lock_guard lock(mutex_);
            statuses_.push_back(static_cast<int>(status));
            changed_.notify_all();
        };
    }
    // The statuses so far, once there are `count` of them or `limit` has passed.
    std::vector<int> wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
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
