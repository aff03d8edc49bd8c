// Symbol path cache: lookups, inserts and per-namespace invalidation under one mutex.
#include "extension/commands/SymbolPathCache.h"

#include <iterator>

namespace ZuvoOpcUa {

namespace {

// The generations of every cache come from one counter, so that two caches (one after the other
// at the same address too) never share one.
std::uint64_t next_generation()
{
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

std::uint64_t SymbolPathCache::new_entry_serial()
{
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

SymbolPathCache::SymbolPathCache(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity), currentGeneration_(next_generation())
{
}

void SymbolPathCache::advance_generation() { currentGeneration_.store(next_generation(), std::memory_order_release); }

SymbolPathCache::EntryPtr SymbolPathCache::find(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

bool SymbolPathCache::find(const std::string& key, Entry& out) const
{
    const EntryPtr entry = find(key);
    if (!entry) {
        return false;
    }
    out = *entry;
    return true;
}

SymbolPathCache::EntryPtr SymbolPathCache::insert(const std::string& key, Entry entry)
{
    auto stored = std::make_shared<const Entry>(std::move(entry));
    std::lock_guard lock(mutex_);
    if (entries_.size() >= capacity_ && entries_.find(key) == entries_.end()) {
        entries_.clear();
    }
    entries_.insert_or_assign(key, stored);
    advance_generation();
    return stored;
}

void SymbolPathCache::note_node_class(const std::string& key, const Entry* entry, UaStack::NodeClass nodeClass)
{
    if (entry == nullptr || entry->nodeClass == nodeClass) {
        return;
    }
    Entry updated = *entry;
    updated.nodeClass = nodeClass;
    auto stored = std::make_shared<const Entry>(std::move(updated));
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it != entries_.end() && it->second.get() == entry) {
        it->second = std::move(stored);
        advance_generation();
    }
}

void SymbolPathCache::drop_namespace(const std::string& namespaceName)
{
    std::lock_guard lock(mutex_);
    if (std::erase_if(entries_, [&](const auto& item) { return item.second->namespaceName == namespaceName; }) > 0) {
        advance_generation();
    }
}

void SymbolPathCache::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    advance_generation();
}

std::size_t SymbolPathCache::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace ZuvoOpcUa
