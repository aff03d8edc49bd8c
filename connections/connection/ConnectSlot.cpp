#include "connections/connection/ConnectSlot.h"

namespace ZuvoOpcUa {

std::uint64_t ConnectSlot::claim_for_worker(Request request)
{
    std::lock_guard lock(mutex_);
    if (claimed_) {
        if (!request.retry) {
            queued_ = std::move(request); // runs once the one under way has ended
        }
        return 0;
    }
    claimed_ = true;
    claimedByRetry_ = request.retry;
    parked_ = std::move(request);
    parkedTicket_ = ++lastTicket_;
    return parkedTicket_;
}

std::optional<ConnectSlot::Request> ConnectSlot::begin(std::uint64_t ticket)
{
    std::lock_guard lock(mutex_);
    if (!parked_ || parkedTicket_ != ticket) {
        return std::nullopt; // taken over by a thread that needed it at once
    }
    std::optional<Request> request = std::move(parked_);
    parked_.reset();
    return request;
}

std::optional<ConnectSlot::Request> ConnectSlot::take_now(const Request& request, bool mayClaim)
{
    std::lock_guard lock(mutex_);
    if (parked_ && !parked_->retry) {
        std::optional<Request> parked = std::move(parked_);
        parked_.reset();
        return parked;
    }
    if (claimed_ || !mayClaim) {
        return std::nullopt;
    }
    claimed_ = true;
    claimedByRetry_ = false;
    return request;
}

void ConnectSlot::claim_when_free()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !claimed_; });
    claimed_ = true;
    claimedByRetry_ = false;
}

std::optional<ConnectSlot::Request> ConnectSlot::finish(bool dropQueued)
{
    std::lock_guard lock(mutex_);
    std::optional<Request> next;
    next.swap(queued_);
    if (dropQueued) {
        next.reset();
    }
    claimedByRetry_ = false; // a queued request is never a retry
    if (!next) {
        claimed_ = false;
        idle_.notify_all();
    }
    return next;
}

std::uint64_t ConnectSlot::park(Request request)
{
    std::lock_guard lock(mutex_);
    parked_ = std::move(request);
    parkedTicket_ = ++lastTicket_;
    return parkedTicket_;
}

bool ConnectSlot::busy() const
{
    std::lock_guard lock(mutex_);
    return claimed_;
}

bool ConnectSlot::retrying() const
{
    std::lock_guard lock(mutex_);
    return claimed_ && claimedByRetry_;
}

bool ConnectSlot::wait_idle(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return !claimed_; });
}

} // namespace ZuvoOpcUa
