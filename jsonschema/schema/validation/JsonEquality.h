// Equality of host values as JSON values, for "enum", "const" and "uniqueItems": numbers are
// equal by value whatever their host type (1, 1.0 and an int64 1 are one number), members of
// objects are compared by name regardless of their order, and no other conversion takes place
// (true is not 1, "1" is not 1).
#pragma once

#include "host/api/Value.h"

#include <cstdint>

namespace ZuvoSrv {

bool json_equal(const Value& a, const Value& b);

// A hash consistent with json_equal: equal values hash equal.
std::uint32_t json_hash(const Value& value);

} // namespace ZuvoSrv
