// ResolvedPathCache: the results of resolving user paths, kept per runtime with a first-in
// first-out limit. Guarded by its own mutex, which is never held while a path is resolved.
#pragma once

#include "device/symbols/errors/OxaError.h"
#include "device/symbols/paths/OxaPath.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace ZuvoOxa {

struct PathResolution {
    UniqueOxaPath path;
    OxaError error;
    OxaError dereferenceError;
};

class ResolvedPathCache {
public:
    static constexpr std::uint64_t kDefaultLimit = 100000;

    explicit ResolvedPathCache(std::uint64_t limit = kDefaultLimit) : limit_(limit) {}

    std::optional<PathResolution> find(const UnqualifiedOxaPath& key) const;
    // A present key takes the new value and keeps its place; a new key is appended and the
    // oldest keys leave while more than the limit are held. Returns the previous value.
    std::optional<PathResolution> insert(const UnqualifiedOxaPath& key, PathResolution value);
    // Drops every failed resolution (after an upload they may succeed).
    void drop_failed();
    void clear();
    std::size_t size() const;
    std::uint64_t limit() const;
    void set_limit(std::uint64_t limit);

private:
    void trim_locked();

    mutable std::mutex mutex_;
    std::map<UnqualifiedOxaPath, PathResolution, OxaPathLess> entries_;
    std::uint64_t limit_;
    std::deque<UnqualifiedOxaPath> order_;
};

} // namespace ZuvoOxa
