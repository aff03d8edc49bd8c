#include "jsonschema/schema/validation/JsonEquality.h"

#include "support/random/ValueHash.h"

#include <functional>

namespace ZuvoSrv {

namespace {

bool is_number(ValueType type)
{
    return type == ValueType::Int || type == ValueType::Int64 || type == ValueType::Double;
}

bool is_object(ValueType type) { return type == ValueType::Map || type == ValueType::Struct; }

bool numbers_equal(const Value& a, const Value& b)
{
    if (a.type() != ValueType::Double && b.type() != ValueType::Double) {
        return a.as_int64() == b.as_int64();
    }
    return a.as_double() == b.as_double();
}

// Values nest at most as deep as the codec allows (512 levels), so the recursion is bounded.
bool equal_at(const Value& a, const Value& b)
{
    if (is_number(a.type()) && is_number(b.type())) {
        return numbers_equal(a, b);
    }
    if (is_object(a.type()) && is_object(b.type())) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto it = a.begin(); it != a.end(); ++it) {
            const Value* other = b.find(it.name_string());
            if (!other || !equal_at(*it, *other)) {
                return false;
            }
        }
        return true;
    }
    if (a.type() != b.type()) {
        return false;
    }
    if (a.type() == ValueType::Vector) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto x = a.begin_vector(), y = b.begin_vector(); x != a.end_vector(); ++x, ++y) {
            if (!equal_at(*x, *y)) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

} // namespace

bool json_equal(const Value& a, const Value& b) { return equal_at(a, b); }

std::uint32_t json_hash(const Value& value)
{
    const ValueType type = value.type();
    if (is_number(type)) {
        // Numbers of every host type hash by their double; large int64 values may share a
        // hash with their neighbours, which equality then tells apart.
        return static_cast<std::uint32_t>(std::hash<double>{}(value.as_double()));
    }
    if (is_object(type)) {
        // Order-independent: a sum of the members' hashes.
        std::uint32_t sum = 0x2f;
        for (auto it = value.begin(); it != value.end(); ++it) {
            std::uint32_t member = text_hash(it.name_string().c_str());
            hash_combine(member, json_hash(*it));
            sum += member;
        }
        return sum;
    }
    if (type == ValueType::Vector) {
        std::uint32_t h = 0x3d;
        for (auto it = value.begin_vector(); it != value.end_vector(); ++it) {
            hash_combine(h, json_hash(*it));
        }
        return h;
    }
    return hash_value(value);
}

} // namespace ZuvoSrv
