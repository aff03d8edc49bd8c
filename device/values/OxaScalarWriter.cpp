// The writer's scalars: dispatch by datatype id, strings in both encodings, BIT (packed and
// plain), the time types, and the bounds-checked stores every scalar goes through.
#include "device/values/DeviceText.h"
#include "device/values/ImageBytes.h"
#include "device/values/NumberChecks.h"
#include "device/values/OxaValueWriter.h"
#include "device/values/ValueErrors.h"

#include "host/api/Value.h"
#include "support/strings/ValueTypeNames.h"

#include <cstring>

namespace ZuvoOxa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

// Keeps offset_ <= extentEnd_ <= buffer_.size() and checks n against extentEnd_ - offset_, so
// offset_ + n cannot overflow; for example extentEnd_ 10, offset_ 8 and n 4 is refused because 4 >
// 2. On success offset_ moves on by n, which is how consecutive writes lay out the image.
OxaError OxaValueWriter::store_bytes(const SanitizedUniqueOxaPath& path, const void* data, std::size_t n)
{
    if (offset_ > extentEnd_ || n > extentEnd_ - offset_ || extentEnd_ > buffer_.size()) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Cannot write " << n << " bytes at offset " << offset_ << " outside the image of the symbol";
        return s.to_error();
    }
    // The copy is skipped for n == 0, so a zero-length store, such as an empty zero fill, succeeds
    // without touching data.
    if (n != 0) {
        std::memcpy(buffer_.data() + offset_, data, n);
    }
    offset_ += n;
    return {};
}

// store_image_number lays out the low n bytes of value in the order swap picks; going through
// store_bytes gives every number the same bounds check.
OxaError OxaValueWriter::store_number(const SanitizedUniqueOxaPath& path, std::uint64_t value, std::size_t n, bool swap)
{
    std::uint8_t bytes[8];
    store_image_number(bytes, value, n, swap);
    return store_bytes(path, bytes, n);
}

OxaError OxaValueWriter::write_scalar(const SanitizedUniqueOxaPath& path, const Datatype& datatype, const Value& value,
                                      const SymbolAttributes& attributes, bool member)
{
    // Bits are packed only for a member whose datatype carries the Bits property.
    const bool packed = member && (datatype.propertyFlags & PropertyBit::Bits);
    // An unpacked write after packed bits first finishes the partly filled byte; for example after
    // three packed bits (bitIndex_ 3) offset_ moves on by one.
    if (!packed && bitIndex_ != 0) {
        bitIndex_ = 0;
        ++offset_;
    }
    // Access is checked only when the writer has a context; a hidden path passes only while the
    // runtime holds it in its indirect set.
    if (has_context()) {
        const PathAccess& access = path_access(path);
        if (access.hidden && !runtime_->in_indirect_set(path)) {
            return hidden_error(path);
        }
        if (access.readOnly) {
            return read_only_error(path);
        }
    }
    // A device may declare a datatype smaller than its id's numbers: never store past it.
    const std::int32_t width = datatype_id_size(datatype.id);
    // The declared size, converted to bytes by bit_size_to_bytes, must cover the id's width; for
    // example an Int32 id declared with 2 bytes is refused before any byte is stored.
    if (width > 0 && bit_size_to_bytes(datatype.propertyFlags, datatype.size) < static_cast<std::uint32_t>(width)) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Type ";
        s.append_quoted(datatype.name) << " has size " << datatype.size << ", too small for datatype id " << datatype.id
                                       << " of " << width << " bytes";
        return s.to_error();
    }
    // The byte order is decided once here; only the 16-, 32- and 64-bit number writers take it.
    const bool swap = datatype.needs_byte_swap(attributes);
    switch (datatype.id) {
    case DatatypeIdValue::Int8: return write_int8(path, value, attributes);
    case DatatypeIdValue::UInt8: return write_uint8(path, value, attributes);
    case DatatypeIdValue::Int16: return write_int16(path, value, attributes, swap);
    case DatatypeIdValue::UInt16: return write_uint16(path, value, attributes, swap);
    case DatatypeIdValue::Int32: return write_int32(path, value, attributes, swap);
    case DatatypeIdValue::UInt32: return write_uint32(path, value, attributes, swap);
    case DatatypeIdValue::Int64: return write_int64(path, value, attributes, swap);
    case DatatypeIdValue::UInt64: return write_uint64(path, value, attributes, swap);
    case DatatypeIdValue::Real: return write_real32(path, value, attributes, swap);
    case DatatypeIdValue::LReal: return write_real64(path, value, attributes, swap);
    case DatatypeIdValue::String: return write_string(path, datatype, value, attributes, false);
    case DatatypeIdValue::WString: return write_string(path, datatype, value, attributes, true);
    case DatatypeIdValue::Bit: return write_bit(path, datatype, value, member);
    case DatatypeIdValue::Int24:
    case DatatypeIdValue::UInt24:
    case DatatypeIdValue::Int40:
    case DatatypeIdValue::UInt40:
    case DatatypeIdValue::Int48:
    case DatatypeIdValue::UInt48:
    case DatatypeIdValue::Int56:
    case DatatypeIdValue::UInt56: return write_odd_width_integer(path, datatype, value, attributes);
    case DatatypeIdValue::Time:
    case DatatypeIdValue::DateAndTime:
    case DatatypeIdValue::LTime: return write_time(path, datatype, value);
    default: {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Unhandled OXA datatype " << datatype.id << " for type ";
        s.append_quoted(datatype.name);
        return s.to_error();
    }
    }
}

