// The host program's JSON on the project's JSON codec: configuration files, command groups and
// answers read and written the same way the extension reads and writes JSON.
#include "hostprogram/common/JsonValue.h"

#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/codec/JsonValueReader.h"
#include "support/encoding/Utf8Validation.h"

#include <cstdint>
#include <span>

namespace ZuvoSrv::HostJson {

std::string place_of_offset(std::string_view text, size_t offset)
{
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::optional<Value> parse(std::string_view text, ParseError& error, std::uint16_t flags)
{
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (!is_valid_utf8(bytes)) {
        error.message = "the text is not valid UTF-8";
        return std::nullopt;
    }
    const std::string owned(text);
    JsonDocument document;
    const JsonParseOutcome outcome = parse_json_document(document, owned);
    if (!outcome.ok) {
        error.message = place_of_offset(text, outcome.offset) + ": " + json_parse_error_message(outcome.code);
        return std::nullopt;
    }
    ResultPair result;
    Value out;
    json_to_value(result, document, out, flags, "");
    if (!result.ok()) {
        error.message = result.text();
        return std::nullopt;
    }
    return out;
}

std::string to_json(const Value& value, bool pretty)
{
    std::string text;
    if (!value_to_json_text(value, text, pretty).ok()) {
        return "null";
    }
    return text;
}

} // namespace ZuvoSrv::HostJson
