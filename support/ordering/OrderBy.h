// Reordering the elements of a host vector value by an "orderBy" specifier (by the elements, by
// member paths of structured elements, or at random), and the shuffle of a range of values.
#pragma once

#include "host/api/ErrorValue.h"
#include "host/api/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoSrv {

// The specifier's parts are separated by ", ". Over atomic elements one part orders them by
// value, descending when the part contains "DESC" (any case). Over structured elements (the
// first element a map, struct, event, message or alarm) every part is "<member path> [DESC]":
// elements are ordered key by key, an element that lacks a key's member comes after the ones
// that have it. One part that contains "RAND()" (any case) puts the elements in a random order.
// The order is stable: elements that compare equal keep their relative order.
//
// The companion, when given, holds one number per element and is permuted with the elements
// (by the random order too). Code 0 on success, also when the vector or the specifier is empty;
// otherwise code 298 (PAGING) with a text, and the vector and the companion are unchanged.
ResultPair apply_order_by(Value& values, const std::string& specifier, std::vector<std::uint64_t>* companion = nullptr);

// Puts the elements of the range in a random order (a Mersenne twister seeded from the
// platform's random device).
void shuffle_values(Value::vector_iterator first, Value::vector_iterator last);

} // namespace ZuvoSrv
