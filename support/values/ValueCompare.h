// Ordering and containment tests of host values.
#pragma once

#include "host/api/Value.h"

namespace ZuvoSrv {

// Results of compare_values.
enum ValueOrder : int {
    ValueLess = 0,
    ValueEqual = 1,
    ValueGreater = 2,
    ValueUnordered = 3,
};

// Different types: Less when a is null, else Greater when b is null, else Unordered.
// Bool, int, int64: by value (false below true). Double: Greater when a > b, Equal when equal
// or when a is smaller by at most 2^-52, else Less (a NaN operand gives Less). Other types:
// Unordered.
int compare_values(const Value& a, const Value& b);

// Int: this converted to the type of other equals other. Vector: every element has a
// counterpart at the same position in other that contains it. Map and struct: every member has
// a member of the same name in other that contains it. Other types: equality.
bool is_contained_in(const Value& value, const Value& other);

} // namespace ZuvoSrv
