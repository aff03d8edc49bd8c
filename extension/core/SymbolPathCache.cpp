// Symbol path cache: lookups, inserts and per-namespace invalidation under one mutex.
#include "extension/core/SymbolPathCache.h"

#include <iterator>

namespace ZuvoOpcUa {

bool SymbolPathCache::find(const std::string& key, Entry& out) const {
    std::lock_guard lock(mutex);
    const auto it = entries.find(key);
    if (it == entries.end()) {
        return false;
    }
    out = it->second;
    return true;
}

void SymbolPathCache::insert(const std::string& key, Entry entry) {
    std::lock_guard lock(mutex);
    if (entries.size() >= capacity && entries.find(key) == entries.end()) {
        entries.clear();
    }
    entries.insert_or_assign(key, std::move(entry));
}

void SymbolPathCache::drop_namespace(const std::string& namespaceName) {
    std::lock_guard lock(mutex);
    std::erase_if(entries, [&](const auto& item) { return item.second.namespaceName == namespaceName; });
}

void SymbolPathCache::clear() {
    std::lock_guard lock(mutex);
    entries.clear();
}

std::size_t SymbolPathCache::size() const {
    std::lock_guard lock(mutex);
    return entries.size();
}

} // namespace ZuvoOpcUa