OxaError OxaValueWriter::write_string(const SanitizedUniqueOxaPath& path, const Datatype& datatype, const Value& value,
                                      const SymbolAttributes& attributes, bool wide)
{
    // The limit is kMaxStringChars plus a terminator: one byte per character for narrow strings,
    // two bytes per unit plus 2 for wide ones. It is checked against the declared size before any
    // conversion.
    const std::uint64_t limit = wide ? 2 * ValueLimit::kMaxStringChars + 2 : ValueLimit::kMaxStringChars + 1;
    if (datatype.size > limit) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "String type ";
        s.append_quoted(datatype.name) << " of " << datatype.size << " bytes is larger than the limit of " << limit
                                       << " bytes";
        return s.to_error();
    }
    if (!value.is(ValueType::String) && !value.is(ValueType::Any)) {
        // Numbers, bools and times have a text; null (no text at all), containers and events
        // have none worth storing.
        const ValueType t = value.type();
        // Type codes from 64 up are refused along with null, the containers and binary.
        if (t == ValueType::Null || t == ValueType::Vector || t == ValueType::Map || t == ValueType::Struct ||
            t == ValueType::Binary || static_cast<int>(t) >= 64) {
            return not_convertible(path, value);
        }
    }
    // Strings and values of type Any are used as their own text; other types go through as_string.
    const std::string text =
        value.is(ValueType::String) || value.is(ValueType::Any) ? std::string(value.text()) : value.as_string();
    // Wide strings are always UTF-16; narrow ones follow the same encoding flags that read_scalar
    // uses, so text written and read back agree.
    const DeviceTextEncoding encoding =
        wide ? DeviceTextEncoding::Utf16
             : (attributes.has_flag(SymbolAttributeFlag::Encoding | SymbolAttributeFlag::EncodingUtf8)
                    ? DeviceTextEncoding::Utf8
                    : DeviceTextEncoding::Windows1252);
    const DeviceText encoded = encode_device_text(text, encoding);
    if (!encoded.ok) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Cannot write the text to type ";
        s.append_quoted(datatype.name) << ": " << encoded.problem;
        return s.to_error();
    }
    // The count includes the terminator, one byte narrow and two wide; for example "abc" narrow
    // needs 4 bytes and is refused for a size of 3.
    const std::uint64_t needed = encoded.bytes.size() + (wide ? 2 : 1);
    if (needed > datatype.size) {
        OxaErrorStream s(HMI_OXA_E_STRING_LENGTH_MISMATCH, path.str());
        s << "Cannot write string that is " << needed << " bytes long in the " << (wide ? "wide-character " : "")
          << "target encoding (including \\0 byte) to type ";
        s.append_quoted(datatype.name);
        return s.to_error();
    }
    // start is kept for the zero fill and for the final offset.
    const std::uint64_t start = offset_;
    if (OxaError e = store_bytes(path, encoded.bytes.data(), encoded.bytes.size()); e.failed()) {
        return e;
    }
    // Zero fill up to the size: whole units for a wide string (an odd last byte stays).
    const std::uint64_t end = wide ? start + datatype.size / 2 * 2 : start + datatype.size;
    // The fill supplies the terminator; for example narrow size 10 with "abc" stores 3 bytes, then
    // 7 zeros. Wide size 9 with 4 text bytes fills up to start + 8, leaving the ninth byte
    // unwritten.
    const std::vector<std::uint8_t> zeros(end - offset_, 0);
    if (OxaError e = store_bytes(path, zeros.data(), zeros.size()); e.failed()) {
        return e;
    }
    // Setting offset_ from start skips the odd last byte of a wide string instead of writing it.
    offset_ = start + datatype.size;
    return {};
}

