// The fast road from JSON text to a host Value in the plain form (flags 0), used by the text
// layer: the values are built straight from the parser's events, without a document between.
#pragma once

#include "host/api/Value.h"
#include "jsonschema/codec/JsonParse.h"

#include <string>

namespace ZuvoSrv {

// Parses the text as parse_json_document does (byte-order mark, one root value, the text ends at
// its first NUL, nesting limit, the same error codes and offsets) and builds what json_to_value
// with flags 0 gives on that document: objects become structs (a repeated name keeps its first
// position and takes the later value), arrays vectors, numbers by class (int32 -> int, uint32 ->
// double, int64 -> int64, anything else -> double). On success the value replaces out; on
// failure out is left alone and the outcome names the error.
JsonParseOutcome build_value_from_json(const std::string& text, Value& out);

} // namespace ZuvoSrv
