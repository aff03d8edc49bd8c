/*
 * Converts timestamps and timespans to and from ISO 8601 JSON strings, and binary values to and
 * from base64 strings, through the text helpers, storing each text with the caller's allocator.
 * Each reader first requires a JSON string (HMI_E_TYPE_MISMATCH at path), then rejects text it
 * cannot parse (HMI_E_INVALID_PARAMETER); out is written only on success.
 */
#include "jsonschema/codec/JsonTimeForms.h"

#include "text/strings/Base64.h"
#include "text/time/Iso8601Duration.h"
#include "text/time/Iso8601Time.h"

namespace ZuvoSrv {

namespace {

// A text with an embedded NUL is no time text, however it starts.
bool has_nul(const JsonValue& json)
{
    // The C-string length stops at the first NUL, so any inner NUL makes it shorter: "ab\0c" has
    // GetStringLength 4 but char_traits length 2.
    return std::char_traits<char>::length(json.GetString()) != json.GetStringLength();
}

void set_text(JsonValue& out, const std::string& text, JsonAllocator& allocator)
{
    // The allocator overload of SetString copies the bytes, so the temporary formatted string may
    // be destroyed after the call.
    out.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

} // namespace

void timestamp_to_json(Timestamp value, JsonValue& out, JsonAllocator& allocator, std::uint16_t)
{
    set_text(out, format_iso8601_time(value.nanoseconds()), allocator);
}

bool timestamp_from_json(ResultPair& result, const JsonValue& json, Timestamp& out, std::uint16_t,
                         const std::string& path)
{
    if (!json.IsString()) {
        result = json_path_error(HMI_E_TYPE_MISMATCH, path);
        return false;
    }
    std::int64_t nanoseconds = 0;
    // The timestamp parser gets only the C string, which would end at an inner NUL and accept the
    // prefix; has_nul must run first to refuse such text.
    if (has_nul(json) || !try_parse_iso8601(json.GetString(), nanoseconds)) {
        result = json_path_error(HMI_E_INVALID_PARAMETER, path);
        return false;
    }
    out = Timestamp(nanoseconds);
    return true;
}

void timespan_to_json(Timespan value, JsonValue& out, JsonAllocator& allocator, std::uint16_t)
{
    set_text(out, format_iso8601_duration(value.nanoseconds()), allocator);
}

bool timespan_from_json(ResultPair& result, const JsonValue& json, Timespan& out, std::uint16_t,
                        const std::string& path)
{
    if (!json.IsString()) {
        result = json_path_error(HMI_E_TYPE_MISMATCH, path);
        return false;
    }
    std::int64_t nanoseconds = 0;
    if (has_nul(json) ||
        !try_parse_iso8601_duration(std::string(json.GetString(), json.GetStringLength()), nanoseconds)) {
        result = json_path_error(HMI_E_INVALID_PARAMETER, path);
        return false;
    }
    out = Timespan(nanoseconds);
    return true;
}

void binary_to_json(const Binary& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t)
{
    // Empty bytes give the empty string without calling the encoder.
    if (value.size() == 0) {
        out.SetString("", 0, allocator);
        return;
    }
    set_text(out, base64_encode(value.bytes()), allocator);
}

bool binary_from_json(ResultPair& result, const JsonValue& json, Binary& out, std::uint16_t, const std::string& path)
{
    if (!json.IsString()) {
        result = json_path_error(HMI_E_TYPE_MISMATCH, path);
        return false;
    }
    // The empty string clears out without decoding, matching binary_to_json's empty form.
    if (json.GetStringLength() == 0) {
        out.clear();
        return true;
    }
    // The decoder's result is taken as it comes: this function reports no decoding error.
    std::vector<std::uint8_t> bytes = base64_decode(std::string_view(json.GetString(), json.GetStringLength()));
    out = Binary(std::move(bytes));
    return true;
}

} // namespace ZuvoSrv
