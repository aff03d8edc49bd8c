// SymbolPathCache: symbol texts already resolved to OPC UA nodes, so that a text is browsed only
// once. Each entry keeps the node, its expanded form, the path parts left over as sub-elements,
// the namespace the text belongs to (so that a namespace's entries can be dropped when its
// configuration changes) and, once a batched read has seen it, the node's class. The cache is
// bounded: when it is full it starts over empty.
//
// Entries are shared and never change once stored: a lookup hands out the stored entry itself,
// without copying it, and stays valid however the cache changes afterwards. Every change gives
// the cache a new generation, unique among all caches of the process: an entry found while the
// generation has not changed since is still the one stored under its text, so that a lookup
// remembered from one command group can serve the next without searching again.
//
// Threads: every operation takes the cache's own mutex; no service call runs under it. The
// generation is read without it.
#pragma once

#include "uaclient/codec/services/BrowseService.h"
#include "uaclient/types/UaNodeId.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZuvoOpcUa {

class SymbolPathCache {
public:
    struct Entry {
        UaNodeId node;
        UaExpandedNodeId target;
        std::vector<std::string> subElements;
        std::string namespaceName;
        std::optional<UaStack::NodeClass> nodeClass; // as a batched read found it; none: not known yet
        // Tells entries apart without comparing their nodes: unique to each entry made (never
        // 0); a copy keeps it, and with it the same node.
        std::uint64_t serial = SymbolPathCache::new_entry_serial();
    };
    using EntryPtr = std::shared_ptr<const Entry>;

    static constexpr std::size_t kDefaultCapacity = 200'000;

    explicit SymbolPathCache(std::size_t capacity = kDefaultCapacity);

    // The entry of `key`, or null when there is none.
    EntryPtr find(const std::string& key) const;
    // Copies the entry of `key` into `out`; false (and `out` untouched) when there is none.
    bool find(const std::string& key, Entry& out) const;
    // Adds or replaces the entry of `key`; returns the stored entry.
    EntryPtr insert(const std::string& key, Entry entry);
    // Records the node class of `key`'s entry, as long as `entry` is still the one stored there
    // (an entry replaced or dropped meanwhile is left alone).
    void note_node_class(const std::string& key, const Entry* entry, UaStack::NodeClass nodeClass);
    // Drops every entry of the namespace.
    void drop_namespace(const std::string& namespaceName);
    void clear();
    std::size_t size() const;
    // A serial number for a new entry, never given before.
    static std::uint64_t new_entry_serial();
    // The current generation: the same value as long as the cache has not changed. Never 0.
    std::uint64_t generation() const { return currentGeneration_.load(std::memory_order_acquire); }

private:
    void advance_generation(); // under `mutex`, after each change

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, EntryPtr> entries_;
    std::atomic<std::uint64_t> currentGeneration_;
};

} // namespace ZuvoOpcUa