OxaError OxaValueWriter::write_bit(const SanitizedUniqueOxaPath& path, const Datatype& datatype, const Value& value,
                                   bool member)
{
    // Numbers and texts that are not exact booleans, such as 2 or "yes", get a message naming the
    // value; all other types are not convertible.
    const std::optional<bool> truth = read_exact_bool(value);
    if (!truth) {
        if (!value.is(ValueType::Int) && !value.is(ValueType::Int64) && !value.is(ValueType::Double) &&
            !value.is(ValueType::String) && !value.is(ValueType::Any)) {
            return not_convertible(path, value);
        }
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Value ";
        if (value.is(ValueType::String) || value.is(ValueType::Any)) {
            s.append_quoted(std::string(value.text()));
        } else {
            s << value.as_string();
        }
        s << " is not a boolean (true, false, 1 or 0)";
        return s.to_error();
    }
    const bool on = *truth;
    if (!(member && (datatype.propertyFlags & PropertyBit::Bits))) {
        // An unpacked bit takes a whole byte, holding 0 or 1.
        return store_number(path, on ? 1 : 0, 1, false);
    }
    // Packed: only this member's bit changes; the byte's other bits stay as the image has them.
    if (offset_ >= extentEnd_ || extentEnd_ > buffer_.size()) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Cannot write bit " << bitIndex_ << " at offset " << offset_ << " outside the image of the symbol";
        return s.to_error();
    }
    // For example bitIndex_ 5 gives the mask 0x20.
    const auto mask = static_cast<std::uint8_t>(1u << bitIndex_);
    if (on) {
        buffer_[offset_] |= mask;
    } else {
        buffer_[offset_] &= static_cast<std::uint8_t>(~mask);
    }
    // After bit 7 the writer moves to the next byte; a partly filled byte is finished by the next
    // unpacked write_scalar.
    if (++bitIndex_ == 8) {
        bitIndex_ = 0;
        ++offset_;
    }
    return {};
}

