// Symbol path cache: lookups, inserts and per-namespace invalidation under one mutex.
#include "extension/core/SymbolPathCache.h"

#include <iterator>

namespace ZuvoOpcUa {

// Only the map lookup runs under the lock; the caller keeps a shared pointer to an immutable
// entry, which stays alive even after an insert, clear or namespace drop removes it from the map.
SymbolPathCache::EntryPtr SymbolPathCache::find(const std::string& key) const
{
    std::lock_guard lock(mutex);
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : it->second;
}

// The copy into `out` runs after the lock is released, since it works on the held entry and not on
// the map.
bool SymbolPathCache::find(const std::string& key, Entry& out) const
{
    const EntryPtr entry = find(key);
    if (!entry) {
        return false;
    }
    out = *entry;
    return true;
}

// The entry is allocated before locking. A full map meeting a new key is emptied first: with
// capacity 2 holding a and b, inserting c leaves only c, while replacing a never clears.
SymbolPathCache::EntryPtr SymbolPathCache::insert(const std::string& key, Entry entry)
{
    auto stored = std::make_shared<const Entry>(std::move(entry));
    std::lock_guard lock(mutex);
    if (entries.size() >= capacity && entries.find(key) == entries.end()) {
        entries.clear();
    }
    entries.insert_or_assign(key, stored);
    return stored;
}

// Copy-on-write: the new entry replaces the map's only while it still holds the very entry the
// caller read, so an insert for the key made in between is kept.
void SymbolPathCache::note_node_class(const std::string& key, const EntryPtr& entry, std::int32_t nodeClass)
{
    if (!entry || entry->nodeClass == nodeClass) {
        return;
    }
    Entry updated = *entry;
    updated.nodeClass = nodeClass;
    auto stored = std::make_shared<const Entry>(std::move(updated));
    std::lock_guard lock(mutex);
    const auto it = entries.find(key);
    if (it != entries.end() && it->second == entry) {
        it->second = std::move(stored);
    }
}

void SymbolPathCache::drop_namespace(const std::string& namespaceName)
{
    std::lock_guard lock(mutex);
    std::erase_if(entries, [&](const auto& item) { return item.second->namespaceName == namespaceName; });
}

void SymbolPathCache::clear()
{
    std::lock_guard lock(mutex);
    entries.clear();
}

std::size_t SymbolPathCache::size() const
{
    std::lock_guard lock(mutex);
    return entries.size();
}

} // namespace ZuvoOpcUa
