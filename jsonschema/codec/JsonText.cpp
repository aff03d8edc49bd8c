/*
 * Connects JSON text with host values. Reading goes directly from the parser's events into a Value
 * through build_value_from_json; writing streams the Value into a RapidJSON writer over a buffer.
 * Parse failures become HMI_E_SYNTAX with json_parse_error_text, and write failures become
 * HMI_E_ENCODE, with their own text when the depth check refused.
 */
#include "jsonschema/codec/JsonText.h"

#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonValueBuilder.h"
#include "jsonschema/codec/JsonTextWriter.h"
#include "jsonschema/codec/JsonValueStreamer.h"
#include "jsonschema/codec/JsonWriteDepth.h"
#include "text/strings/JsonString.h"

namespace ZuvoSrv {

ResultPair value_from_json_text(const std::string& json, Value& out, const std::string& fileName)
{
    if (json.empty()) {
        return ResultPair();
    }
    // Built straight from the parser's events: what json_to_value with flags 0 gives on the
    // parsed document, without the document.
    JsonParseOutcome outcome = build_value_from_json(json, out);
    if (!outcome.ok) {
        return ResultPair(HMI_E_SYNTAX, json_parse_error_text(outcome.rest, outcome.code, outcome.offset, fileName));
    }
    return ResultPair();
}

ResultPair value_from_json_bytes(std::span<const std::uint8_t> bytes, Value& out)
{
    // Copied into a string so that the bytes go through the same text path.
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return value_from_json_text(text, out);
}

Value parse_json_value(const std::string& json)
{
    Value value;
    value_from_json_text(json, value);
    return value;
}

ResultPair value_to_json_text(const Value& value, std::string& out, bool pretty)
{
    // The writer fills its own buffer, and out is touched only after every check has passed, so a
    // failed write leaves out as it was.
    JsonTextBuffer buffer;
    JsonWriteCheck check;
    bool ok = false;
    if (pretty) {
        JsonPrettyWriter writer(buffer);
        writer.SetIndent(' ', 4);
        ok = stream_json_value(value, writer);
    } else {
        JsonCompactWriter writer(buffer);
        ok = stream_json_value(value, writer);
    }
    // Tested before ok so that a too-deep value gets its own text rather than the bare code.
    if (check.refused()) {
        return ResultPair(HMI_E_ENCODE, jsonWriteTooDeepText);
    }
    if (!ok) {
        return ResultPair(HMI_E_ENCODE);
    }
    if (pretty) {
        out.assign(buffer.GetString(), buffer.GetSize());
    } else {
        out.append(buffer.GetString(), buffer.GetSize());
    }
    return ResultPair();
}

std::string to_json_text(const Value& value)
{
    std::string text;
    value_to_json_text(value, text, false);
    return text;
}

std::string quote_json_string(const std::string& text)
{
    std::string quoted;
    append_json_string(quoted, text);
    return quoted;
}

} // namespace ZuvoSrv
