// Requests in flight keyed by request id, and the reader role.
#include "uaclient/session/RequestTracker.h"

namespace UaStack {

UaStatusCode RequestTracker::add(std::uint32_t requestId, Clock::time_point deadline, std::shared_ptr<Pending>& pending)
{
    bool wakeWatcher = false;
    return add(requestId, deadline, pending, wakeWatcher);
}

UaStatusCode RequestTracker::add(std::uint32_t requestId, Clock::time_point deadline, std::shared_ptr<Pending>& pending,
                                 bool& wakeWatcher)
{
    std::lock_guard lock(mutex_);
    wakeWatcher = watching_;
    watching_ = false;
    if (closedStatus_ != OpcUa_Good) {
        return closedStatus_;
    }
    auto entry = std::make_shared<Pending>(requestId, deadline);
    if (spareNode_.empty()) {
        if (!pending_.emplace(requestId, entry).second) {
            return OpcUa_BadInternalError; // request ids are unique per channel
        }
    } else {
        spareNode_.key() = requestId;
        spareNode_.mapped() = entry;
        auto inserted = pending_.insert(std::move(spareNode_));
        if (!inserted.inserted) {
            spareNode_ = std::move(inserted.node);
            spareNode_.mapped().reset();
            return OpcUa_BadInternalError;
        }
    }
    pending = std::move(entry);
    ++added_;
    return OpcUa_Good;
}

RequestTracker::WaitResult RequestTracker::wait(Pending& pending, bool mayRead, ResponseMessage& message)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (pending.isDone_) {
            message = std::move(pending.message_);
            return WaitResult::Done;
        }
        // The deadline comes before the reader role: a caller whose time is up must not take
        // the role again (its read would end at once, and it would go round for ever).
        if (clock_->now() >= pending.deadline_) {
            erase(pending_.find(pending.requestId_)); // a late answer is dropped by the reader
            if (!roleTaken_) {
                offer_role();
            }
            notify_if_idle();
            return WaitResult::TimedOut;
        }
        if (mayRead && !roleTaken_ && closedStatus_ == OpcUa_Good) {
            roleTaken_ = true;
            return WaitResult::Read;
        }
        pending.isWaiting_ = true;
        clock_->wait_until(pending.wake_, lock, pending.deadline_);
        pending.isWaiting_ = false;
    }
}

bool RequestTracker::is_done(const Pending& pending) const
{
    std::lock_guard lock(mutex_);
    return pending.isDone_;
}

bool RequestTracker::try_take_role(bool evenWhenBusy)
{
    std::lock_guard lock(mutex_);
    if (roleTaken_ || closedStatus_ != OpcUa_Good || (!evenWhenBusy && !pending_.empty())) {
        return false;
    }
    roleTaken_ = true;
    return true;
}

void RequestTracker::release_role()
{
    std::lock_guard lock(mutex_);
    roleTaken_ = false;
    offer_role();
}

bool RequestTracker::wait_idle()
{
    std::unique_lock lock(mutex_);
    idleWaiting_ = true;
    idleWake_.wait(
        lock, [this] { return !idleWaiting_ || pending_.empty() || closedStatus_ != OpcUa_Good || idleWaitStopped_; });
    idleWaiting_ = false;
    return pending_.empty() && closedStatus_ == OpcUa_Good && !idleWaitStopped_;
}

bool RequestTracker::release_role_to_watch()
{
    std::lock_guard lock(mutex_);
    roleTaken_ = false;
    if (pending_.empty() && closedStatus_ == OpcUa_Good && !idleWaitStopped_) {
        watching_ = true;
        return true;
    }
    offer_role();
    return false;
}

void RequestTracker::end_watch()
{
    std::lock_guard lock(mutex_);
    watching_ = false;
}

void RequestTracker::stop_idle_wait()
{
    std::lock_guard lock(mutex_);
    idleWaitStopped_ = true;
    idleWake_.notify_all();
}

RequestTracker::Activity RequestTracker::activity() const
{
    std::lock_guard lock(mutex_);
    return Activity{!pending_.empty(), added_};
}

void RequestTracker::notify_if_idle()
{
    // Once per wait: back-to-back calls leave the tracker idle for a moment after each one,
    // and waking the reader thread every time would cost more than the periodic look.
    if (idleWaiting_ && pending_.empty()) {
        idleWaiting_ = false;
        idleWake_.notify_one();
    }
}

void RequestTracker::erase(PendingMap::iterator it)
{
    if (it == pending_.end()) {
        return;
    }
    // The map's node is kept for the next request: one allocation less per call.
    auto node = pending_.extract(it);
    node.mapped().reset();
    if (spareNode_.empty()) {
        spareNode_ = std::move(node);
    }
}

void RequestTracker::offer_role()
{
    for (auto& [id, entry] : pending_) {
        if (entry->isWaiting_) {
            entry->wake_.notify_one();
            return;
        }
    }
}

bool RequestTracker::complete(std::uint32_t requestId, ResponseMessage&& message)
{
    bool wakeIdleWaiter = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(requestId);
        if (it == pending_.end()) {
            return false;
        }
        Pending& entry = *it->second;
        entry.message_ = std::move(message);
        entry.isDone_ = true;
        if (entry.isWaiting_) {
            entry.wake_.notify_one();
        }
        erase(it); // the caller keeps its own reference
        // Woken after the unlock, so that the reader thread does not wake into a held lock.
        wakeIdleWaiter = idleWaiting_ && pending_.empty();
        if (wakeIdleWaiter) {
            idleWaiting_ = false;
        }
    }
    if (wakeIdleWaiter) {
        idleWake_.notify_one();
    }
    return true;
}

bool RequestTracker::is_pending(std::uint32_t requestId) const
{
    std::lock_guard lock(mutex_);
    return pending_.count(requestId) != 0;
}

void RequestTracker::remove(std::uint32_t requestId)
{
    std::lock_guard lock(mutex_);
    erase(pending_.find(requestId));
    notify_if_idle();
}

void RequestTracker::close(UaStatusCode status)
{
    std::lock_guard lock(mutex_);
    closedStatus_ = ua_is_bad(status) ? status : OpcUa_BadSecureChannelClosed;
    for (auto& [id, entry] : pending_) {
        entry->message_ = ResponseMessage{};
        entry->message_.status = closedStatus_;
        entry->isDone_ = true;
        entry->wake_.notify_one();
    }
    pending_.clear();
    idleWake_.notify_all();
}

void RequestTracker::reopen()
{
    std::lock_guard lock(mutex_);
    closedStatus_ = OpcUa_Good;
    roleTaken_ = false;
    watching_ = false;
    idleWaitStopped_ = false;
}

std::size_t RequestTracker::size() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

} // namespace UaStack
