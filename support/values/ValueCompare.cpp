/*
 * Orders two host values into ValueOrder codes and tests containment. order_of serves bool and the
 * integer types, doubles get their own branch with a 0x1p-52 tolerance, and is_contained_in
 * recurses through vectors, maps and structs.
 */
#include "support/values/ValueCompare.h"

#include <cmath>

namespace ZuvoSrv {

namespace {

template <class T>
int order_of(T a, T b)
{
    if (a > b) {
        return ValueGreater;
    }
    return a == b ? ValueEqual : ValueLess;
}

} // namespace

int compare_values(const Value& a, const Value& b)
{
    if (a.type() != b.type()) {
        if (a.type() == ValueType::Null) {
            return ValueLess;
        }
        return b.type() == ValueType::Null ? ValueGreater : ValueUnordered;
    }
    switch (a.type()) {
    case ValueType::Bool: return order_of(a.get<bool>(), b.get<bool>());
    case ValueType::Int: return order_of(a.get<int>(), b.get<int>());
    case ValueType::Int64: return order_of(a.get<int64_t>(), b.get<int64_t>());
    case ValueType::Double: {
        double x = a.get<double>();
        double y = b.get<double>();
        if (x > y) {
            return ValueGreater;
        }
        if (x == y) {
            return ValueEqual;
        }
        // Reached when x < y or a NaN is involved: 1.0 against 1.0 + 0x1p-52 counts as Equal,
        // while the swapped pair takes the x > y branch and gives Greater.
        return std::fabs(x - y) <= 0x1p-52 ? ValueEqual : ValueLess;
    }
    default: return ValueUnordered;
    }
}

bool is_contained_in(const Value& value, const Value& other)
{
    switch (value.type()) {
    case ValueType::Int: {
        // The copy takes the type of other before the comparison, so an int can match a value of
        // another type, such as a double.
        Value copy = value;
        copy.convert(other.type());
        return copy == other;
    }
    case ValueType::Vector: {
        const Vector<Value>& theirs = other.as_vector();
        size_t index = 0;
        // Elements of other past the end of value are not looked at: [1, 2] is contained in [1, 2,
        // 3].
        for (auto it = value.begin_vector(); it != value.end_vector(); ++it, ++index) {
            const Value* counterpart = theirs.get(index);
            if (counterpart == nullptr || !is_contained_in(*it, *counterpart)) {
                return false;
            }
        }
        return true;
    }
    case ValueType::Map:
    case ValueType::Struct:
        // Extra members of other are ignored, and an empty map or struct is contained in any
        // value.
        for (auto it = value.begin(); it != value.end(); ++it) {
            const Value* counterpart = other.find(it.name_string());
            if (counterpart == nullptr || !is_contained_in(*it, *counterpart)) {
                return false;
            }
        }
        return true;
    default: return value == other;
    }
}

} // namespace ZuvoSrv
