// The writer's plain number types (INT8 to UINT64, REAL32, REAL64): host conversion at full
// width, range check, text check for values of type Any, border check, store.
#include "device/values/NumberChecks.h"
#include "device/values/OxaValueWriter.h"
#include "device/values/ValueErrors.h"

#include "host/api/Value.h"
#include "support/strings/ValueTypeNames.h"
#include "support/values/ValueCopy.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace ZuvoOxa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// The integer of a value within [lowest, highest], or the error that refuses it. The message
// of a value outside prints the whole value, never a narrowed one.
struct CheckedInteger {
    OxaError error;
    std::int64_t value = 0;
};

CheckedInteger checked_integer(const SanitizedUniqueOxaPath& path, const Value& value, std::int64_t lowest,
                               std::int64_t highest)
{
    CheckedInteger result;
    const IntegerReading r = read_integer(value);
    if (r.status == IntegerReading::NotANumber) {
        result.error = not_convertible(path, value);
        return result;
    }
    if (r.status == IntegerReading::Fraction) {
        result.error = not_whole_number(path, r.number);
    } else if (r.status == IntegerReading::OutOfRange) {
        result.error = invalid_data(path, "Value out of range: ", r.number, r.number < 0 ? " < " : " > ",
                                    r.number < 0 ? lowest : highest);
    } else if (r.value < lowest) {
        result.error = invalid_data(path, "Value out of range: ", r.value, " < ", lowest);
    } else if (r.value > highest) {
        result.error = invalid_data(path, "Value out of range: ", r.value, " > ", highest);
    }
    result.value = r.value;
    return result;
}

// The common tail of the integer types up to 32 bits: text check of Any, borders, store.
template <class T>
OxaError finish_small_integer(const SanitizedUniqueOxaPath& path, const Value& value,
                              const SymbolAttributes& attributes, std::int64_t v, const char* borderLabel)
{
    if (value.is(ValueType::Any) && !parse_int_text(value.c_str())) {
        return invalid_data(path, "Value of type Any cannot be converted to the target type");
    }
    if (!check_borders(static_cast<T>(v), attributes)) {
        return invalid_data(path, borderLabel, v);
    }
    return {};
}

} // namespace

