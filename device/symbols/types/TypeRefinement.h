// Completion of datatypes from their names: string sizes, range borders of subrange types,
// pointer prefixes, and refine_datatype, which fills in id, kind and size of a datatype that
// an upload left with only a name.
#pragma once

#include "device/symbols/records/Datatype.h"
#include "device/symbols/runtime/RuntimeConfig.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ZuvoOxa {

// n + 1 bytes for STRING(n) or STRING[n], 2n + 2 for the wide forms (id 31); none when the text
// has no such size, or it is not a positive number up to 1 MiB.
std::optional<std::uint32_t> string_type_size(const std::string& typeText, OxaDatatypeId id);

// INT(0..100) gains the attributes LowerBorder 0 and UpperBorder 100 (integer types without
// dimensions and without borders of their own).
void parse_type_range_attributes(DatatypeEntry& entry);
// parse_type_range_attributes, then a pointer or reference named by its own type text gets the
// type text without its prefixes.
void normalize_datatype_entry(DatatypeEntry& entry);

// Completes the datatype of that name from the name (id, kind, size; a " (VAR_IN_OUT)" type
// takes the entry of its plain type) and stores the result under the name. Nothing when the
// table has no such datatype. lock: take the datatype table's mutex (else the caller holds it).
void refine_datatype(RuntimeConfig& runtime, const std::string& name, bool lock);

} // namespace ZuvoOxa
