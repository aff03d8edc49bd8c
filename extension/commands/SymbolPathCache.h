// SymbolPathCache: symbol texts already resolved to OPC UA nodes, so that a text is browsed only
// once. Each entry keeps the node, its expanded form, the path parts left over as sub-elements,
// the namespace the text belongs to (so that a namespace's entries can be dropped when its
// configuration changes) and, once a batched read has seen it, the node's class.
//
// The cache is bounded twice, by its entries and by the bytes they hold (entry_bytes(): the text,
// the sub-elements, the identifiers and a fixed share for the containers), so that texts of any
// length and number hold a bounded amount of memory. To make room for a new entry the least
// recently used ones go, approximately (a clock): entries are kept in the order they were stored,
// and a use only marks the entry, without reordering anything; the oldest entry that comes up for
// eviction with a mark is passed over once (unmarked, it moves to the newest end). A find() marks
// the entry, and so does a use that did not ask the cache (an entry remembered by a command
// group, marked with mark_used()). An entry that alone would take more than a sixteenth of the
// byte bound is not kept at all (its text is resolved each time). An evicted entry's slot and
// text memory serve the entry that takes its place.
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
// marks an entry: the generation stays.)
//
// Threads: the cache's own shared mutex: find(), size() and the other counts take it shared (a
// find() sets its mark, an atomic flag, under it), every change exclusive; nothing is taken under
// it and no service call runs under it. The generation is read without it; an entry's use mark is
// an atomic flag that any thread holding the entry may set.
#pragma once

#include "uaclient/codec/services/BrowseService.h"
#include "uaclient/types/UaNodeId.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

    // The entry of `key`, or null when there is none; it is marked as used.
    EntryPtr find(const std::string& key);
    // Copies the entry of `key` into `out`; false (and `out` untouched) when there is none.
    bool find(const std::string& key, Entry& out);
    // Adds or replaces the entry of `key` as the newest, after the least recently used made room
    // for it; returns the entry (not stored when it alone is over the bound).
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
    // What an entry of `key` holds in the cache, about: the text, held_bytes() of the entry and a
    // fixed share for the cache's list and index.
    static std::size_t entry_bytes(std::string_view key, const Entry& entry);
    // What a shared entry holds on its own, about: the entry, its strings and identifiers, and a
    // fixed share for the allocation.
    static std::size_t held_bytes(const Entry& entry);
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
    // A stored text with its hash, taken once: the index never hashes a stored text again (to let
    // it go, or to take a node back in).
    struct Text {
        std::string text;
        std::size_t hash = 0;
    };
    // A text looked up, with its hash.
    struct TextView {
        std::string_view text;
        std::size_t hash = 0;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(const Text& key) const noexcept { return key.hash; }
        std::size_t operator()(const TextView& key) const noexcept { return key.hash; }
    };
    struct TextEqual {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept
        {
            return a.hash == b.hash && std::string_view(a.text) == std::string_view(b.text);
        }
    };
    static TextView hashed(std::string_view text) { return {text, std::hash<std::string_view>{}(text)}; }

    struct Slot;
    // A stored entry: its text (the index's key) and its slot; the recency lists link them.
    using Node = std::pair<const Text, Slot>;
    struct Slot {
        EntryPtr entry;
        std::size_t bytes = 0;
        Node* newer = nullptr;
        Node* older = nullptr;
        bool namesNoNode = false;          // in `noNodeSlots_`
        mutable std::atomic<bool> found{}; // marked by find(), taken by eviction
        Slot(EntryPtr storedEntry, std::size_t entryBytes) : entry(std::move(storedEntry)), bytes(entryBytes) {}
    };
    using Index = std::unordered_map<Text, Slot, TextHash, TextEqual>;
    // Stored entries in the order they were stored (or passed over by eviction), newest first.
    struct RecencyList {
        Node* newest = nullptr;
        Node* oldest = nullptr;
        std::size_t size = 0;
        void push_newest(Node& node);
        void unlink(Node& node);
    };

    void advance_generation(); // under `mutex_`, after each change
    // Under `mutex_`: takes the slot out of its list and the index; its node is handed back for
    // reuse.
    Index::node_type extract_slot(Node& node);
    // Under `mutex_`: lets the least recently used entries go, those that name no node first,
    // until `bytes` more fit beside one more entry. The first node let go of is kept in `spare`
    // when that is empty.
    void make_room(std::size_t bytes, Index::node_type& spare);
    // Under `mutex_`: lets the least recently used entries that name no node go until they are
    // within their share; true when any went.
    bool trim_no_node_slots();

    const std::size_t capacity_;
    const std::size_t byteCapacity_;
    mutable std::shared_mutex mutex_;
    Index index_;
    RecencyList slots_;       // texts that lead to a node, or not known yet
    RecencyList noNodeSlots_; // texts that name no node
    std::size_t bytes_ = 0;   // of both lists
    std::size_t noNodeBytes_ = 0;
    std::atomic<std::uint64_t> currentGeneration_;
};

} // namespace ZuvoOpcUa
