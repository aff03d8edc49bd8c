// The tables of a runtime: SymbolTable (path -> SymbolInfo), DatatypeTable (name -> Datatype),
// and PathSet (sanitized paths with the prefix test). Each table has its own mutex; operations
// with a `lock` argument take it when lock is true and otherwise rely on the caller holding it.
// Stored records are immutable: a change is a new record stored under the same key.
#pragma once

#include "device/symbols/paths/OxaPath.h"
#include "device/symbols/records/Datatype.h"
#include "device/symbols/records/SymbolInfo.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZuvoOxa {

// The table's mutex when lock is true; an empty lock when the caller holds it.
template <class Mutex>
std::unique_lock<Mutex> maybe_lock(Mutex& mutex, bool lock)
{
    return lock ? std::unique_lock<Mutex>(mutex) : std::unique_lock<Mutex>();
}

class SymbolTable {
public:
    SymbolTable() = default;
    // Copies the records (shared, not duplicated); the mutex is not copied.
    SymbolTable(const SymbolTable& other) : map(other.map) {}
    SymbolTable& operator=(const SymbolTable& other)
    {
        map = other.map;
        return *this;
    }

    std::vector<UniqueOxaPath> keys() const;
    // Without the mutex: the caller holds it.
    SymbolInfoPtr find(const UniqueOxaPath& path) const;
    SymbolInfoPtr find(const UniqueOxaPath& path, bool lock) const;
    // The record of the path, or a new empty record (stored).
    SymbolInfoPtr find_or_create(const UniqueOxaPath& path, bool lock);
    void insert_or_assign(const UniqueOxaPath& path, SymbolInfoPtr record, bool lock);
    bool erase(const UniqueOxaPath& path, bool lock);
    std::size_t size() const { return map.size(); }

    mutable std::mutex mutex;
    std::unordered_map<UniqueOxaPath, SymbolInfoPtr, OxaPathHash> map;
};

class DatatypeTable {
public:
    DatatypeTable() = default;
    DatatypeTable(const DatatypeTable& other) : map(other.map) {}
    DatatypeTable& operator=(const DatatypeTable& other)
    {
        map = other.map;
        return *this;
    }

    std::vector<std::string> names() const;
    // Without the mutex: the caller holds it.
    DatatypePtr find(const std::string& name) const;
    DatatypePtr find(const std::string& name, bool lock) const;
    // Inserts only when the name is missing; returns the stored datatype and whether it was inserted.
    std::pair<DatatypePtr, bool> insert(const std::string& name, DatatypePtr datatype);
    // As insert; with replace an existing entry gives way, so the given datatype is stored.
    DatatypePtr insert_or_replace(const std::string& name, DatatypePtr datatype, bool replace);
    void insert_or_assign(const std::string& name, DatatypePtr datatype, bool lock);
    std::size_t size() const { return map.size(); }

    mutable std::mutex mutex;
    std::unordered_map<std::string, DatatypePtr> map;
};

class PathSet {
public:
    // Whether the set holds the path or a parent of it: the text cut before any ".", "[", "^"
    // or "`" (from position 1 on). An empty path is never covered. Only parents as long as the
    // longest entry are looked up, so a long path costs no more than a short one.
    bool contains_prefix(const SanitizedUniqueOxaPath& path) const;
    void insert(SanitizedUniqueOxaPath path)
    {
        longest_ = std::max(longest_, path.size());
        set_.insert(std::move(path));
    }
    void clear()
    {
        set_.clear();
        longest_ = 0;
    }
    std::size_t size() const { return set_.size(); }
    const std::unordered_set<SanitizedUniqueOxaPath, OxaPathHash>& entries() const { return set_; }

private:
    std::unordered_set<SanitizedUniqueOxaPath, OxaPathHash> set_;
    std::size_t longest_ = 0; // the length of the longest entry
};

} // namespace ZuvoOxa