template <class T>
OxaError OxaValueWriter::write_small_integer(const Path& path, const Value& value, const Attrs& attributes, bool swap,
                                             const char* borderLabel)
{
    const CheckedInteger c = checked_integer(path, value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (c.error.failed()) {
        return c.error;
    }
    if (OxaError e = finish_small_integer<T>(path, value, attributes, c.value, borderLabel); e.failed()) {
        return e;
    }
    return store_number(path, static_cast<std::uint64_t>(c.value), sizeof(T), swap);
}

OxaError OxaValueWriter::write_int8(const Path& path, const Value& value, const Attrs& attributes)
{
    return write_small_integer<std::int8_t>(path, value, attributes, false, "Value out of range: ");
}

OxaError OxaValueWriter::write_uint8(const Path& path, const Value& value, const Attrs& attributes)
{
    return write_small_integer<std::uint8_t>(path, value, attributes, false, "Value out of range: ");
}

OxaError OxaValueWriter::write_int16(const Path& path, const Value& value, const Attrs& attributes, bool swap)
{
    return write_small_integer<std::int16_t>(path, value, attributes, swap, "Value out of range: ");
}

OxaError OxaValueWriter::write_uint16(const Path& path, const Value& value, const Attrs& attributes, bool swap)
{
    return write_small_integer<std::uint16_t>(path, value, attributes, swap, "Value out of range: ");
}

// The border message of INT32 (and REAL64) begins in lower case.
OxaError OxaValueWriter::write_int32(const Path& path, const Value& value, const Attrs& attributes, bool swap)
{
    return write_small_integer<std::int32_t>(path, value, attributes, swap, "value out of range: ");
}

OxaError OxaValueWriter::write_uint32(const Path& path, const Value& value, const Attrs& attributes, bool swap)
{
    // The range messages print the number as a double, exactly (4294967296, 4294967295.9).
    const UnsignedReading u = read_unsigned(value);
    switch (u.status) {
    case IntegerReading::NotANumber: return not_convertible(path, value);
    case IntegerReading::Fraction: return not_whole_number(path, u.number);
    case IntegerReading::OutOfRange:
        if (u.number < 0) {
            return invalid_data(path, "Value out of range: ", u.number, " < ", 0);
        }
        return invalid_data(path, "Value out of range: ", u.number, " > ", 4294967295u);
    case IntegerReading::Ok: break;
    }
    if (u.value > 4294967295u) {
        return invalid_data(path, "Value out of range: ", static_cast<double>(u.value), " > ", 4294967295u);
    }
    if (value.is(ValueType::Any) && !parse_wide_number_text(value.c_str())) {
        return invalid_data(path, "Value of type Any cannot be converted to the target type");
    }
    const auto v = static_cast<std::uint32_t>(u.value);
    if (!check_borders(v, attributes)) {
        return invalid_data(path, "Value out of range: ", v);
    }
    return store_number(path, v, 4, swap);
}

OxaError OxaValueWriter::write_int64(const Path& path, const Value& value, const Attrs& attributes, bool swap)
{
    const CheckedInteger c = checked_integer(path, value, std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::max());
    if (c.error.failed()) {
        return c.error;
    }
    if (value.is(ValueType::Any) && !parse_int64_text(value.c_str())) {
        return invalid_data(path, "Value of type Any cannot be converted to the target type");
    }
    if (!check_borders(c.value, attributes)) {
        return invalid_data(path, "Value out of range: ", c.value);
    }
    return store_number(path, static_cast<std::uint64_t>(c.value), 8, swap);
}

OxaError OxaValueWriter::write_uint64(const Path& path, const Value& value, const Attrs& attributes, bool swap)
{
    std::uint64_t v = 0;
    if (value.is(ValueType::Binary)) {
        const ZuvoSrv::Binary* bytes = value.binary();
        if (bytes == nullptr || bytes->size() != 8 || bytes->data() == nullptr) {
            return invalid_data(path, "Conversion to unsigned 64-bit integer failed");
        }
        std::memcpy(&v, bytes->data(), 8);
    } else {
        // The whole range: what the reader gives (an int64 below 2^63, the decimal text from
        // there up) writes back unchanged, and so does a JSON integer up to 2^64 - 1.
        const UnsignedReading u = read_unsigned(value);
        switch (u.status) {
        case IntegerReading::NotANumber:
            if (value.is(ValueType::String) || value.is(ValueType::Any)) {
                return not_convertible(path, value);
            }
            return invalid_data(path,
                                "Conversion to unsigned 64-bit integer is currently not supported for the given type");
        case IntegerReading::Fraction: return not_whole_number(path, u.number);
        case IntegerReading::OutOfRange:
            if (u.number < 0) {
                return invalid_data(path, "Value out of range: ", u.number, " < 0");
            }
            return invalid_data(path, "Value out of range: ", u.number, " > ",
                                std::numeric_limits<std::uint64_t>::max());
        case IntegerReading::Ok: v = u.value; break;
        }
    }
    if (!check_borders(v, attributes)) {
        return invalid_data(path, "Unsigned 64-bit integer type out of range: ", v);
    }
    if (value.is(ValueType::Binary)) {
        // The bytes are taken in host byte order and stored as they are.
        std::uint8_t raw[8];
        std::memcpy(raw, &v, 8);
        if (swap) {
            std::reverse(raw, raw + 8);
        }
        return store_bytes(path, raw, 8);
    }
    return store_number(path, v, 8, swap);
}

namespace {

// The double of a REAL32 or special REAL64 value: a double, the texts "NaN", "Infinity" and
// "-Infinity", or an integer (so that values read from integer symbols write back).
std::optional<double> real_number(const Value& value)
{
    if (value.is(ValueType::Int) || value.is(ValueType::Int64)) {
        return static_cast<double>(value.as_int64());
    }
    const Value n = ZuvoSrv::number_from_value(value);
    if (!n.is(ValueType::Double)) {
        return std::nullopt;
    }
    return n.as_double();
}

// Why a value gives no real: a value of a type that holds no number (null, a bool, a container)
// is refused as every number type refuses it; a text that is no number names the texts taken.
OxaError not_a_real(const SanitizedUniqueOxaPath& path, const Value& value)
{
    if (!value.is(ValueType::String) && !value.is(ValueType::Any)) {
        return not_convertible(path, value);
    }
    return invalid_data(path, "Expected number or one of the special floating-point values (e.g. NaN, Infinity)");
}

} // namespace

OxaError OxaValueWriter::write_real32(const Path& path, const Value& value, const Attrs& attributes, bool swap)
{
    const std::optional<double> d = real_number(value);
    if (!d) {
        return not_a_real(path, value);
    }
    if (std::isfinite(*d) && std::fabs(*d) > static_cast<double>(std::numeric_limits<float>::max())) {
        return invalid_data(path, "Value out of range: ", *d, (*d < 0 ? " < " : " > "),
                            (*d < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max()));
    }
    // The borders a schema advertises for the symbol hold here too, as for REAL64.
    if (!check_borders(*d, attributes)) {
        return invalid_data(path, "value out of range: ", *d);
    }
    const auto f = static_cast<float>(*d);
    return store_number(path, std::bit_cast<std::uint32_t>(f), 4, swap);
}

OxaError OxaValueWriter::write_real64(const Path& path, const Value& value, const Attrs& attributes, bool swap)
{
    const std::optional<double> d = read_double(value);
    if (!d) {
        return not_convertible(path, value);
    }
    if (value.is(ValueType::Any) && !parse_wide_number_text(value.c_str())) {
        return invalid_data(path, "Value of type Any cannot be converted to the target type");
    }
    if (!check_borders(*d, attributes)) {
        return invalid_data(path, "value out of range: ", *d);
    }
    return store_number(path, std::bit_cast<std::uint64_t>(*d), 8, swap);
}

OxaError OxaValueWriter::write_real64_special(const Path& path, const Value& value, const Attrs&, bool swap)
{
    const std::optional<double> d = real_number(value);
    if (!d) {
        return not_a_real(path, value);
    }
    return store_number(path, std::bit_cast<std::uint64_t>(*d), 8, swap);
}

} // namespace ZuvoOxa
