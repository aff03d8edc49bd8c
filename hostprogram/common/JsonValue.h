// JSON text <-> host Value for the host program and the test host, on the project's JSON codec.
#pragma once

#include "host/api/Value.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ZuvoSrv::HostJson {

struct ParseError {
    std::string message;  // "line 3, column 7: Missing a comma or '}' after an object member."
    bool stopped = false; // the parse was given up on its caller's stop
};

// Parses a JSON text (valid UTF-8 without a NUL byte, nested at most 512 deep). Objects become Structs, arrays
// Vectors, numbers by the codec's number classes; flags are the codec's reader flags. With a stop,
// a long text is given up soon after *stop is set (from any thread): nothing, and error.stopped.
std::optional<Value> parse(std::string_view text, ParseError& error, std::uint16_t flags = 0,
                           const std::atomic<bool>* stop = nullptr);

// Writes a value as JSON, in the codec's forms.
std::string to_json(const Value& value, bool pretty = false);

// Line and column (1-based) of a byte offset in text.
std::string place_of_offset(std::string_view text, size_t offset);

} // namespace ZuvoSrv::HostJson
