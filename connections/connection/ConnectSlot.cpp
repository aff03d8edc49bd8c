#include "connections/connection/ConnectSlot.h"

namespace ZuvoOpcUa {

std::uint64_t ConnectSlot::claim_for_worker(Request request)
{
    std::lock_guard lock(mutex_);
    if (claimed_) {
        queued_ = std::move(request); // runs once the one under way has ended
        return 0;
    }
    claimed_ = true;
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
    if (parked_) {
        std::optional<Request> parked = std::move(parked_);
        parked_.reset();
        return parked;
    }
    if (claimed_ || !mayClaim) {
        return std::nullopt;
    }
    claimed_ = true;
    return request;
}

std::optional<ConnectSlot::Request> ConnectSlot::finish(bool dropQueued)
{
    std::lock_guard lock(mutex_);
    std::optional<Request> next;
    next.swap(queued_);
    if (dropQueued) {
        next.reset();
    }
    if (!next) {
        claimed_ = false;
        notify_if_idle();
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

void ConnectSlot::abandon(std::uint64_t ticket)
{
    std::lock_guard lock(mutex_);
    if (!parked_ || parkedTicket_ != ticket) {
        return; // a thread took it over and holds the slot
    }
    parked_.reset();
    queued_.reset();
    claimed_ = false;
    notify_if_idle();
}

void ConnectSlot::enter_direct()
{
    std::lock_guard lock(mutex_);
    ++direct_;
}

void ConnectSlot::leave_direct()
{
    std::lock_guard lock(mutex_);
    --direct_;
    notify_if_idle();
}

bool ConnectSlot::busy() const
{
    std::lock_guard lock(mutex_);
    return busy_locked();
}

bool ConnectSlot::wait_idle(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return !busy_locked(); });
}

void ConnectSlot::notify_if_idle()
{
    if (!busy_locked()) {
        idle_.notify_all();
    }
}

} // namespace ZuvoOpcUa
