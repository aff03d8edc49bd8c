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
// Indirections followed at most in one walk over device datatypes, whatever the caller allows:
// a longer chain is reported as an error (real chains are a few steps long).
constexpr std::size_t kMaxDereferenceChain = 64;

// Property bits that make a datatype stand for another one: an alias chain, an alias of a
// pointer type, a pointer or reference.
constexpr DatatypeProperty kIndirectionBits =
    PropertyBit::AliasChain | PropertyBit::AliasPointer | PropertyBit::PointerOrReference;

// Code of a member step whose name the datatype does not have (not one of the library's codes).
constexpr std::uint32_t kNotAMemberCode = 293;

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

// An element with separator 0 is text cut from one element (index lists and markers) that is
// walked as a step of its own.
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

// The attributes that hold for the value at a path (OxaSymbolProvider::attributes_at).
struct PathAttributes {
    SymbolAttributes attributes;
    bool member = false; // the path is a member of a structure or lies in one (an element of it)
};

struct SplitUserPath {
    UniqueOxaPath topPath;
    TopLevelMatch match;
};

} // namespace ZuvoOxa
