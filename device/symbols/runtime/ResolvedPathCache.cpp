/*
 * A map from user path to result holds the entries, and a deque records the order in which keys
 * were first inserted. Every public method takes mutex_, and trim_locked runs with it held,
 * evicting from the deque front.
 */
#include "device/symbols/runtime/ResolvedPathCache.h"

#include <algorithm>

namespace ZuvoOxa {

std::optional<PathResolution> ResolvedPathCache::find(const UnqualifiedOxaPath& key) const
{
    std::lock_guard guard(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<PathResolution> ResolvedPathCache::insert(const UnqualifiedOxaPath& key, PathResolution value)
{
    std::lock_guard guard(mutex_);
    const auto it = entries_.find(key);
    if (it != entries_.end()) {
        // Overwriting leaves the key's place in order_ unchanged, so a refreshed entry is evicted
        // as early as before.
        PathResolution previous = std::move(it->second);
        it->second = std::move(value);
        return previous;
    }
    entries_.emplace(key, std::move(value));
    order_.push_back(key);
    trim_locked();
    return std::nullopt;
}

void ResolvedPathCache::drop_failed()
{
    std::lock_guard guard(mutex_);
    // Each failed key leaves entries_ and order_ in the same step, which keeps the two containers
    // in step.
    std::erase_if(order_, [&](const UnqualifiedOxaPath& key) {
        const auto it = entries_.find(key);
        if (it == entries_.end() || !it->second.error.failed()) {
            return false;
        }
        entries_.erase(it);
        return true;
    });
}

void ResolvedPathCache::clear()
{
    std::lock_guard guard(mutex_);
    entries_.clear();
    order_.clear();
}

std::size_t ResolvedPathCache::size() const
{
    std::lock_guard guard(mutex_);
    return entries_.size();
}

std::uint64_t ResolvedPathCache::limit() const
{
    std::lock_guard guard(mutex_);
    return limit_;
}

void ResolvedPathCache::set_limit(std::uint64_t limit)
{
    std::lock_guard guard(mutex_);
    limit_ = limit;
    trim_locked();
}

void ResolvedPathCache::trim_locked()
{
    // With limit 2, inserting keys a, b and c evicts a. A limit of 0 empties the cache.
    while (entries_.size() > limit_ && !order_.empty()) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
}

} // namespace ZuvoOxa
