// A host value nested many levels deep, for the tests that hold writers, copies and validation
// to their depth limits.
#pragma once

#include "host/api/ZuvoSrvExt.h"

#include <cstddef>
#include <utility>

namespace ZuvoSrv::testing {

// Vectors (even levels) and structs (odd levels, member "a") nested depth levels deep around the
// number 1, built without recursion.
inline Value nested_value(std::size_t depth)
{
    Value value(1);
    for (std::size_t i = 0; i < depth; ++i) {
        Value outer(i % 2 ? ValueType::Struct : ValueType::Vector);
        if (i % 2) {
            outer.insert("a", std::move(value));
        } else {
            outer.append(std::move(value));
        }
        value = std::move(outer);
    }
    return value;
}

} // namespace ZuvoSrv::testing
