/*
 * Converts the host's enumerations between JSON numbers or names and their values, using constant
 * tables that pair each number with the name written for it. Single-valued enums go through
 * enum_from_json and enum_to_json. The reader takes an integer as it is or matches a string
 * against the table's names with iequals_text. The writer writes the number or, under EnumNames,
 * the matching name or a given fallback. Endpoint info is a bit set: it reads a number or an array
 * of names and writes one name per set bit. Value types read only integers and write
 * value_type_display_name.
 */
#include "jsonschema/codec/JsonEnumForms.h"

#include "support/strings/StringCompare.h"
#include "support/strings/ValueTypeNames.h"

#include <span>

namespace ZuvoSrv {

namespace {

struct EnumName {
    int value;
    const char* name;
};

// Values need not start at zero or be contiguous (severity starts at -1), so every lookup scans
// its table instead of indexing it, and the first matching entry wins.
constexpr EnumName severityNames[] = {
    {-1, "Diagnostics"}, {0, "Verbose"}, {1, "Info"}, {2, "Warning"}, {3, "Error"}, {4, "Critical"},
};
constexpr EnumName alarmStateNames[] = {
    {0, "Raised"}, {1, "Confirmed"}, {2, "Cleared"}, {3, "ClearedAndConfirmed"}, {4, "Invalid"},
};
constexpr EnumName confirmationStateNames[] = {
    {0, "NotSupported"}, {1, "NotRequired"}, {2, "Wait"}, {3, "Confirmed"}, {4, "Reset"},
};
constexpr EnumName payloadTypeNames[] = {
    {0, "Message"},
    {1, "Alarm"},
    {2, "Payload"},
};
// Each value is a single bit, so a set is the OR of its names; bits outside these four have no
// name and are left out of the array the writer builds.
constexpr EnumName endpointNames[] = {
    {1, "Local"},
    {2, "Remote"},
    {4, "Internal"},
    {8, "Persistent"},
};

// An integer is accepted without a table check, so 7 for severity yields Severity 7. Only values
// RapidJSON holds as int pass IsInt: 2.0 is a double and 3000000000 is too large, and both fall
// through to HMI_E_TYPE_MISMATCH. result is written only on failure.
bool enum_from_json(ResultPair& result, const JsonValue& json, int& out, std::span<const EnumName> names,
                    const std::string& path)
{
    if (json.IsInt()) {
        out = json.GetInt();
        return true;
    }
    if (json.IsString()) {
        for (const EnumName& entry : names) {
            if (iequals_text(json.GetString(), entry.name)) {
                out = entry.value;
                return true;
            }
        }
        result = json_error_result(HMI_E_INVALID_PARAMETER, path,
                                   std::string_view(json.GetString(), json.GetStringLength()));
        return false;
    }
    result = json_path_error(HMI_E_TYPE_MISMATCH, path);
    return false;
}

// Without EnumNames the plain number is written. Otherwise the first entry with an equal value
// names it, and a value missing from the table takes the fallback: alarm state 9 is written as
// "Raised".
void enum_to_json(int value, JsonValue& out, std::span<const EnumName> names, const char* fallback, std::uint16_t flags)
{
    if ((flags & JsonCodecFlags::EnumNames) == 0) {
        out.SetInt(value);
        return;
    }
    const char* name = fallback;
    for (const EnumName& entry : names) {
        if (entry.value == value) {
            name = entry.name;
            break;
        }
    }
    // The names are static texts: no copy needed.
    out.SetString(rapidjson::StringRef(name));
}

// Reads into an int and casts to E only after success, so out keeps its earlier value when the
// JSON is refused.
template <class E>
bool typed_enum_from_json(ResultPair& result, const JsonValue& json, E& out, std::span<const EnumName> names,
                          const std::string& path)
{
    int value = 0;
    if (!enum_from_json(result, json, value, names, path)) {
        return false;
    }
    out = static_cast<E>(value);
    return true;
}

} // namespace

bool severity_from_json(ResultPair& result, const JsonValue& json, Severity& out, std::uint16_t,
                        const std::string& path)
{
    return typed_enum_from_json(result, json, out, severityNames, path);
}

bool alarm_state_from_json(ResultPair& result, const JsonValue& json, AlarmState& out, std::uint16_t,
                           const std::string& path)
{
    return typed_enum_from_json(result, json, out, alarmStateNames, path);
}

bool confirmation_state_from_json(ResultPair& result, const JsonValue& json, AlarmConfirmationState& out, std::uint16_t,
                                  const std::string& path)
{
    return typed_enum_from_json(result, json, out, confirmationStateNames, path);
}

bool payload_type_from_json(ResultPair& result, const JsonValue& json, int& out, std::uint16_t, const std::string& path)
{
    return enum_from_json(result, json, out, payloadTypeNames, path);
}

bool endpoint_info_from_json(ResultPair& result, const JsonValue& json, EndpointInfo& out, std::uint16_t flags,
                             const std::string& path)
{
    // Any integer form is cut to its low 8 bits: 258 gives 2, which is Remote.
    if (json.IsInt64() || json.IsUint64()) {
        out = static_cast<EndpointInfo>(json.GetUint64() & 0xffu);
        return true;
    }
    if (!json.IsArray()) {
        result = json_path_error(HMI_E_TYPE_MISMATCH, path);
        return false;
    }
    // Bits are collected with OR, so repeated names are harmless and an empty array gives the
    // empty set: ["Local", "Remote", "Local"] gives 3.
    std::uint32_t bits = 0;
    for (const JsonValue& element : json.GetArray()) {
        if (!element.IsString()) {
            result = json_path_error(HMI_E_TYPE_MISMATCH, path);
            return false;
        }
        bool known = false;
        for (const EnumName& entry : endpointNames) {
            if (iequals_text(element.GetString(), entry.name)) {
                bits |= static_cast<std::uint32_t>(entry.value);
                known = true;
                break;
            }
        }
        if (!known && (flags & JsonCodecFlags::StrictEnumNames) != 0) {
            result = json_error_result(HMI_E_INVALID_PARAMETER, path,
                                       std::string_view(element.GetString(), element.GetStringLength()));
            return false;
        }
    }
    out = static_cast<EndpointInfo>(bits);
    return true;
}

// No table and no range check: any int is cast to ValueType as it is.
bool value_type_from_json(ResultPair& result, const JsonValue& json, ValueType& out, std::uint16_t,
                          const std::string& path)
{
    if (!json.IsInt()) {
        result = json_path_error(HMI_E_TYPE_MISMATCH, path);
        return false;
    }
    out = static_cast<ValueType>(json.GetInt());
    return true;
}

// Writers ignore the allocator because every value they set is a number or a reference to static
// text.
void severity_to_json(Severity value, JsonValue& out, JsonAllocator&, std::uint16_t flags)
{
    enum_to_json(static_cast<int>(value), out, severityNames, "Verbose", flags);
}

void alarm_state_to_json(AlarmState value, JsonValue& out, JsonAllocator&, std::uint16_t flags)
{
    enum_to_json(static_cast<int>(value), out, alarmStateNames, "Raised", flags);
}

void confirmation_state_to_json(AlarmConfirmationState value, JsonValue& out, JsonAllocator&, std::uint16_t flags)
{
    enum_to_json(static_cast<int>(value), out, confirmationStateNames, "NotSupported", flags);
}

void payload_type_to_json(int value, JsonValue& out, JsonAllocator&, std::uint16_t flags)
{
    enum_to_json(value, out, payloadTypeNames, "Payload", flags);
}

void endpoint_info_to_json(EndpointInfo value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags)
{
    auto bits = static_cast<std::uint32_t>(value);
    // Without EnumNames the set is written as the unsigned number of its bits, e.g. 5.
    if ((flags & JsonCodecFlags::EnumNames) == 0) {
        out.SetUint(bits);
        return;
    }
    out.SetArray();
    if (bits == 0) {
        out.PushBack(rapidjson::StringRef("None"), allocator);
        return;
    }
    // Names follow table order, not the order they were read in: bits 5 give ["Local",
    // "Internal"].
    for (const EnumName& entry : endpointNames) {
        if ((bits & static_cast<std::uint32_t>(entry.value)) != 0) {
            out.PushBack(rapidjson::StringRef(entry.name), allocator);
        }
    }
}

void value_type_to_json(ValueType type, JsonValue& out, JsonAllocator&, std::uint16_t flags)
{
    if ((flags & JsonCodecFlags::EnumNames) == 0) {
        out.SetInt(static_cast<int>(type));
        return;
    }
    // The display name is stored by StringRef, so its text is not copied into the document.
    out.SetString(rapidjson::StringRef(value_type_display_name(type)));
}

} // namespace ZuvoSrv
