// The reader's scalars by datatype id, and the zero values of short data.
#include "device/values/ImageBytes.h"
#include "device/values/OxaValueReader.h"

#include "host/api/Value.h"
#include "support/encoding/Utf16.h"
#include "support/encoding/Windows1252.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace ZuvoOxa {

using ZuvoSrv::Timespan;
using ZuvoSrv::Timestamp;
using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// Counts the bytes before the first zero byte, or returns size when there is none, so a text never
// runs past the given bytes; for example "ab\0c" with size 4 gives 2.
std::size_t length_to_zero(const std::uint8_t* data, std::size_t size)
{
    const void* zero = std::memchr(data, 0, size);
    return zero == nullptr ? size : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data);
}

} // namespace

OxaError OxaValueReader::read_scalar(std::uint32_t id, bool swap, std::int32_t size, const std::uint8_t* data,
                                     Value& value, std::int32_t bitIndex, const SymbolAttributes& attributes,
                                     bool notPacked)
{
    // A negative size counts as zero bytes, so the width check below refuses every id that has a
    // positive width instead of reading from it.
    const auto bytes = static_cast<std::size_t>(size < 0 ? 0 : size);
    const std::int32_t width = datatype_id_size(id);
    // Only ids with a positive width are checked; for example Int32 (width 4) with size 3 fails
    // with "needs 4 bytes, 3 given".
    if (width > 0 && bytes < static_cast<std::size_t>(width)) {
        // The value is reset to null, so a caller never keeps a value from an earlier read after a
        // failure.
        value = Value();
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA);
        s << "Datatype id " << id << " needs " << width << " bytes, " << bytes << " given";
        return s.to_error();
    }
    // Loads the first n bytes as an unsigned number, in the order swap picks; the signed cases
    // then sign-extend from n bytes, so Int16 bytes reading 0xFFFE give -2.
    const auto number = [&](std::size_t n) { return load_image_number(data, n, swap); };
    switch (id) {
    case DatatypeIdValue::Int8: value = Value(static_cast<int>(sign_extend(number(1), 1))); break;
    case DatatypeIdValue::UInt8: value = Value(static_cast<int>(number(1))); break;
    case DatatypeIdValue::Int16: value = Value(static_cast<int>(sign_extend(number(2), 2))); break;
    case DatatypeIdValue::UInt16: value = Value(static_cast<int>(number(2))); break;
    case DatatypeIdValue::Int32: value = Value(static_cast<int>(sign_extend(number(4), 4))); break;
    // UInt32 reads as a double because values above 2^31 - 1 do not fit an int; every 32-bit
    // value, up to 4294967295, is exact in a double.
    case DatatypeIdValue::UInt32: value = Value(static_cast<double>(number(4))); break;
    case DatatypeIdValue::Int64: value = Value(static_cast<std::int64_t>(number(8))); break;
    case DatatypeIdValue::UInt64: {
        // No host number holds the values from 2^63 up exactly (an int64 would read them as
        // negative, a double round them): they read as their decimal text, which writes back.
        const std::uint64_t n = number(8);
        // For example 2^63 - 1 stays an int64, while 2^63 reads as the text "9223372036854775808".
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            value = Value(static_cast<std::int64_t>(n));
        } else {
            value = Value(std::to_string(n));
        }
        break;
    }
    case DatatypeIdValue::Real:
        // The four bytes are taken as the bit pattern of a float and then widened to double, which
        // keeps the value exactly.
        value = Value(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(number(4)))));
        break;
    case DatatypeIdValue::LReal: value = Value(std::bit_cast<double>(number(8))); break;
    case DatatypeIdValue::String: {
        const std::size_t n = length_to_zero(data, bytes);
        // With the encoding flags set, the bytes are taken as UTF-8 unchanged; otherwise they are
        // converted from Windows-1252, as write_string encodes them.
        if (attributes.has_flag(SymbolAttributeFlag::Encoding | SymbolAttributeFlag::EncodingUtf8)) {
            value = Value(std::string(reinterpret_cast<const char*>(data), n));
        } else {
            value = Value(ZuvoSrv::windows1252_to_utf8(reinterpret_cast<const char*>(data), n));
        }
        break;
    }
    case DatatypeIdValue::WString: {
        // At most size / 2 units, ending at the first zero unit; the copy carries its own end.
        std::u16string units(bytes / 2, u'\0');
        std::size_t n = 0;
        for (; n < units.size(); ++n) {
            // Each unit is loaded with swap false, whatever the swap argument is; for size 7 there
            // are 3 units and the odd byte is ignored.
            units[n] = static_cast<char16_t>(load_image_number(data + 2 * n, 2, false));
            if (units[n] == 0) {
                break;
            }
        }
        // Drops the unused units after the zero, so c_str ends at the n units read.
        units.resize(n);
        value = Value(ZuvoSrv::utf16_to_utf8(units.c_str()));
        break;
    }
    // Unpacked, any nonzero first byte is true; packed, only bit (bitIndex & 7) of the first byte
    // counts, so bitIndex 10 reads bit 2.
    case DatatypeIdValue::Bit: value = Value(notPacked ? data[0] != 0 : ((data[0] >> (bitIndex & 7)) & 1) != 0); break;
    case DatatypeIdValue::Int24: value = Value(static_cast<int>(sign_extend(number(3), 3))); break;
    case DatatypeIdValue::UInt24: value = Value(static_cast<int>(number(3))); break;
    case DatatypeIdValue::Int40:
    case DatatypeIdValue::Int48:
    case DatatypeIdValue::Int56: {
        // The byte count comes from the id's width and is loaded without swap; sign_extend spreads
        // the top bit of that width across the int64.
        const auto n = static_cast<std::size_t>(width);
        value = Value(sign_extend(load_image_number(data, n, false), n));
        break;
    }
    case DatatypeIdValue::UInt40:
    case DatatypeIdValue::UInt48:
    case DatatypeIdValue::UInt56:
        value = Value(static_cast<std::int64_t>(load_image_number(data, static_cast<std::size_t>(width), false)));
        break;
    case DatatypeIdValue::Time:
        // TIME holds unsigned 32-bit milliseconds, scaled by 1000000 into the Timespan's
        // nanoseconds, so 1500 gives 1500000000.
        value = Value(Timespan(static_cast<std::int64_t>(load_image_number(data, 4, false)) * 1000000));
        break;
    case DatatypeIdValue::DateAndTime:
        // Seconds since 1970-01-01 UTC, the epoch of the host's timestamps.
        value =
            Value(Timestamp::from_milliseconds(static_cast<std::int64_t>(load_image_number(data, 4, false)) * 1000));
        // The seconds are multiplied by 1000 because from_milliseconds takes milliseconds.
        break;
    case DatatypeIdValue::LTime:
        // LTime's eight bytes are used as the Timespan count directly, with no scaling.
        value = Value(Timespan(static_cast<std::int64_t>(load_image_number(data, 8, false))));
        break;
    // BigType leaves value as the caller passed it and reports success.
    case DatatypeIdValue::BigType: break;
    default: {
        // An unknown id leaves a null value and an error naming the id.
        value = Value();
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA);
        s << "Unhandled OXA datatype " << id;
        return s.to_error();
    }
    }
    return {};
}

