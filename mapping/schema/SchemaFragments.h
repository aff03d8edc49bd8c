// The smallest pieces of the symbol-list schema: the fragment of a built-in DataType, the schema
// of an enumeration definition, array dimensions and the array wrapping of a property.
//
// Pure functions on host values, except read_array_dimensions (one Read); any thread.
#pragma once

#include "connections/services/UaServiceHelper.h"
#include "host/api/Value.h"
#include "mapping/results/ResultCodes.h"
#include "uaclient/dictionary/UaDataTypeDefinitions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoOpcUa {

using UaUInt32Array = std::vector<std::uint32_t>;

inline constexpr const char* kGeneralDefinitions = "zuvo:general#/definitions/";
inline constexpr const char* kServerDefinitions = "zuvo:server#/definitions/";
inline constexpr const char* kQualifiedNameDefinition = "UA.QualifiedName";
inline constexpr const char* kLocalizedTextDefinition = "UA.LocalizedText";
inline constexpr const char* kLocalDefinitions = "#/definitions/";

// How many dimensions a node's ArrayDimensions give: none, exactly one, or more.
enum class ArrayDimensionKind : int { None = 0, One = 1, Many = 2 };

// Writes the fragment of a built-in DataType into `target` (made a struct): a "$ref" to the
// host's general definition, or for one member of QualifiedName / LocalizedText a plain "type".
// Only namespace 0 holds the built-in types. Results: Ok written (or nothing to write for the
// sub-element path); NotBuiltin; IsStructure for ns=0;i=22; NoFragment for ExpandedNodeId,
// DataValue, DiagnosticInfo; UnmappedBuiltin for Guid, NodeId, BaseDataType and 0. The session
// is not used.
SchemaResult builtin_type_schema_ref(const UaSessionPtr& session, ZuvoSrv::Value& target, const UaNodeId& dataType,
                                     std::vector<std::string> subElementPath);

// The definitions that the fragments of QualifiedName and LocalizedText refer to
// ("zuvo:server#/definitions/UA.QualifiedName" and ".../UA.LocalizedText"): objects of the members a
// read gives ({"Name", "NamespaceIndex"}, {"Text", "Locale"}). Each is inserted into `definitions`
// (a struct) unless it is there, so that a symbol list holding such a reference resolves it itself.
void insert_server_type_definitions(ZuvoSrv::Value& definitions);

// "enum" (values as ints) and "options" ({"label", "value" as double}) of the definition, both
// in descending order of the values, into `target` (made a struct). 1 for a definition without
// values (target untouched), else 0.
int enum_definition_to_schema(const UaEnumDefinition& definition, ZuvoSrv::Value& target);

// {"anyOf": [enumeration schema, {"$ref": INT32}]}: how an enumeration from the data-type
// dictionary is described (its named values, or any other Int32, which a server may hold). An enumeration without values is an integer (see enumeration_schema).
ZuvoSrv::Value enum_definition_schema(const UaEnumDefinition& definition);
// {"anyOf": [enumeration, {"$ref": INT32}]}, for a struct holding "enum" and "options": the
// definition of an enumeration, whichever source its values come from. Without any value in
// "enum" (no names known) it is the Int32 reference, {"$ref": "zuvo:general#/definitions/INT32"}.
ZuvoSrv::Value enumeration_schema(ZuvoSrv::Value enumeration);
// {keyword: [first, second]}: two schemas combined by "allOf", "anyOf" or "oneOf".
ZuvoSrv::Value combined_schema(const char* keyword, ZuvoSrv::Value first, ZuvoSrv::Value second);

// Reads ArrayDimensions (20,000 ms) into `dimensions`; the kind of what was read, None when the
// read or its conversion fails.
ArrayDimensionKind read_array_dimensions(const UaServiceHelper& services, const UaSessionPtr& session,
                                         const UaNodeId& nodeId, UaUInt32Array& dimensions);

ArrayDimensionKind array_dimension_kind(const UaUInt32Array& dimensions);

// The dimensions under which a variable is described: its ArrayDimensions, or, for an array
// variable (value rank 1 or more) whose ArrayDimensions are empty, one open dimension (0) per rank
// (at most kMaxArrayRank).
UaUInt32Array effective_array_dimensions(const UaUInt32Array& arrayDimensions, std::int32_t valueRank);
inline constexpr std::int32_t kMaxArrayRank = 32;

// Wraps `target` once per dimension in {"type": "array", "minItems": d, "maxItems": d, "items": ...}
// and returns the innermost value. A dimension of 0 (open length) sets no bound. Kind None
// returns `target` itself.
ZuvoSrv::Value& wrap_array_schema(ArrayDimensionKind kind, ZuvoSrv::Value& target, const UaUInt32Array& dimensions);

// True when the text is not empty and holds only the digits 0 to 9.
bool is_all_digits(const std::string& text);

} // namespace ZuvoOpcUa
