// Symbol path cache: lookups, inserts, eviction of the least recently used and per-namespace
// invalidation under one mutex.
#include "extension/commands/SymbolPathCache.h"

#include <algorithm>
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

// What an entry holds beyond its own strings and the Slot and Entry objects, about: the index's
// node and bucket, the list's node links, the shared entry's control block and allocator headers.
constexpr std::size_t kPathCacheEntryOverhead = 96;
// An entry that alone would take more than this share of the byte bound is not kept.
constexpr std::size_t kPathCacheLargestEntryShare = 16;
// The entries that name no node take at most this share of either bound.
constexpr std::size_t kPathCacheNoNodeShare = 8;

} // namespace

std::uint64_t SymbolPathCache::new_entry_serial()
{
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

SymbolPathCache::SymbolPathCache(std::size_t capacity, std::size_t byteCapacity)
    : capacity_(capacity == 0 ? 1 : capacity), byteCapacity_(byteCapacity), currentGeneration_(next_generation())
{
}

void SymbolPathCache::advance_generation() { currentGeneration_.store(next_generation(), std::memory_order_release); }

std::size_t SymbolPathCache::node_id_bytes(const UaNodeId& node)
{
    switch (node.identifier_type()) {
    case UaNodeIdType::String: return node.string_id().length();
    case UaNodeIdType::Opaque: return node.opaque().length();
    default: return 0;
    }
}

std::size_t SymbolPathCache::entry_bytes(std::string_view key, const Entry& entry)
{
    std::size_t bytes = sizeof(Slot) + sizeof(Entry) + kPathCacheEntryOverhead + key.size() +
                        entry.namespaceName.size() + node_id_bytes(entry.node) + node_id_bytes(entry.target.node_id()) +
                        entry.target.namespace_uri().length();
    for (const std::string& subElement : entry.subElements) {
        bytes += sizeof(std::string) + subElement.size();
    }
    return bytes;
}

void SymbolPathCache::erase_slot(Slots::iterator slot)
{
    index_.erase(std::string_view(slot->key));
    bytes_ -= slot->bytes;
    if (slot->namesNoNode) {
        noNodeBytes_ -= slot->bytes;
        noNodeSlots_.erase(slot);
    } else {
        slots_.erase(slot);
    }
}

bool SymbolPathCache::trim_no_node_slots()
{
    const std::size_t maxEntries = std::max<std::size_t>(1, capacity_ / kPathCacheNoNodeShare);
    const std::size_t maxBytes = byteCapacity_ / kPathCacheNoNodeShare;
    bool trimmed = false;
    while (!noNodeSlots_.empty() && (noNodeSlots_.size() > maxEntries || noNodeBytes_ > maxBytes)) {
        erase_slot(std::prev(noNodeSlots_.end()));
        trimmed = true;
    }
    return trimmed;
}

void SymbolPathCache::make_room(std::size_t bytes)
{
    // At most as many entries are passed over for their use marks as there are now (other threads
    // may mark entries meanwhile), so this ends.
    std::size_t passesLeft = slots_.size();
    while (!index_.empty() && (index_.size() >= capacity_ || bytes_ + bytes > byteCapacity_)) {
        if (!noNodeSlots_.empty()) {
            erase_slot(std::prev(noNodeSlots_.end()));
            continue;
        }
        const auto oldest = std::prev(slots_.end());
        if (passesLeft > 0 && oldest->entry->used.take()) {
            --passesLeft;
            slots_.splice(slots_.begin(), slots_, oldest); // used since: the most recently used
            continue;
        }
        erase_slot(oldest);
    }
}

SymbolPathCache::EntryPtr SymbolPathCache::find(const std::string& key)
{
    std::lock_guard lock(mutex_);
    const auto it = index_.find(std::string_view(key));
    if (it == index_.end()) {
        return nullptr;
    }
    Slots& list = it->second->namesNoNode ? noNodeSlots_ : slots_;
    list.splice(list.begin(), list, it->second);
    return it->second->entry;
}

bool SymbolPathCache::find(const std::string& key, Entry& out)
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
    const std::size_t bytes = entry_bytes(key, entry);
    auto stored = std::make_shared<const Entry>(std::move(entry));
    std::lock_guard lock(mutex_);
    if (const auto it = index_.find(std::string_view(key)); it != index_.end()) {
        erase_slot(it->second);
    }
    if (bytes > byteCapacity_ / kPathCacheLargestEntryShare) {
        advance_generation(); // the entry replaced, if any, is gone
        return stored;
    }
    make_room(bytes);
    slots_.push_front(Slot{key, stored, bytes});
    index_.emplace(std::string_view(slots_.front().key), slots_.begin());
    bytes_ += bytes;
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
    const auto it = index_.find(std::string_view(key));
    if (it != index_.end() && it->second->entry.get() == entry) {
        it->second->entry = std::move(stored); // the same bytes: only the class differs
        advance_generation();
    }
}

void SymbolPathCache::note_names_no_node(const std::string& key, const Entry* entry)
{
    std::lock_guard lock(mutex_);
    const auto it = index_.find(std::string_view(key));
    if (it == index_.end() || it->second->entry.get() != entry) {
        return;
    }
    const Slots::iterator slot = it->second;
    if (slot->namesNoNode) {
        noNodeSlots_.splice(noNodeSlots_.begin(), noNodeSlots_, slot);
        return;
    }
    noNodeSlots_.splice(noNodeSlots_.begin(), slots_, slot); // the slot and the index stay valid
    slot->namesNoNode = true;
    noNodeBytes_ += slot->bytes;
    if (trim_no_node_slots()) {
        advance_generation();
    }
}

void SymbolPathCache::drop_namespace(const std::string& namespaceName)
{
    std::lock_guard lock(mutex_);
    bool dropped = false;
    for (Slots* list : {&slots_, &noNodeSlots_}) {
        for (auto slot = list->begin(); slot != list->end();) {
            const auto next = std::next(slot);
            if (slot->entry->namespaceName == namespaceName) {
                erase_slot(slot);
                dropped = true;
            }
            slot = next;
        }
    }
    if (dropped) {
        advance_generation();
    }
}

void SymbolPathCache::clear()
{
    std::lock_guard lock(mutex_);
    index_.clear();
    slots_.clear();
    noNodeSlots_.clear();
    bytes_ = 0;
    noNodeBytes_ = 0;
    advance_generation();
}

std::size_t SymbolPathCache::size() const
{
    std::lock_guard lock(mutex_);
    return index_.size();
}

std::size_t SymbolPathCache::no_node_size() const
{
    std::lock_guard lock(mutex_);
    return noNodeSlots_.size();
}

std::size_t SymbolPathCache::no_node_bytes() const
{
    std::lock_guard lock(mutex_);
    return noNodeBytes_;
}

std::size_t SymbolPathCache::bytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

} // namespace ZuvoOpcUa
