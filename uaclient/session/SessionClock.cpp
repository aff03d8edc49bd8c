// The steady clock as a session's time source.
#include "uaclient/session/SessionClock.h"

namespace UaStack {
namespace {

class SteadySessionClock final : public SessionClock {
public:
    [[nodiscard]] time_point now() const override { return std::chrono::steady_clock::now(); }
    void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                    time_point deadline) const override
    {
        (void)wake.wait_until(lock, deadline);
    }
};

} // namespace

const std::shared_ptr<const SessionClock>& SessionClock::steady()
{
    static const std::shared_ptr<const SessionClock> clock = std::make_shared<SteadySessionClock>();
    return clock;
}

} // namespace UaStack
