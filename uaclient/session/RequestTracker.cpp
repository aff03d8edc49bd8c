// Requests in flight keyed by request id.
#include "uaclient/session/RequestTracker.h"

namespace UaStack {

ResponseMessage RequestTracker::Pending::wait()
{
    std::unique_lock lock(mutex_);
    if (!done_.wait_until(lock, deadline_, [this] { return isDone_; })) {
        ResponseMessage timedOut;
        timedOut.status = OpcUa_BadTimeout;
        return timedOut;
    }
    return std::move(message_);
}

void RequestTracker::Pending::complete(ResponseMessage&& message)
{
    {
        std::lock_guard lock(mutex_);
        if (isDone_) {
            return;
        }
        message_ = std::move(message);
        isDone_ = true;
    }
    done_.notify_one();
}

UaStatusCode RequestTracker::add(std::uint32_t requestId, Clock::time_point deadline,
                                 std::shared_ptr<Pending>& pending)
{
    std::lock_guard lock(mutex_);
    if (closedStatus_ != OpcUa_Good) {
        return closedStatus_;
    }
    auto entry = std::make_shared<Pending>(deadline);
    if (!pending_.emplace(requestId, entry).second) {
        return OpcUa_BadInternalError; // request ids are unique per channel
    }
    pending = std::move(entry);
    return OpcUa_Good;
}

bool RequestTracker::complete(std::uint32_t requestId, ResponseMessage&& message)
{
    std::shared_ptr<Pending> entry;
    {
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(requestId);
        if (it == pending_.end()) {
            return false;
        }
        entry = std::move(it->second);
        pending_.erase(it);
    }
    entry->complete(std::move(message));
    return true;
}

void RequestTracker::remove(std::uint32_t requestId)
{
    std::lock_guard lock(mutex_);
    pending_.erase(requestId);
}

void RequestTracker::close(UaStatusCode status)
{
    std::unordered_map<std::uint32_t, std::shared_ptr<Pending>> failed;
    {
        std::lock_guard lock(mutex_);
        closedStatus_ = ua_is_bad(status) ? status : OpcUa_BadSecureChannelClosed;
        failed.swap(pending_);
    }
    for (auto& [id, entry] : failed) {
        ResponseMessage message;
        message.status = ua_is_bad(status) ? status : OpcUa_BadSecureChannelClosed;
        entry->complete(std::move(message));
    }
}

void RequestTracker::reopen()
{
    std::lock_guard lock(mutex_);
    closedStatus_ = OpcUa_Good;
}

std::size_t RequestTracker::size() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

} // namespace UaStack
