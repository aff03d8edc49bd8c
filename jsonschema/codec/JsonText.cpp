#include "jsonschema/codec/JsonText.h"

#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonPlainReader.h"
#include "jsonschema/codec/JsonValueStreamer.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace ZuvoSrv {

ResultPair value_from_json_text(const std::string& json, Value& out, const std::string& fileName)
{
    if (json.empty()) {
        return ResultPair();
    }
    JsonDocument document;
    JsonParseOutcome outcome = parse_json_document(document, json);
    if (!outcome.ok) {
        return ResultPair(HMI_E_SYNTAX, json_parse_error_text(outcome.rest, outcome.code, outcome.offset, fileName));
    }
    // The plain reader gives what json_to_value with flags 0 gives, faster.
    Value parsed;
    plain_json_to_value(document, parsed);
    out.swap(parsed);
    return ResultPair();
}

ResultPair value_from_json_bytes(std::span<const std::uint8_t> bytes, Value& out)
{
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
    rapidjson::StringBuffer buffer;
    bool ok = false;
    if (pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 4);
        ok = stream_json_value(value, writer);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        ok = stream_json_value(value, writer);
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
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace ZuvoSrv
