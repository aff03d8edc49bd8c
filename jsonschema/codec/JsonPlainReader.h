// The fast road from a parsed document to a host Value for the plain form (flags 0), used by
// the text layer: builds every container with its final size and each value in place.
#pragma once

#include "host/api/Value.h"
#include "jsonschema/codec/JsonCodecTypes.h"

namespace ZuvoSrv {

// Gives exactly what json_to_value with flags 0 gives, which cannot fail: objects become
// structs (a repeated name keeps its first position and takes the later value), arrays
// vectors, numbers by class (int32 -> int, uint32 -> double, int64 -> int64, anything else ->
// double). The recursion follows the document's nesting, which parse_json_document bounds.
void plain_json_to_value(const JsonValue& json, Value& out);

} // namespace ZuvoSrv
