// SymbolInfoRequest: one sum read-write request under construction that fetches the entry
// (0xF009) and the handle (0xF003) of a list of symbols, with the marker of each path that says
// under which path its answer is stored.
#pragma once

#include "device/symbols/paths/OxaPath.h"

#include <cstdint>
#include <vector>

namespace ZuvoOxa {

// The marker that may accompany each path of a fetch list.
namespace FetchMarker {
constexpr std::int32_t Plain = 0;       // stored under its own path
constexpr std::int32_t GroupHead = 1;   // sends nothing; the members after it store under it
constexpr std::int32_t GroupMember = 2; // sends under its own path, stored under the group head
} // namespace FetchMarker

struct SymbolInfoRequestEntry {
    UniqueOxaPath path;
    std::int32_t marker = FetchMarker::Plain;
};

struct SymbolInfoRequest {
    std::int32_t count = 0;              // symbols that send sub-requests (two each)
    std::uint64_t readLength = 0;        // per symbol (entry read length + 8) + (4 + 8)
    std::vector<std::uint8_t> writeData; // all 16-byte headers, then all names
    // Group heads and the paths that send, in list order (a path known as valid or absent, or
    // whose name is refused, has none).
    std::vector<SymbolInfoRequestEntry> entries;
};

} // namespace ZuvoOxa
