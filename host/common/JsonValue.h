// JSON text <-> host Value for the host program and the test host, on RapidJSON. The project's
// own JSON codec (jsonschema/) replaces this once it exists.
#pragma once

#include "host/api/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace ZuvoSrv::HostJson {

// Nesting deeper than this is refused (documents come from files and command lines).
constexpr int kMaxDepth = 128;

struct ParseError {
    std::string message;  // "line 3, column 7: Missing a comma or '}' after an object member."
};

// Parses a JSON text. Objects become Structs, arrays Vectors, integers Int (or Int64 beyond
// 32 bits; beyond 64 bits a Double), other numbers Double.
std::optional<Value> parse(std::string_view text, ParseError& error);

// Writes a value as JSON. Binary, Int64 as a number, date-times and timespans as their ISO 8601
// text, non-finite doubles as the texts "NaN", "Infinity", "-Infinity"; events, messages and
// alarms as their name.
std::string to_json(const Value& value, bool pretty = false);

// Line and column (1-based) of a byte offset in text.
std::string place_of_offset(std::string_view text, size_t offset);

} // namespace ZuvoSrv::HostJson
