// SymbolPathCache: symbol texts already resolved to OPC UA nodes, so that a text is browsed only
// once. Each entry keeps the node, its expanded form, the path parts left over as sub-elements
// and the namespace the text belongs to, so that a namespace's entries can be dropped when its
// configuration changes. The cache is bounded: when it is full it starts over empty.
//
// Threads: every operation takes the cache's own mutex; no service call runs under it.
#pragma once

#include "uaclient/types/UaNodeId.h"

#include <cstddef>
#include <mutex>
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
    };

    static constexpr std::size_t kDefaultCapacity = 200'000;

    explicit SymbolPathCache(std::size_t capacity = kDefaultCapacity) : capacity(capacity == 0 ? 1 : capacity) {}

    // Copies the entry of `key` into `out`; false (and `out` untouched) when there is none.
    bool find(const std::string& key, Entry& out) const;
    // Adds or replaces the entry of `key`.
    void insert(const std::string& key, Entry entry);
    // Drops every entry of the namespace.
    void drop_namespace(const std::string& namespaceName);
    void clear();
    std::size_t size() const;

private:
    const std::size_t capacity;
    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;
};

} // namespace ZuvoOpcUa
