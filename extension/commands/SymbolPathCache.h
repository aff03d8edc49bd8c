// SymbolPathCache: symbol texts already resolved to OPC UA nodes, so that a text is browsed only
// once. Each entry keeps the node, its expanded form, the path parts left over as sub-elements,
// the namespace the text belongs to (so that a namespace's entries can be dropped when its
// configuration changes) and, once a batched read has seen it, the node's class.
//
// The cache is bounded twice, by its entries and by the bytes they hold (entry_bytes(): the text,
// the sub-elements, the identifiers and a fixed share for the containers), so that texts of any
// length and number hold a bounded amount of memory. To make room for a new entry the least
// recently used ones go: a find() makes an entry the most recently used, and so does a use that
// did not ask the cache (an entry remembered by a command group, marked with mark_used()): such an
// entry is passed over once when it comes up for eviction. An entry that alone would take more
// than a sixteenth of the byte bound is not kept at all (its text is resolved each time).
// Texts found to name no node (note_names_no_node(): a misspelled name below an object) are kept
// apart, within an eighth of either bound, and go first: a client that sends ever new such texts
// cannot push out the texts that lead to nodes, while one that repeats a typo is answered without
// browsing again.
//
// Entries are shared and never change once stored: a lookup hands out the stored entry itself,
// without copying it, and stays valid however the cache changes afterwards. Every change gives
// the cache a new generation, unique among all caches of the process: an entry found while the
// generation has not changed since is still the one stored under its text, so that a lookup
// remembered from one command group can serve the next without searching again. (A find() only
// reorders entries: the generation stays.)
//
// Threads: every operation takes the cache's own mutex, nothing is taken under it and no service
// call runs under it. The generation is read without it; an entry's use mark is an atomic flag
// that any thread holding the entry may set.
#pragma once

#include "uaclient/codec/services/BrowseService.h"
#include "uaclient/types/UaNodeId.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ZuvoOpcUa {

class SymbolPathCache {
public:
    // Set when an entry serves without a cache lookup; a copy of an entry starts unset.
    class UseMark {
    public:
        UseMark() = default;
        UseMark(const UseMark&) noexcept {}
        UseMark& operator=(const UseMark&) noexcept { return *this; }
        void set() const
        {
            if (!used_.load(std::memory_order_relaxed)) {
                used_.store(true, std::memory_order_relaxed);
            }
        }
        // Whether it was set, and unset again.
        bool take() const { return used_.exchange(false, std::memory_order_relaxed); }

    private:
        mutable std::atomic<bool> used_{false};
    };

    struct Entry {
        UaNodeId node;
        UaExpandedNodeId target;
        std::vector<std::string> subElements;
        std::string namespaceName;
        std::optional<UaStack::NodeClass> nodeClass; // as a batched read found it; none: not known yet
        // Tells entries apart without comparing their nodes: unique to each entry made (never
        // 0); a copy keeps it, and with it the same node.
        std::uint64_t serial = SymbolPathCache::new_entry_serial();
        UseMark used; // see mark_used()
    };
    using EntryPtr = std::shared_ptr<const Entry>;

    static constexpr std::size_t kDefaultCapacity = 200'000;         // entries
    static constexpr std::size_t kDefaultByteCapacity = 64ull << 20; // bytes, over all entries

    explicit SymbolPathCache(std::size_t capacity = kDefaultCapacity, std::size_t byteCapacity = kDefaultByteCapacity);

    // The entry of `key`, or null when there is none; it becomes the most recently used.
    EntryPtr find(const std::string& key);
    // Copies the entry of `key` into `out`; false (and `out` untouched) when there is none.
    bool find(const std::string& key, Entry& out);
    // Adds or replaces the entry of `key` as the most recently used, after the least recently used
    // made room for it; returns the entry (not stored when it alone is over the bound).
    EntryPtr insert(const std::string& key, Entry entry);
    // Records the node class of `key`'s entry, as long as `entry` is still the one stored there
    // (an entry replaced or dropped meanwhile is left alone).
    void note_node_class(const std::string& key, const Entry* entry, UaStack::NodeClass nodeClass);
    // Notes that `key`'s entry names no node, as long as `entry` is still the one stored there: it
    // moves among such entries, the least recently used of which go when they are over their share.
    void note_names_no_node(const std::string& key, const Entry* entry);
    // Drops every entry of the namespace.
    void drop_namespace(const std::string& namespaceName);
    void clear();
    std::size_t size() const;
    // The bytes the entries hold, as entry_bytes() counts them; never over byte_capacity().
    std::size_t bytes() const;
    // The entries that name no node, and their bytes: at most an eighth of either bound.
    std::size_t no_node_size() const;
    std::size_t no_node_bytes() const;
    std::size_t capacity() const { return capacity_; }
    std::size_t byte_capacity() const { return byteCapacity_; }
    // What an entry of `key` holds, about: the text, the entry's strings and identifiers, and a
    // fixed share for the entry and the cache's list and index.
    static std::size_t entry_bytes(std::string_view key, const Entry& entry);
    // The bytes a node id's identifier holds beyond the node id itself (a string or opaque one).
    static std::size_t node_id_bytes(const UaNodeId& node);
    // Notes a use of an entry that did not go through find(): eviction passes over it once.
    static void mark_used(const Entry& entry) { entry.used.set(); }
    // A serial number for a new entry, never given before.
    static std::uint64_t new_entry_serial();
    // The current generation: the same value as long as the cache's entries have not changed.
    // Never 0.
    std::uint64_t generation() const { return currentGeneration_.load(std::memory_order_acquire); }

private:
    // An entry in the recency list, which owns the text; the index refers to it by a view of it.
    struct Slot {
        std::string key;
        EntryPtr entry;
        std::size_t bytes = 0;
        bool namesNoNode = false; // in `noNodeSlots`
    };
    using Slots = std::list<Slot>; // most recently used first

    void advance_generation();             // under `mutex`, after each change
    void erase_slot(Slots::iterator slot); // under `mutex`
    // Under `mutex`: lets the least recently used entries go, those that name no node first,
    // until `bytes` more fit beside one more entry.
    void make_room(std::size_t bytes);
    // Under `mutex`: lets the least recently used entries that name no node go until they are
    // within their share; true when any went.
    bool trim_no_node_slots();

    const std::size_t capacity_;
    const std::size_t byteCapacity_;
    mutable std::mutex mutex_;
    Slots slots_;                                                 // texts that lead to a node, or not known yet
    Slots noNodeSlots_;                                           // texts that name no node
    std::unordered_map<std::string_view, Slots::iterator> index_; // into either list
    std::size_t bytes_ = 0;                                       // of both lists
    std::size_t noNodeBytes_ = 0;
    std::atomic<std::uint64_t> currentGeneration_;
};

} // namespace ZuvoOpcUa
