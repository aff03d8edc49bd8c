// Element converters: one host value to one OPC UA value of a built-in type.
#include "mapping/values/ElementConverters.h"

#include "mapping/values/GuidForms.h"
#include "mapping/values/HostNumbers.h"
#include "text/strings/Base64.h"
#include "text/time/Iso8601Time.h"

#include <cmath>
#include <limits>
#include <string>

namespace ZuvoOpcUa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// Each converter turns one host value into one OPC UA built-in value, answers Success or
// InvalidParameter, and writes `out` only on success, so a failed conversion leaves the caller's
// element as it was. Numbers go through the shared whole, int64, uint64, real and 32-bit helpers,
// which answer nothing for a value they refuse. Text is a String or an Any value, by is_text.
// NodeId, QualifiedName and LocalizedText are read from host structs whose members are all
// required, and take a member's text through its host text form.
bool is_text(const Value& value) { return value.is(ValueType::String) || value.is(ValueType::Any); }

// 1601-01-01T00:00:00Z, with or without a zero fraction, "Z" or "+00:00": the earliest OPC UA
// time, which lies before the host's times.
bool is_earliest_time_text(std::string_view text)
{
    // Only the prefix, an optional run of zeros after a dot, and "Z", "+00:00" or nothing may
    // follow. For example, "1601-01-01T00:00:00.000Z" leaves ".000Z", then "Z", and matches, while
    // "1601-01-01T00:00:00.5Z" leaves "5Z" and does not.
    constexpr std::string_view start = "1601-01-01T00:00:00";
    if (!text.starts_with(start)) {
        return false;
    }
    text.remove_prefix(start.size());
    if (text.starts_with('.')) {
        text.remove_prefix(1);
        while (text.starts_with('0')) {
            text.remove_prefix(1);
        }
    }
    return text == "Z" || text == "+00:00" || text.empty();
}

// The text of a struct member: texts as they are, other values in their host text form.
std::string member_text(const Value& value) { return value.as_string(); }

} // namespace

// Only Bool is taken as it is, and only Any is converted. A number or string value is refused
// rather than read as true or false.
ExtensionResult to_boolean(const Value& value, bool& out)
{
    if (value.is(ValueType::Bool)) {
        out = value.as_bool();
        return ExtensionResult::Success;
    }
    if (value.is(ValueType::Any)) {
        Value copy(value);
        if (copy.convert(ValueType::Bool) && copy.is(ValueType::Bool)) {
            out = copy.as_bool();
            return ExtensionResult::Success;
        }
    }
    return ExtensionResult::InvalidParameter;
}

// The bounds are inclusive and come from the caller, and a value outside them or refused by
// whole_number answers 269 with `out` untouched.
ExtensionResult to_whole(const Value& value, std::int64_t low, std::int64_t high, std::int64_t& out)
{
    const auto n = whole_number(value, low, high, NumberText::AnyOnly);
    if (!n) {
        return ExtensionResult::InvalidParameter;
    }
    out = *n;
    return ExtensionResult::Success;
}

ExtensionResult to_int64(const Value& value, std::int64_t& out)
{
    const auto n = int64_number(value);
    if (!n) {
        return ExtensionResult::InvalidParameter;
    }
    out = *n;
    return ExtensionResult::Success;
}

ExtensionResult to_uint64(const Value& value, std::uint64_t& out)
{
    const auto n = uint64_number(value);
    if (!n) {
        return ExtensionResult::InvalidParameter;
    }
    out = *n;
    return ExtensionResult::Success;
}

// Infinities and NaN pass through. Finite values above the Float maximum are refused before the
// narrowing cast, so 3.4e39 answers 269.
ExtensionResult to_float(const Value& value, float& out)
{
    const auto d = real_number(value);
    if (!d) {
        return ExtensionResult::InvalidParameter;
    }
    // Converting a finite double beyond the Float range is undefined; the value cannot be held.
    if (std::isfinite(*d) && std::fabs(*d) > static_cast<double>(std::numeric_limits<float>::max())) {
        return ExtensionResult::InvalidParameter;
    }
    // An in-range double may lose precision here, for example 0.1 becomes the nearest Float.
    out = static_cast<float>(*d);
    return ExtensionResult::Success;
}

