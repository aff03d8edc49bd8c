#include "connections/connection/ConnectSlot.h"

#include "uaclient/transport/ServerWait.h"

namespace ZuvoOpcUa {

std::uint64_t ConnectSlot::claim_for_worker(Request request, std::shared_ptr<void> runner)
{
    std::lock_guard lock(mutex_);
    if (claimed_) {
        if (!request.retry) {
            queued_ = std::move(request); // runs once the one under way has ended
            queuedRunner_.swap(runner);   // the one replaced goes with `runner`, after the lock
        }
        return 0;
    }
    claimed_ = true;
    claimedByRetry_ = request.retry;
    parked_ = std::move(request);
    parkedTicket_ = ++lastTicket_;
    return parkedTicket_;
}

bool ConnectSlot::queue_behind(Request& request)
{
    std::lock_guard lock(mutex_);
    if (!claimed_) {
        return false;
    }
    if (!request.retry) {
        queued_ = std::move(request); // runs once the one under way has ended
        queuedRunner_.reset();
    }
    return true;
}

std::optional<ConnectSlot::Request> ConnectSlot::begin(std::uint64_t ticket)
{
    std::lock_guard lock(mutex_);
    if (!parked_ || parkedTicket_ != ticket) {
        return std::nullopt; // begun already, or dropped
    }
    std::optional<Request> request = std::move(parked_);
    parked_.reset();
    return request;
}

std::uint64_t ConnectSlot::ask_now(const Request& request, bool mayClaim)
{
    std::lock_guard lock(mutex_);
    if (!claimed_) {
        if (!mayClaim) {
            return 0;
        }
        claimed_ = true;
        claimedByRetry_ = false;
        parked_ = request;
        parkedTicket_ = ++lastTicket_;
        return parkedTicket_;
    }
    if (parked_ && !parked_->retry && request.timeoutMs > 0 &&
        (parked_->timeoutMs <= 0 || parked_->timeoutMs > request.timeoutMs)) {
        parked_->timeoutMs = request.timeoutMs; // the connect it starts ends within the asker's wait
    }
    return 0;
}

std::optional<ConnectSlot::Request> ConnectSlot::finish(bool dropQueued, bool& dropped, std::shared_ptr<void>& runner)
{
    std::lock_guard lock(mutex_);
    std::optional<Request> next;
    next.swap(queued_);
    runner.swap(queuedRunner_); // the caller lets it go after the lock
    dropped = dropQueued && next.has_value();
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

std::optional<ConnectSlot::Request> ConnectSlot::finish(bool dropQueued)
{
    bool dropped = false;
    std::shared_ptr<void> runner;
    return finish(dropQueued, dropped, runner);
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
    // A wait on the server of the connect under way (on the network loop): a worker that waits
    // here leaves the pool room for the connect's own steps.
    const UaStack::ServerWaitScope waiting;
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return !claimed_; });
}

} // namespace ZuvoOpcUa
