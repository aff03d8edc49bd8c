// Copying host values into existing structures, numbers from values that carry "NaN" or
// "Infinity" as text, conversion to the unsettled type, and a rough memory estimate.
#pragma once

#include "host/api/ErrorValue.h"
#include "host/api/Value.h"

#include <cstdint>

namespace ZuvoSrv {

// A double is copied; the exact texts "NaN", "Infinity" and "-Infinity" give a quiet NaN,
// +infinity and -infinity; everything else gives a null value.
Value number_from_value(const Value& value);

// Copies source into a target of the same shape. Containers: the target takes the source's
// type and every element or member of the source is copied, recursively, into the target's
// element or member of the same position or name. Other values are assigned when they differ.
// Returns 0, or HMI_E_UNEXPECTED (258) at the first element or member the target lacks, at any
// depth; whatever was copied before stays copied.
ErrorValue copy_values_into(const Value& source, Value& target);

// Sets target to the content of a scalar, time, binary, event, message or alarm source (an
// int stays an int, an any value stays any); a vector, map or struct source leaves the target
// unchanged.
void copy_value(Value& target, const Value& source);

// True when the types are equal or both are map or struct.
bool same_container_kind(ValueType a, ValueType b);

// Converts every element and member, then the value itself, to the type any (256). The host
// holds any values as text, so a container ends up as the text of its converted content.
void convert_to_any(Value& value);

// An estimate of the memory a value occupies: string 56 + length; vector 176 + elements;
// map and struct 216 + 48 per member + members; event 192 + payload; message 176 +
// parameters; alarm 216 + parameters; everything else 56.
std::uint32_t value_memory_size(const Value& value);

} // namespace ZuvoSrv
