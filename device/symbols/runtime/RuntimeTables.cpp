/*
 * Implements the symbol and datatype table operations and the path-set prefix test. The functions
 * with a lock argument lock through maybe_lock. keys, names, the one-argument find, insert,
 * insert_or_replace and contains_prefix take no lock at all, so they run under whatever lock the
 * caller holds.
 */
#include "device/symbols/runtime/RuntimeTables.h"

namespace ZuvoOxa {

std::vector<UniqueOxaPath> SymbolTable::keys() const
{
    // The keys come out in the map's unordered iteration order.
    std::vector<UniqueOxaPath> result;
    result.reserve(map.size());
    for (const auto& [key, record] : map) {
        result.push_back(key);
    }
    return result;
}

SymbolInfoPtr SymbolTable::find(const UniqueOxaPath& path) const
{
    const auto it = map.find(path);
    return it == map.end() ? nullptr : it->second;
}

SymbolInfoPtr SymbolTable::find(const UniqueOxaPath& path, bool lock) const
{
    const auto guard = maybe_lock(mutex, lock);
    return find(path);
}

SymbolInfoPtr SymbolTable::find_or_create(const UniqueOxaPath& path, bool lock)
{
    const auto guard = maybe_lock(mutex, lock);
    // operator[] stores an empty pointer for a new path, and the check below fills it with a fresh
    // empty record. An existing record is returned as it is and never replaced.
    auto& slot = map[path];
    if (!slot) {
        slot = std::make_shared<const SymbolInfo>();
    }
    return slot;
}

void SymbolTable::insert_or_assign(const UniqueOxaPath& path, SymbolInfoPtr record, bool lock)
{
    const auto guard = maybe_lock(mutex, lock);
    // Replaces any record under the path; holders of the old pointer keep their shared copy.
    map.insert_or_assign(path, std::move(record));
}

bool SymbolTable::erase(const UniqueOxaPath& path, bool lock)
{
    const auto guard = maybe_lock(mutex, lock);
    return map.erase(path) > 0;
}

std::vector<std::string> DatatypeTable::names() const
{
    std::vector<std::string> result;
    result.reserve(map.size());
    for (const auto& [name, datatype] : map) {
        result.push_back(name);
    }
    return result;
}

DatatypePtr DatatypeTable::find(const std::string& name) const
{
    const auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

DatatypePtr DatatypeTable::find(const std::string& name, bool lock) const
{
    const auto guard = maybe_lock(mutex, lock);
    return find(name);
}

std::pair<DatatypePtr, bool> DatatypeTable::insert(const std::string& name, DatatypePtr datatype)
{
    // emplace leaves an existing entry in place, so for a name already present the older datatype
    // is returned and inserted is false.
    const auto [it, inserted] = map.emplace(name, std::move(datatype));
    return {it->second, inserted};
}

DatatypePtr DatatypeTable::insert_or_replace(const std::string& name, DatatypePtr datatype, bool replace)
{
    if (replace) {
        // Erasing first makes the following insert always succeed, so with replace the given
        // datatype is the one returned.
        map.erase(name);
    }
    return insert(name, std::move(datatype)).first;
}

void DatatypeTable::insert_or_assign(const std::string& name, DatatypePtr datatype, bool lock)
{
    const auto guard = maybe_lock(mutex, lock);
    map.insert_or_assign(name, std::move(datatype));
}

bool PathSet::contains_prefix(const SanitizedUniqueOxaPath& path) const
{
    // Most sets are empty (no attributes of that kind): no prefix need be cut then.
    if (path.empty() || set_.empty()) {
        return false;
    }
    const std::string& text = path.str();
    // A path longer than every entry cannot equal one, so the whole-path lookup is skipped then.
    if (text.size() <= longest_ && set_.count(path)) {
        return true;
    }
    // A parent cut at position k is k characters long: none longer than the longest entry matches.
    const std::size_t end = std::min(text.size(), longest_ + 1);
    // Example: set {"A.B"} (longest 3), path "A.B.C": the whole path is 5 long and skipped, and
    // end is 4. k = 1 tries "A", k = 2 is no separator, and k = 3 finds "A.B". Position 0 is never
    // a cut, as it would give an empty parent.
    for (std::size_t k = 1; k < end; ++k) {
        const char c = text[k];
        if (c != '.' && c != '[' && !is_path_marker(c)) {
            continue;
        }
        if (set_.count(SanitizedUniqueOxaPath::from_path(path, k))) {
            return true;
        }
    }
    return false;
}

} // namespace ZuvoOxa
