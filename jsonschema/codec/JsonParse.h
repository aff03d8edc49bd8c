// Parsing JSON text into a RapidJSON document with a nesting limit, and the message of a JSON
// syntax error.
#pragma once

#include "jsonschema/codec/JsonCodecTypes.h"

#include <rapidjson/error/error.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace ZuvoSrv {

// RapidJSON's parse error codes 0 to 17, and ours for nesting beyond jsonMaxDepth and for a parse
// given up because its caller asked it to stop.
inline constexpr int jsonParseErrorTooDeep = 100;
inline constexpr int jsonParseErrorStopped = 101;

struct JsonParseOutcome {
    bool ok = false;
    // On failure: the text from where the parser stopped to the end.
    std::string rest;
    // On failure: the parse error code and the byte offset counted from the text's first byte
    // (a byte-order mark included).
    int code = 0;
    std::size_t offset = 0;
};

// Skips a UTF-8 byte-order mark (each of its three bytes on its own, in order), then parses
// exactly one JSON value with RapidJSON's default flags; the text ends at its first NUL. A string
// or member name that holds a surrogate code point is refused (json_surrogate_failure). Numbers
// are classified as RapidJSON classifies them, and doubles are correctly rounded. Arrays and objects nested deeper than jsonMaxDepth are
// refused (jsonParseErrorTooDeep), so that no outside text can exhaust the stack. Every JSON
// text the codec and the schema engine read goes through here (or through the same guard in
// build_value_from_json). With a stop, the parse ends at the next token once *stop is set (from
// any thread): jsonParseErrorStopped, and the document is not filled.
JsonParseOutcome parse_json_document(JsonDocument& document, const std::string& text,
                                     const std::atomic<bool>* stop = nullptr);

// The outcome of a failed parse of text (whose byte-order mark of bom bytes was skipped). A
// refused nesting points at the bracket that opened one level too many.
JsonParseOutcome json_parse_failure(const std::string& text, std::size_t bom, const rapidjson::ParseResult& result,
                                    bool tooDeep);

// The outcome of a parse refused because a string holds a surrogate code point (an escape
// \uDC00 to \uDFFF without a high surrogate before it): RapidJSON's own code for a lone high
// surrogate, "The surrogate pair in string is invalid.", at the string's opening quote (offset
// counted after the byte-order mark of bom bytes).
JsonParseOutcome json_surrogate_failure(const std::string& text, std::size_t bom, std::size_t offset);

// The length of the byte-order mark prefix that parse_json_document skips.
std::size_t json_bom_length(std::string_view text);

// "Syntax error in file <name>. " (with a file name), the code's English text, then, for an
// offset other than 0, " (Character <offset>" with ": " and the first 40 characters of rest
// (plus "..." when there are more) when rest is not empty, and ")".
std::string json_parse_error_text(const std::string& rest, int code, std::size_t offset, const std::string& fileName);

// The English text of a parse error code ("Invalid value.", "Unknown error." for codes outside
// the table).
const char* json_parse_error_message(int code);

} // namespace ZuvoSrv
