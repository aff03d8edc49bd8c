// Requests in flight keyed by request id, and the reader role.
#include "uaclient/session/RequestTracker.h"

#include "uaclient/transport/NetworkLoop.h"

#include <utility>

namespace UaStack {

// The network loop is acquired once here; each asynchronous completion is later posted to its
// context in finish().
RequestTracker::RequestTracker(SessionClockPtr clock) : clock_(std::move(clock)), loop_(NetworkLoop::acquire()) {}

UaStatusCode RequestTracker::add(std::uint32_t requestId, Clock::time_point deadline, std::shared_ptr<Pending>& pending)
{
    return insert(requestId, deadline, nullptr, pending);
}

UaStatusCode RequestTracker::add_async(std::uint32_t requestId, Clock::time_point deadline, AsyncCompletion done)
{
    std::shared_ptr<Pending> pending;
    return insert(requestId, deadline, std::move(done), pending);
}

UaStatusCode RequestTracker::insert(std::uint32_t requestId, Clock::time_point deadline, AsyncCompletion done,
                                    std::shared_ptr<Pending>& pending)
{
    // The entry and its completion's room are made before the lock is taken, so allocation stays
    // outside the mutex; on a closed tracker or a duplicate id both are just dropped and `done`
    // never runs.
    auto entry = std::make_shared<Pending>(requestId, deadline);
    const bool isAsync = static_cast<bool>(done);
    entry->isAsync_ = isAsync;
    if (isAsync) {
        entry->completion_ = OnceCompletion<ResponseMessage>(std::move(done));
    }
    std::lock_guard lock(mutex_);
    if (closedStatus_ != OpcUa_Good) {
        return closedStatus_;
    }
    // Without a spare node the map allocates one itself; a false `second` means the id is already
    // in flight.
    if (spareNode_.empty()) {
        if (!pending_.emplace(requestId, entry).second) {
            return OpcUa_BadInternalError; // request ids are unique per channel
        }
    } else {
        // A spare node left by an ended request is refilled and inserted; on a duplicate id the
        // node comes back in `inserted.node` and is kept as the spare again, emptied of the entry.
        spareNode_.key() = requestId;
        spareNode_.mapped() = entry;
        auto inserted = pending_.insert(std::move(spareNode_));
        if (!inserted.inserted) {
            spareNode_ = std::move(inserted.node);
            spareNode_.mapped().reset();
            return OpcUa_BadInternalError;
        }
    }
    // asyncCount_ rises only after a successful insert, so pending_.size() minus asyncCount_ stays
    // the number of callers' requests that next() counts on.
    if (isAsync) {
        ++asyncCount_;
    }
    // add() gets the entry back; add_async() passes a local that is dropped, so the map holds the
    // only reference.
    pending = std::move(entry);
    return OpcUa_Good;
}

// Only an asynchronous request still in the map keeps the timer; for a caller's request or one
// already ended, the timer is cancelled outside the lock.
bool RequestTracker::attach_timer(std::uint32_t requestId, const std::shared_ptr<SessionTimer>& timer)
{
    {
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(requestId);
        if (it != pending_.end() && it->second->isAsync_) {
            it->second->timer_ = timer;
            return true;
        }
    }
    timer->cancel();
    return false;
}

RequestTracker::WaitResult RequestTracker::wait(Pending& pending, bool mayRead, ResponseMessage& message)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // Done is checked before the deadline, so a response that arrives just as time runs out is
        // still delivered.
        if (pending.isDone_) {
            message = std::move(pending.message_);
            return WaitResult::Done;
        }
        // The deadline comes before the reader role: a caller whose time is up must not take
        // the role again (its read would end at once, and it would go round for ever).
        if (clock_->now() >= pending.deadline_) {
            erase(pending_.find(pending.requestId_)); // a late answer is dropped by the reader
            // A timed-out caller wakes a waiting one only when nobody holds the role, so the
            // stream does not go unread while callers sleep.
            if (!roleTaken_) {
                offer_role();
            }
            return WaitResult::TimedOut;
        }
        if (mayRead && !roleTaken_ && closedStatus_ == OpcUa_Good) {
            roleTaken_ = true;
            return WaitResult::Read;
        }
        // isWaiting_ lets complete() and offer_role() notify only a caller blocked here; any
        // wake-up (notify, deadline or spurious) goes round the loop and checks again.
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

bool RequestTracker::try_take_role(bool evenWithCallers)
{
    std::lock_guard lock(mutex_);
    // Example: one caller's request and two asynchronous ones give size 3 > asyncCount_ 2, so
    // next() is Callers and the watch is refused unless `evenWithCallers`.
    if (roleTaken_ || closedStatus_ != OpcUa_Good || (!evenWithCallers && next() == Next::Callers)) {
        return false;
    }
    roleTaken_ = true;
    return true;
}

RequestTracker::Next RequestTracker::release_role()
{
    std::lock_guard lock(mutex_);
    roleTaken_ = false;
    offer_role();
    const Next following = next();
    // Example: the watch waits for the callers, and the last caller's request has ended with two
    // asynchronous ones left: next() is Watch, the flag clears and Watch is returned; with none
    // left, Idle becomes Later.
    if (watchAfterCallers_ && following != Next::Callers) {
        watchAfterCallers_ = false;
        return following == Next::Watch ? Next::Watch : Next::Later;
    }
    return following;
}

bool RequestTracker::watch_after_callers()
{
    std::lock_guard lock(mutex_);
    // The flag is set only while a caller's request is in flight and the tracker is open;
    // otherwise it is cleared.
    watchAfterCallers_ = next() == Next::Callers && closedStatus_ == OpcUa_Good;
    return watchAfterCallers_;
}

bool RequestTracker::take_watch_after_callers()
{
    std::lock_guard lock(mutex_);
    // The flag is cleared on success, so only one thread is told; while the role is held, the
    // holder learns it from release_role() instead.
    if (!watchAfterCallers_ || roleTaken_ || next() == Next::Callers) {
        return false;
    }
    watchAfterCallers_ = false;
    return true;
}

RequestTracker::Next RequestTracker::next() const
{
    // Every entry beyond asyncCount_ is a caller's: 3 entries with 1 asynchronous give Callers, 2
    // with 2 give Watch, none gives Idle.
    if (pending_.size() > asyncCount_) {
        return Next::Callers;
    }
    return pending_.empty() ? Next::Idle : Next::Watch;
}

void RequestTracker::erase(PendingMap::iterator it)
{
    if (it == pending_.end()) {
        return;
    }
    if (it->second->isAsync_) {
        --asyncCount_;
    }
    // The map's node is kept for the next request: one allocation less per call.
    auto node = pending_.extract(it);
    // Resetting drops only the map's reference; a caller still holding the Pending keeps it alive.
    node.mapped().reset();
    // Only one spare node is kept; any other is freed when `node` leaves scope.
    if (spareNode_.empty()) {
        spareNode_ = std::move(node);
    }
}

void RequestTracker::offer_role()
{
    for (auto& [id, entry] : pending_) {
        if (entry->isWaiting_) {
            // Only the first waiting caller is woken, so that a single thread goes after the free
            // role.
            entry->wake_.notify_one();
            return;
        }
    }
}

void RequestTracker::finish(Ended&& ended) const noexcept
{
    if (ended.timer) {
        // The timer is cancelled first; if it fires anyway, fail() finds the id gone and
        // complete() returns false.
        ended.timer->cancel();
    }
    ended.completion.post(loop_->context(), std::move(ended.message));
}

bool RequestTracker::complete(std::uint32_t requestId, ResponseMessage&& message)
{
    Ended ended;
    {
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(requestId);
        if (it == pending_.end()) {
            return false;
        }
        Pending& entry = *it->second;
        if (entry.isAsync_) {
            ended.completion = std::move(entry.completion_);
            ended.timer = std::move(entry.timer_);
            ended.message = std::move(message);
        } else {
            entry.message_ = std::move(message);
            if (entry.isWaiting_) {
                entry.wake_.notify_one();
            }
        }
        // isDone_ is set before the erase, so a caller woken in wait() returns Done with the
        // stored message.
        entry.isDone_ = true;
        erase(it); // the caller keeps its own reference
    }
    finish(std::move(ended));
    return true;
}

void RequestTracker::fail(std::uint32_t requestId, UaStatusCode status)
{
    ResponseMessage message;
    // A status that is not bad becomes BadInternalError, so a failed request never looks
    // successful.
    message.status = ua_is_bad(status) ? status : OpcUa_BadInternalError;
    (void)complete(requestId, std::move(message));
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
}

void RequestTracker::close(UaStatusCode status)
{
    const UaStatusCode reason = ua_is_bad(status) ? status : OpcUa_BadSecureChannelClosed;
    {
        std::lock_guard lock(mutex_);
        // Set before the drain, so add() is refused meanwhile and end_pending() finds the map
        // empty at last.
        closedStatus_ = reason; // no request is added from here on
    }
    end_pending(reason, std::nullopt);
}

void RequestTracker::end_all_but(std::uint32_t keptId, UaStatusCode status)
{
    end_pending(ua_is_bad(status) ? status : OpcUa_BadSecureChannelClosed, keptId);
}

void RequestTracker::end_pending(UaStatusCode reason, std::optional<std::uint32_t> keptId)
{
    // One request at a time, each finished outside the lock: taking them all out first would need
    // a list, which a shortage of memory could leave half made.
    for (;;) {
        Ended ended;
        bool isAsync = false;
        {
            std::lock_guard lock(mutex_);
            // Each round starts again at begin(), since the previous erase invalidated iterators;
            // with keptId empty the comparison never matches.
            auto it = pending_.begin();
            while (it != pending_.end() && it->first == keptId) {
                ++it;
            }
            if (it == pending_.end()) {
                return;
            }
            Pending& entry = *it->second;
            isAsync = entry.isAsync_;
            if (isAsync) {
                ended.completion = std::move(entry.completion_);
                ended.timer = std::move(entry.timer_);
                ended.message.status = reason;
            } else {
                // The message is reset first, so a caller's failure carries an empty buffer, as
                // ResponseMessage requires for a bad status.
                entry.message_ = ResponseMessage{};
                entry.message_.status = reason;
                entry.wake_.notify_one();
            }
            entry.isDone_ = true;
            erase(it);
        }
        if (isAsync) {
            finish(std::move(ended));
        }
    }
}

void RequestTracker::reopen()
{
    std::lock_guard lock(mutex_);
    // Requests kept by end_all_but() stay in the map; only the closing status, the role and the
    // watch flag are reset.
    closedStatus_ = OpcUa_Good;
    roleTaken_ = false;
    watchAfterCallers_ = false;
}

std::size_t RequestTracker::size() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

} // namespace UaStack
