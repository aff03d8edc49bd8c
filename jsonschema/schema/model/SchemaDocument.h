// The parsed form of schema documents (RapidJSON values) and the small bridge between them and
// host values that compilation and export need.
#pragma once

#include "host/api/ErrorValue.h"
#include "host/api/Value.h"
#include "jsonschema/codec/JsonCodecTypes.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <string>

namespace ZuvoSrv {

// A schema document or a part of one: the codec's JSON values, in its memory-pool allocator.
using SchemaDocument = JsonValue;
using SchemaAllocator = JsonAllocator;

// Deepest nesting of arrays and objects that a schema document may have. Compilation and every
// walk over a compiled tree recurse once per level, so outside documents are bounded here.
inline constexpr std::size_t maxSchemaDocumentDepth = 512;

// Flags of the JSON-to-host reading used for values taken from schema documents.
inline constexpr unsigned schemaValueFlags = 0x108; // CheckKeys | CompactForms

// A document part as a host value (the codec's tree reader; the result is not examined, a
// conversion failure leaves what was converted). Returns the reader's result.
ResultPair document_to_value(const SchemaDocument& json, Value& out, unsigned flags);

// A host value as a document part in the given allocator (the codec's tree writer, flags 0);
// false when the value nests arrays and objects more than 512 levels deep (the deeper ones are
// then written as null).
bool value_to_document(const Value& value, SchemaDocument& out, SchemaAllocator& allocator);

// A host value as compact JSON text appended to out (the codec's text writer).
ResultPair value_to_compact_json(const Value& value, std::string& out);

// JSON text as a host value (the codec's text reader, flags 0).
ResultPair value_from_json(const std::string& json, Value& out);

// True when the document nests arrays and objects deeper than the limit (checked without
// recursion).
bool document_depth_exceeds(const SchemaDocument& json, std::size_t limit);

} // namespace ZuvoSrv
