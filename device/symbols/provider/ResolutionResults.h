// The results of symbol path resolution: the walk of a path through the datatypes
// (SymbolResolution), the dereference of aliases, pointers and references (ResolvedDatatype),
// the nearest known symbol above a path (TopLevelMatch) and the access of a resolved path
// (SymbolAccessResult). Plain values, copied freely.
#pragma once

#include "device/symbols/errors/OxaError.h"
#include "device/symbols/paths/OxaPath.h"
#include "device/symbols/records/Datatype.h"
#include "device/symbols/records/SymbolInfo.h"
#include "device/symbols/types/SymbolAttributes.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace ZuvoOxa {

// Which indirections resolve_datatype_at follows.
namespace ResolveKind {
constexpr std::uint32_t Alias = 0x1;
constexpr std::uint32_t Reference = 0x2;
constexpr std::uint32_t Pointer = 0x4;
constexpr std::uint32_t All = Alias | Reference | Pointer;
} // namespace ResolveKind

constexpr std::uint64_t kNoStepLimit = std::numeric_limits<std::uint64_t>::max();

struct SymbolResolution {
    OxaError error;
    OxaError dereferenceError;
    DatatypePtr datatype;
    UniqueOxaPath path; // empty when the path itself is a known symbol
};

struct ResolvedDatatype {
    DatatypePtr datatype;
    SymbolAttributes attributes;
    SanitizedUniqueOxaPath path; // with the dereference markers added
    OxaError error;
};

struct TopLevelMatch {
    std::vector<PathElement> elements; // in the order they were cut off the end of the path
    std::string suffix;
    SymbolInfoPtr symbol;
    OxaError error;
    UniqueOxaPath path;
};

struct SymbolAccessResult {
    DatatypePtr datatype;
    OxaError error;
    OxaError dereferenceError;
};

// Result of one step of the walk (member, index list, dereference).
struct ResolutionStep {
    OxaError error;
    OxaError dereferenceError;
};

struct SplitUserPath {
    UniqueOxaPath topPath;
    TopLevelMatch match;
};

} // namespace ZuvoOxa
