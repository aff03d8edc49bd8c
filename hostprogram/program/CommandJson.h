// The host program's command format: a group as JSON in, one JSON answer line per command out.
#pragma once

#include "host/api/Command.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ZuvoSrv::CommandJson {

// Reads {"commands": [{"mapping": "...", "path": "...", "options": 0, "writeValue": <json>}, ...]}.
// "mapping" is required, the others are optional; unknown members are refused, and so is a
// NUL character in the mapping, the path or any text of the write value. Instead of
// "writeValue", "typedWriteValue" gives the write value in the JSON codec's typed form
// ({"type": n, "value": ...}), which reaches every host value type (date-time, binary, int64,
// ...); each holds "type" and "value" alone, and its value must be of its type or convert to it
// without loss (3.7 is no int, 99 no type, type 0 takes only null), else the group is refused.
// A plain scalar in a typed place is read as "writeValue" reads it; an array there must be typed. Integers beyond 64 signed bits keep all
// their digits. On failure, error names the
// place, for example: commands[1].options: must be an unsigned 32-bit integer. With a stop, the
// reading of a long group is given up soon after *stop is set (from any thread): nothing, and an
// error saying so.
std::optional<CommandGroup> parse_group(std::string_view text, std::string& error,
                                        const std::atomic<bool>* stop = nullptr);

// {"mapping": ..., "path": ..., "readValue": ..., "extensionResult": n, "extensionResultText": "...",
//  "resultString": "...", "processedStart": "...", "processedEnd": "..."}; members that were not
// set (and an empty path) are left out. errorText gives the text of an extension result.
std::string answer_line(const Command& command, const std::function<std::string(uint32_t)>& errorText);
// The same line appended to out. Memory that cannot be had throws std::bad_alloc, and out is
// left as it was.
void append_answer_line(std::string& out, const Command& command,
                        const std::function<std::string(uint32_t)>& errorText);

// {"error": "<message>"}
std::string error_line(std::string_view message);

} // namespace ZuvoSrv::CommandJson