OxaError OxaValueWriter::write_odd_width_integer(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                                 const Value& value, const SymbolAttributes& attributes)
{
    const std::size_t bytes = static_cast<std::size_t>(datatype_id_size(datatype.id));
    const bool isSigned = datatype.id == DatatypeIdValue::Int24 || datatype.id == DatatypeIdValue::Int40 ||
                          datatype.id == DatatypeIdValue::Int48 || datatype.id == DatatypeIdValue::Int56;
    const unsigned bits = static_cast<unsigned>(bytes * 8);
    // For a width of 3 bytes (24 bits) the range is -8388608..8388607 signed or 0..16777215
    // unsigned.
    const std::int64_t lowest = isSigned ? -(std::int64_t{1} << (bits - 1)) : 0;
    const std::int64_t highest = isSigned ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
    // Only the 24-bit types name their sign in the message; wider ones use the common label.
    const char* label =
        bits == 24 ? (isSigned ? "Signed 24-bit integer out of range: " : "Unsigned 24-bit integer out of range: ")
                   : "Value out of range: ";
    const IntegerReading r = read_integer(value);
    if (r.status == IntegerReading::NotANumber) {
        return not_convertible(path, value);
    }
    if (r.status == IntegerReading::Fraction) {
        return not_whole_number(path, r.number);
    }
    if (r.status == IntegerReading::OutOfRange) {
        return invalid_data(path, label, r.number);
    }
    const std::int64_t v = r.value;
    // For example -1 is reported as 4294967295 > 16777215; a number below INT32_MIN falls through
    // to the " < 0" message.
    if (!isSigned && bits == 24 && v < 0 && v >= INT32_MIN) {
        // A negative 32-bit number counts as its unsigned reading.
        return invalid_data(path, label, static_cast<std::uint32_t>(v), " > ", highest);
    }
    if (v > highest) {
        return invalid_data(path, label, v, " > ", highest);
    }
    if (v < lowest) {
        return invalid_data(path, label, v, " < ", lowest);
    }
    // A value of type Any must also be a complete int64 text, and that is checked only after the
    // range checks have passed.
    if (value.is(ValueType::Any) && !parse_int64_text(value.c_str())) {
        return invalid_data(path, "Value of type Any cannot be converted to the target type");
    }
    // The borders are read in the border type of the cast: 24-bit values as int32 or uint32, wider
    // ones as int64 or uint64.
    const bool inside = bits == 24 ? (isSigned ? check_borders(static_cast<std::int32_t>(v), attributes)
                                               : check_borders(static_cast<std::uint32_t>(v), attributes))
                                   : (isSigned ? check_borders(v, attributes)
                                               : check_borders(static_cast<std::uint64_t>(v), attributes));
    if (!inside) {
        return invalid_data(path, label, v);
    }
    // Odd widths are always stored without byte swap, as read_scalar loads them.
    return store_number(path, static_cast<std::uint64_t>(v), bytes, false);
}

OxaError OxaValueWriter::write_time(const SanitizedUniqueOxaPath& path, const Datatype& datatype, const Value& value)
{
    const ValueType t = value.type();
    const bool isTime = datatype.id != DatatypeIdValue::DateAndTime;
    // Numbers count milliseconds; null is no time (it would write 0).
    const bool convertible = t == ValueType::Int || t == ValueType::Int64 || t == ValueType::Double ||
                             t == ValueType::String || t == ValueType::Any ||
                             (isTime ? t == ValueType::TimeSpan : t == ValueType::DateTime);
    Value converted = value;
    if (!convertible || !converted.convert(isTime ? ValueType::TimeSpan : ValueType::DateTime)) {
        return not_convertible(path, value);
    }
    if (datatype.id == DatatypeIdValue::LTime) {
        // LTime stores the nanosecond count as eight bytes, with no range or step check.
        return store_number(path, static_cast<std::uint64_t>(converted.as_timespan().nanoseconds()), 8, false);
    }
    // TIME counts milliseconds, DATE_AND_TIME seconds since 1970-01-01 UTC (the host's epoch),
    // both unsigned 32-bit: a value outside is refused, never wrapped, and a value between two
    // steps is refused, never cut.
    const std::int64_t nanoseconds =
        isTime ? converted.as_timespan().nanoseconds() : converted.as_timestamp().nanoseconds();
    const std::int64_t step = isTime ? 1000000 : 1000000000;
    // For example a TIME of 1500.5 milliseconds gives 1500500000 nanoseconds, which leaves 500000
    // over the step and is refused.
    if (nanoseconds % step != 0) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Value " << value.as_string() << " is not a whole number of " << (isTime ? "milliseconds" : "seconds");
        return s.to_error();
    }
    const std::int64_t v = isTime ? converted.as_timespan().milliseconds() : converted.as_timestamp().seconds();
    // For example -1 millisecond is refused with "< 0", and 4294967296 seconds with ">
    // 4294967295".
    if (v < 0 || v > 4294967295) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Value out of range: " << v << (v < 0 ? " < 0" : " > 4294967295");
        s << (isTime ? " milliseconds" : " seconds since 1970-01-01T00:00:00Z");
        return s.to_error();
    }
    // Both 32-bit time types are stored without byte swap, as read_scalar loads them.
    return store_number(path, static_cast<std::uint64_t>(v), 4, false);
}

} // namespace ZuvoOxa
