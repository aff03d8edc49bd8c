// The text layer of the JSON codec: JSON text to host values and back, with syntax errors that
// name the place ("Invalid value. (Character 12: xyz)").
#pragma once

#include "host/api/ErrorValue.h"
#include "host/api/Value.h"

#include <cstdint>
#include <span>
#include <string>

namespace ZuvoSrv {

// Parses the text (a UTF-8 byte-order mark is skipped) and converts it as json_to_value with
// flags 0 would. Empty text is success and leaves out untouched; a syntax error gives
// HMI_E_SYNTAX with json_parse_error_text (prefixed by the file name when one is given) and
// also leaves out untouched. Arrays and objects nested more than 512 levels deep are refused.
ResultPair value_from_json_text(const std::string& json, Value& out, const std::string& fileName = {});
// The same for a byte range, without a file name.
ResultPair value_from_json_bytes(std::span<const std::uint8_t> bytes, Value& out);
// value_from_json_text into a fresh value; the result is dropped (null on failure).
Value parse_json_value(const std::string& json);

// Writes the value as value_to_json with flags 0 would. Compact text is appended to out;
// pretty text (4-space indent) replaces it. HMI_E_ENCODE when the writer fails, and with
// jsonWriteTooDeepText when the value nests arrays and objects more than 512 levels deep (out is
// then left as it was).
ResultPair value_to_json_text(const Value& value, std::string& out, bool pretty = false);
// Compact text of the value; the result is dropped (a value that cannot be written gives "").
std::string to_json_text(const Value& value);

// The text as a JSON string literal, quoted and escaped as RapidJSON's writer does
// (append_json_string).
std::string quote_json_string(const std::string& text);

} // namespace ZuvoSrv