ExtensionResult to_double(const Value& value, double& out)
{
    const auto d = real_number(value);
    if (!d) {
        return ExtensionResult::InvalidParameter;
    }
    out = *d;
    return ExtensionResult::Success;
}

ExtensionResult to_ua_string(const Value& value, UaString& out)
{
    if (!is_text(value)) {
        return ExtensionResult::InvalidParameter;
    }
    // An Any value is taken as text too, through its text().
    out = UaString(std::string(value.text()));
    return ExtensionResult::Success;
}

ExtensionResult to_date_time(const Value& value, UaDateTime& out)
{
    // This holds nanoseconds since the Unix epoch for both the DateTime and the parsed-text paths,
    // and is turned into 100-ns ticks at the end.
    std::int64_t nanoseconds = 0;
    if (value.is(ValueType::DateTime)) {
        nanoseconds = value.as_timestamp().nanoseconds();
    } else if (value.is(ValueType::Null)) {
        // The earliest time, as it is read.
        out = UaDateTime(0);
        return ExtensionResult::Success;
    } else if (is_text(value)) {
        const std::string text(value.text());
        if (is_earliest_time_text(text)) {
            out = UaDateTime(0);
            return ExtensionResult::Success;
        }
        // Times beyond the host's range would be clamped: refused instead. The limits themselves
        // are what a read answers for a server's time beyond them, and are written as they read.
        const ZuvoSrv::TimeTextForm form{ZuvoSrv::TimeLayout::Iso8601, ZuvoSrv::TimeResolution::Ticks,
                                         ZuvoSrv::TimeRange::Refuse};
        // Text starting with "P" is an ISO 8601 duration, not a point in time, so it is refused
        // before parsing.
        if (text.starts_with("P") || !ZuvoSrv::try_parse_iso8601_time(text, nanoseconds, form)) {
            return ExtensionResult::InvalidParameter;
        }
    } else {
        return ExtensionResult::InvalidParameter;
    }
    // Integer division truncates toward zero. For example, 1,000,000,250 ns gives 10,000,002 ticks
    // plus the epoch offset, so sub-100-ns parts are dropped.
    out = UaDateTime(nanoseconds / 100 + UaDateTime::kUnixEpochTicks);
    return ExtensionResult::Success;
}

ExtensionResult to_guid(const Value& value, UaGuid& out)
{
    if (!is_text(value) || !guid_from_text(value.text(), out)) {
        return ExtensionResult::InvalidParameter;
    }
    return ExtensionResult::Success;
}

ExtensionResult to_byte_string(const Value& value, UaByteString& out)
{
    if (value.is(ValueType::Null)) {
        // A null ByteString, as it is read (in an array, a structure or an object).
        out = UaByteString();
        return ExtensionResult::Success;
    }
    // A binary host value is copied byte for byte, and text is taken as base64.
    if (value.is(ValueType::Binary)) {
        out = UaByteString(value.binary()->bytes());
        return ExtensionResult::Success;
    }
    if (!is_text(value)) {
        return ExtensionResult::InvalidParameter;
    }
    const std::string text(value.text());
    // Text that is not base64 is refused rather than decoded partially, and the same check guards
    // opaque NodeId identifiers.
    if (!ZuvoSrv::is_base64(text.c_str())) {
        return ExtensionResult::InvalidParameter;
    }
    out = UaByteString(ZuvoSrv::base64_decode(text));
    return ExtensionResult::Success;
}

