// The extent check of an array datatype from the device: its elements must fit into the
// array's own size, so a walk over them never leaves the array's bytes.
#pragma once

#include "device/symbols/errors/OxaError.h"
#include "device/symbols/paths/OxaPath.h"
#include "device/symbols/records/Datatype.h"

#include <cstdint>
#include <optional>

namespace ZuvoOxa {

// The product of the dimensions' element counts; none when it overflows.
std::optional<std::uint64_t> total_element_count(const ArrayInfo& array);

// size / total element count of an array datatype (0 without elements).
std::uint64_t array_element_size(const Datatype& arrayType);
// Size 0 and id STRING or WSTRING.
bool is_unsized_string_type(const Datatype& datatype);

// Bytes of one element as the array lays them out: the element datatype's size, or for an
// unsized string element the array's size divided by its element count.
std::uint64_t array_element_bytes(const Datatype& arrayType, const Datatype& elementType);

// Refuses an array whose elements, laid out one after the other, need more bytes than the
// array has, and an array of more than ValueLimit::kMaxEmptyElements elements of size 0.
OxaError check_array_extent(const SanitizedUniqueOxaPath& path, const Datatype& arrayType, const Datatype& elementType);

} // namespace ZuvoOxa
