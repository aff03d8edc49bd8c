// A clock of a test's own for a worker group's delayed work (connect retries): it moves only when
// told, so that a test sees a failure before the retry that mends it.
#pragma once

#include "connections/workers/WorkerGroup.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace ZuvoTest {

class ManualWorkerClock {
public:
    ZuvoOpcUa::WorkerGroup::Clock::time_point now() const
    {
        return ZuvoOpcUa::WorkerGroup::Clock::time_point(std::chrono::milliseconds(elapsedMs_.load()));
    }
    // Moves the clock on and tells the group, whose due work then runs.
    void advance(std::chrono::milliseconds by, ZuvoOpcUa::WorkerGroup& group)
    {
        elapsedMs_ += by.count();
        group.clock_advanced();
    }

private:
    std::atomic<std::int64_t> elapsedMs_{1'000'000};
};

} // namespace ZuvoTest