// Gives each id the zero of the host type that read_scalar produces for it, so a default and a
// read value share a type; for example UInt32 gets 0.0 because it reads as a double.
OxaError OxaValueReader::set_default_value(const Datatype& datatype, Value& value)
{
    // The Binary kind decides before the id; only the value's type is set.
    if (datatype.kind == static_cast<OxaValueKind>(ValueType::Binary)) {
        value.set_type(ValueType::Binary);
        return {};
    }
    switch (datatype.id) {
    case DatatypeIdValue::Int16:
    case DatatypeIdValue::Int32:
    case DatatypeIdValue::Int8:
    case DatatypeIdValue::UInt8:
    case DatatypeIdValue::UInt16:
    case DatatypeIdValue::Int24:
    case DatatypeIdValue::UInt24: value = Value(0); return {};
    case DatatypeIdValue::Real:
    case DatatypeIdValue::LReal:
    case DatatypeIdValue::UInt32: value = Value(0.0); return {};
    case DatatypeIdValue::Int64:
    case DatatypeIdValue::UInt64:
    case DatatypeIdValue::Int40:
    case DatatypeIdValue::UInt40:
    case DatatypeIdValue::Int48:
    case DatatypeIdValue::UInt48:
    case DatatypeIdValue::Int56:
    case DatatypeIdValue::UInt56: value = Value(std::int64_t{0}); return {};
    case DatatypeIdValue::String:
    case DatatypeIdValue::WString: value = Value(""); return {};
    case DatatypeIdValue::Bit: value = Value(false); return {};
    case DatatypeIdValue::Time:
    case DatatypeIdValue::LTime: value = Value(Timespan(0)); return {};
    case DatatypeIdValue::DateAndTime: value = Value(Timestamp(0)); return {};
    default: {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA);
        s << "Unhandled OXA datatype " << datatype.id << " for type ";
        s.append_quoted(datatype.name);
        return s.to_error();
    }
    }
}

} // namespace ZuvoOxa