ExtensionResult to_node_id(const Value& value, UaNodeId& out)
{
    if (!value.is(ValueType::Struct)) {
        return ExtensionResult::InvalidParameter;
    }
    const Value* type = value.find("IdentifierType");
    const Value* ns = value.find("NamespaceIndex");
    const Value* identifier = value.find("Identifier");
    if (!type || !ns || !identifier) {
        return ExtensionResult::InvalidParameter;
    }
    // Both numbers are range-checked before the casts, so the switch only sees kinds 0-3 and the
    // namespace index fits 16 bits.
    const auto kind = whole_number(*type, 0, 3, NumberText::Refused);
    const auto index = whole_number(*ns, 0, UINT16_MAX, NumberText::Refused);
    if (!kind || !index) {
        return ExtensionResult::InvalidParameter;
    }
    const auto namespaceIndex = static_cast<std::uint16_t>(*index);
    switch (static_cast<UaNodeIdType>(*kind)) {
    case UaNodeIdType::Numeric: {
        // An unsigned number, as a read gives it: a negative one is no identifier (its bits would
        // name another node).
        const auto numeric = whole_number(*identifier, 0, UINT32_MAX, NumberText::Refused);
        if (!numeric) {
            return ExtensionResult::InvalidParameter;
        }
        out = UaNodeId(static_cast<std::uint32_t>(*numeric), namespaceIndex);
        return ExtensionResult::Success;
    }
    case UaNodeIdType::String:
        // A String identifier takes any member's text form, so a number member becomes its host
        // text rather than being refused.
        out = UaNodeId(UaString(member_text(*identifier)), namespaceIndex);
        return ExtensionResult::Success;
    case UaNodeIdType::Guid: {
        UaGuid guid;
        if (!guid_from_text(member_text(*identifier), guid)) {
            return ExtensionResult::InvalidParameter;
        }
        out = UaNodeId(guid, namespaceIndex);
        return ExtensionResult::Success;
    }
    case UaNodeIdType::Opaque: {
        const std::string text = member_text(*identifier);
        if (!ZuvoSrv::is_base64(text.c_str())) {
            return ExtensionResult::InvalidParameter;
        }
        out = UaNodeId(UaByteString(ZuvoSrv::base64_decode(text)), namespaceIndex);
        return ExtensionResult::Success;
    }
    }
    // This is reached only when the checked kind matches none of the four cases.
    return ExtensionResult::InvalidParameter;
}

ExtensionResult to_status_code(const Value& value, UaStatusCode& out)
{
    // A StatusCode is written as its raw 32 bits, mirroring how it is read.
    const auto bits = uint32_bits(value, NumberText::AnyOnly);
    if (!bits) {
        return ExtensionResult::InvalidParameter;
    }
    out = *bits;
    return ExtensionResult::Success;
}

ExtensionResult to_qualified_name(const Value& value, UaQualifiedName& out)
{
    if (!value.is(ValueType::Struct)) {
        return ExtensionResult::InvalidParameter;
    }
    const Value* name = value.find("Name");
    const Value* ns = value.find("NamespaceIndex");
    if (!name || !ns) {
        return ExtensionResult::InvalidParameter;
    }
    const auto index = whole_number(*ns, 0, UINT16_MAX, NumberText::Refused);
    if (!index) {
        return ExtensionResult::InvalidParameter;
    }
    // The name member may be any host value, and a non-text one is written as its text form.
    out = UaQualifiedName(UaString(member_text(*name)), static_cast<std::uint16_t>(*index));
    return ExtensionResult::Success;
}

ExtensionResult to_localized_text(const Value& value, UaLocalizedText& out)
{
    if (!value.is(ValueType::Struct)) {
        return ExtensionResult::InvalidParameter;
    }
    const Value* text = value.find("Text");
    const Value* locale = value.find("Locale");
    if (!text || !locale) {
        return ExtensionResult::InvalidParameter;
    }
    // The constructor takes the locale first and the text second, the reverse of the member
    // lookups above.
    out = UaLocalizedText(UaString(member_text(*locale)), UaString(member_text(*text)));
    return ExtensionResult::Success;
}

} // namespace ZuvoOpcUa
