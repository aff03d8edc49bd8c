// Element converters: one host value to one OPC UA value of a built-in type.
#include "mapping/values/ElementConverters.h"

#include "host/api/ErrorValue.h"
#include "mapping/values/GuidForms.h"
#include "mapping/values/HostNumbers.h"
#include "support/strings/Base64.h"
#include "support/time/Iso8601Time.h"

#include <cmath>
#include <limits>
#include <string>

namespace ZuvoOpcUa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

constexpr int kInvalid = ZuvoSrv::HMI_E_INVALID_PARAMETER;

bool is_text(const Value& value) { return value.is(ValueType::String) || value.is(ValueType::Any); }

// 1601-01-01T00:00:00Z, with or without a zero fraction, "Z" or "+00:00": the earliest OPC UA
// time, which lies before the host's times.
bool is_earliest_time_text(std::string_view text)
{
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

int to_boolean(const Value& value, bool& out)
{
    if (value.is(ValueType::Bool)) {
        out = value.as_bool();
        return 0;
    }
    if (value.is(ValueType::Any)) {
        Value copy(value);
        if (copy.convert(ValueType::Bool) && copy.is(ValueType::Bool)) {
            out = copy.as_bool();
            return 0;
        }
    }
    return kInvalid;
}

int to_whole(const Value& value, std::int64_t low, std::int64_t high, std::int64_t& out)
{
    const auto n = whole_number(value, low, high, NumberText::AnyOnly);
    if (!n) {
        return kInvalid;
    }
    out = *n;
    return 0;
}

int to_int64(const Value& value, std::int64_t& out)
{
    const auto n = int64_number(value);
    if (!n) {
        return kInvalid;
    }
    out = *n;
    return 0;
}

int to_uint64(const Value& value, std::uint64_t& out)
{
    const auto n = uint64_number(value);
    if (!n) {
        return kInvalid;
    }
    out = *n;
    return 0;
}

int to_float(const Value& value, float& out)
{
    const auto d = real_number(value);
    if (!d) {
        return kInvalid;
    }
    // Converting a finite double beyond the Float range is undefined; the value cannot be held.
    if (std::isfinite(*d) && std::fabs(*d) > static_cast<double>(std::numeric_limits<float>::max())) {
        return kInvalid;
    }
    out = static_cast<float>(*d);
    return 0;
}

int to_double(const Value& value, double& out)
{
    const auto d = real_number(value);
    if (!d) {
        return kInvalid;
    }
    out = *d;
    return 0;
}

int to_ua_string(const Value& value, UaString& out)
{
    if (!is_text(value)) {
        return kInvalid;
    }
    out = UaString(std::string(value.text()));
    return 0;
}

int to_date_time(const Value& value, UaDateTime& out)
{
    std::int64_t nanoseconds = 0;
    if (value.is(ValueType::DateTime)) {
        nanoseconds = value.as_timestamp().nanoseconds();
    } else if (value.is(ValueType::Null)) {
        // The earliest time, as it is read.
        out = UaDateTime(0);
        return 0;
    } else if (is_text(value)) {
        const std::string text(value.text());
        if (is_earliest_time_text(text)) {
            out = UaDateTime(0);
            return 0;
        }
        // Times before the host's range would be clamped: refused instead.
        if (!ZuvoSrv::try_parse_iso8601(text.c_str(), nanoseconds) || text.starts_with("P") ||
            nanoseconds <= ZuvoSrv::iso8601LowerLimit || nanoseconds >= ZuvoSrv::iso8601UpperLimit) {
            return kInvalid;
        }
    } else {
        return kInvalid;
    }
    out = UaDateTime(nanoseconds / 100 + UaDateTime::kUnixEpochTicks);
    return 0;
}

int to_guid(const Value& value, UaGuid& out)
{
    if (!is_text(value) || !guid_from_text(value.text(), out)) {
        return kInvalid;
    }
    return 0;
}

int to_byte_string(const Value& value, UaByteString& out)
{
    if (value.is(ValueType::Binary)) {
        out = UaByteString(value.binary()->bytes());
        return 0;
    }
    if (!is_text(value)) {
        return kInvalid;
    }
    const std::string text(value.text());
    if (!ZuvoSrv::is_base64(text.c_str())) {
        return kInvalid;
    }
    out = UaByteString(ZuvoSrv::base64_decode(text));
    return 0;
}

int to_node_id(const Value& value, UaNodeId& out)
{
    if (!value.is(ValueType::Struct)) {
        return kInvalid;
    }
    const Value* type = value.find("IdentifierType");
    const Value* ns = value.find("NamespaceIndex");
    const Value* identifier = value.find("Identifier");
    if (!type || !ns || !identifier) {
        return kInvalid;
    }
    const auto kind = whole_number(*type, 0, 3, NumberText::Refused);
    const auto index = whole_number(*ns, 0, UINT16_MAX, NumberText::Refused);
    if (!kind || !index) {
        return kInvalid;
    }
    const auto namespaceIndex = static_cast<std::uint16_t>(*index);
    switch (static_cast<UaNodeIdType>(*kind)) {
    case UaNodeIdType::Numeric: {
        const auto numeric = uint32_bits(*identifier, NumberText::Refused);
        if (!numeric) {
            return kInvalid;
        }
        out = UaNodeId(*numeric, namespaceIndex);
        return 0;
    }
    case UaNodeIdType::String: out = UaNodeId(UaString(member_text(*identifier)), namespaceIndex); return 0;
    case UaNodeIdType::Guid: {
        UaGuid guid;
        if (!guid_from_text(member_text(*identifier), guid)) {
            return kInvalid;
        }
        out = UaNodeId(guid, namespaceIndex);
        return 0;
    }
    case UaNodeIdType::Opaque: {
        const std::string text = member_text(*identifier);
        if (!ZuvoSrv::is_base64(text.c_str())) {
            return kInvalid;
        }
        out = UaNodeId(UaByteString(ZuvoSrv::base64_decode(text)), namespaceIndex);
        return 0;
    }
    }
    return kInvalid;
}

int to_status_code(const Value& value, UaStatusCode& out)
{
    const auto bits = uint32_bits(value, NumberText::AnyOnly);
    if (!bits) {
        return kInvalid;
    }
    out = *bits;
    return 0;
}

int to_qualified_name(const Value& value, UaQualifiedName& out)
{
    if (!value.is(ValueType::Struct)) {
        return kInvalid;
    }
    const Value* name = value.find("Name");
    const Value* ns = value.find("NamespaceIndex");
    if (!name || !ns) {
        return kInvalid;
    }
    const auto index = whole_number(*ns, 0, UINT16_MAX, NumberText::Refused);
    if (!index) {
        return kInvalid;
    }
    out = UaQualifiedName(UaString(member_text(*name)), static_cast<std::uint16_t>(*index));
    return 0;
}

int to_localized_text(const Value& value, UaLocalizedText& out)
{
    if (!value.is(ValueType::Struct)) {
        return kInvalid;
    }
    const Value* text = value.find("Text");
    const Value* locale = value.find("Locale");
    if (!text || !locale) {
        return kInvalid;
    }
    out = UaLocalizedText(UaString(member_text(*locale)), UaString(member_text(*text)));
    return 0;
}

} // namespace ZuvoOpcUa
