// Symbol path cache: lookups under a shared lock, inserts with eviction of the least recently used
// (a clock over the order of storing) and per-namespace invalidation under an exclusive one.
#include "extension/commands/SymbolPathCache.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace ZuvoOpcUa {

namespace {

// The generations of every cache come from one counter, so that two caches (one after the other
// at the same address too) never share one.
std::uint64_t next_generation()
{
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// What a stored entry holds beyond its text, its index node's value and the entry, about: the
// index node's link and hash, its bucket and allocator header.
constexpr std::size_t kPathCacheEntryOverhead = 48;
// What a shared entry holds beyond the Entry object and its strings: the control block and the
// allocator header.
constexpr std::size_t kSharedEntryOverhead = 32;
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

std::size_t SymbolPathCache::held_bytes(const Entry& entry)
{
    std::size_t bytes = sizeof(Entry) + kSharedEntryOverhead + entry.namespaceName.size() + node_id_bytes(entry.node) +
                        node_id_bytes(entry.target.node_id()) + entry.target.namespace_uri().length();
    for (const std::string& subElement : entry.subElements) {
        bytes += sizeof(std::string) + subElement.size();
    }
    return bytes;
}

std::size_t SymbolPathCache::entry_bytes(std::string_view key, const Entry& entry)
{
    return sizeof(Node) + kPathCacheEntryOverhead + key.size() + held_bytes(entry);
}

void SymbolPathCache::RecencyList::push_newest(Node& node)
{
    node.second.older = newest;
    node.second.newer = nullptr;
    if (newest != nullptr) {
        newest->second.newer = &node;
    } else {
        oldest = &node;
    }
    newest = &node;
    ++size;
}

void SymbolPathCache::RecencyList::unlink(Node& node)
{
    Slot& slot = node.second;
    (slot.newer != nullptr ? slot.newer->second.older : newest) = slot.older;
    (slot.older != nullptr ? slot.older->second.newer : oldest) = slot.newer;
    slot.newer = nullptr;
    slot.older = nullptr;
    --size;
}

SymbolPathCache::Index::node_type SymbolPathCache::extract_slot(Node& node)
{
    Slot& slot = node.second;
    bytes_ -= slot.bytes;
    if (slot.namesNoNode) {
        noNodeBytes_ -= slot.bytes;
        noNodeSlots_.unlink(node);
    } else {
        slots_.unlink(node);
    }
    return index_.extract(node.first);
}

bool SymbolPathCache::trim_no_node_slots()
{
    const std::size_t maxEntries = std::max<std::size_t>(1, capacity_ / kPathCacheNoNodeShare);
    const std::size_t maxBytes = byteCapacity_ / kPathCacheNoNodeShare;
    bool trimmed = false;
    while (noNodeSlots_.oldest != nullptr && (noNodeSlots_.size > maxEntries || noNodeBytes_ > maxBytes)) {
        extract_slot(*noNodeSlots_.oldest);
        trimmed = true;
    }
    return trimmed;
}

void SymbolPathCache::make_room(std::size_t bytes, Index::node_type& spare)
{
    const auto letGo = [&](Node& node) {
        Index::node_type taken = extract_slot(node);
        if (spare.empty()) {
            spare = std::move(taken);
        }
    };
    // At most as many entries are passed over for their use marks as there are now (other threads
    // may mark entries meanwhile), so this ends.
    std::size_t passesLeft = slots_.size;
    while (!index_.empty() && (index_.size() >= capacity_ || bytes_ + bytes > byteCapacity_)) {
        if (noNodeSlots_.oldest != nullptr) {
            letGo(*noNodeSlots_.oldest);
            continue;
        }
        Node& oldest = *slots_.oldest;
        if (passesLeft > 0) {
            // Both marks are taken: a use since counts once.
            const bool found = oldest.second.found.exchange(false, std::memory_order_relaxed);
            if (oldest.second.entry->used.take() || found) {
                --passesLeft;
                slots_.unlink(oldest);
                slots_.push_newest(oldest); // used since: passed over once
                continue;
            }
        }
        letGo(oldest);
    }
}

SymbolPathCache::EntryPtr SymbolPathCache::find(const std::string& key)
{
    const TextView text = hashed(key);
    std::shared_lock lock(mutex_);
    const auto it = index_.find(text);
    if (it == index_.end()) {
        return nullptr;
    }
    const Slot& slot = it->second;
    if (!slot.found.load(std::memory_order_relaxed)) {
        slot.found.store(true, std::memory_order_relaxed);
    }
    return slot.entry;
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
    const TextView text = hashed(key);
    auto stored = std::make_shared<const Entry>(std::move(entry));
    // The node of the entry replaced or let go of first serves the new one: no allocation for the
    // slot, nor for the text when the old one's memory holds it. Freed after the lock.
    Index::node_type spare;
    EntryPtr released;
    std::unique_lock lock(mutex_);
    if (const auto it = index_.find(text); it != index_.end()) {
        spare = extract_slot(*it);
    }
    if (bytes > byteCapacity_ / kPathCacheLargestEntryShare) {
        advance_generation(); // the entry replaced, if any, is gone
        lock.unlock();
        return stored;
    }
    make_room(bytes, spare);
    Node* node = nullptr;
    if (spare.empty()) {
        node = &*index_.try_emplace(Text{key, text.hash}, stored, bytes).first;
    } else {
        spare.key().text = key;
        spare.key().hash = text.hash;
        Slot& slot = spare.mapped();
        released = std::exchange(slot.entry, stored); // freed after the lock
        slot.bytes = bytes;
        slot.namesNoNode = false;
        slot.found.store(false, std::memory_order_relaxed);
        node = &*index_.insert(std::move(spare)).position;
    }
    slots_.push_newest(*node);
    bytes_ += bytes;
    advance_generation();
    lock.unlock();
    return stored;
}

void SymbolPathCache::note_node_class(const std::string& key, const Entry* entry, UaStack::NodeClass nodeClass)
{
    if (entry == nullptr || entry->nodeClass == nodeClass) {
        return;
    }
    Entry updated = *entry;
    updated.nodeClass = nodeClass;
    EntryPtr stored = std::make_shared<const Entry>(std::move(updated));
    const TextView text = hashed(key);
    std::unique_lock lock(mutex_);
    const auto it = index_.find(text);
    if (it != index_.end() && it->second.entry.get() == entry) {
        it->second.entry.swap(stored); // the same bytes: only the class differs; the old one goes after the lock
        advance_generation();
    }
    lock.unlock();
}

void SymbolPathCache::note_names_no_node(const std::string& key, const Entry* entry)
{
    const TextView text = hashed(key);
    std::lock_guard lock(mutex_);
    const auto it = index_.find(text);
    if (it == index_.end() || it->second.entry.get() != entry) {
        return;
    }
    Node& node = *it;
    Slot& slot = node.second;
    if (slot.namesNoNode) {
        noNodeSlots_.unlink(node);
        noNodeSlots_.push_newest(node);
        return;
    }
    slots_.unlink(node);
    noNodeSlots_.push_newest(node);
    slot.namesNoNode = true;
    noNodeBytes_ += slot.bytes;
    if (trim_no_node_slots()) {
        advance_generation();
    }
}

void SymbolPathCache::drop_namespace(const std::string& namespaceName)
{
    std::lock_guard lock(mutex_);
    bool dropped = false;
    for (RecencyList* list : {&slots_, &noNodeSlots_}) {
        for (Node* node = list->newest; node != nullptr;) {
            Node* const older = node->second.older;
            if (node->second.entry->namespaceName == namespaceName) {
                extract_slot(*node);
                dropped = true;
            }
            node = older;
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
    slots_ = RecencyList();
    noNodeSlots_ = RecencyList();
    bytes_ = 0;
    noNodeBytes_ = 0;
    advance_generation();
}

std::size_t SymbolPathCache::size() const
{
    std::shared_lock lock(mutex_);
    return index_.size();
}

std::size_t SymbolPathCache::no_node_size() const
{
    std::shared_lock lock(mutex_);
    return noNodeSlots_.size;
}

std::size_t SymbolPathCache::no_node_bytes() const
{
    std::shared_lock lock(mutex_);
    return noNodeBytes_;
}

std::size_t SymbolPathCache::bytes() const
{
    std::shared_lock lock(mutex_);
    return bytes_;
}

} // namespace ZuvoOpcUa
