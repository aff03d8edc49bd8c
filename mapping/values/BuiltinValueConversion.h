// Conversion of OPC UA values of the built-in types (scalars and one-dimensional arrays) to host
// values and back. Structures are not converted here: both directions answer ExtensionResult::Structure and
// the caller goes on with the structure or object-tree conversion.
//
// The functions are pure: they make no service call and keep no state, so any thread may call
// them. The session argument is handed through for the structure conversions built on top and
// is not used here.
#pragma once

#include "host/api/Value.h"
#include "mapping/results/ResultCodes.h"
#include "uaclient/types/UaVariant.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace UaClientSdk {
class UaSession;
}

namespace ZuvoOpcUa {

using UaSessionPtr = std::shared_ptr<UaClientSdk::UaSession>;

// The built-in type (1-25) that a DataType NodeId stands for, or -1. Only namespace 0 holds the
// built-in types: ns=3;i=12 is a server's own type, not String.
int builtin_type_id(const UaNodeId& dataType);

// Server value to host value. Results:
//   0                      converted;
//   272 (NOT_IMPLEMENTED)  XmlElement, DataValue or DiagnosticInfo, or a Variant holding a
//                          structure; the output is left as it was;
//   ExtensionResult::Structure       empty variant, structure (ExtensionObject with or without decoded
//                          body), or a DataType outside the built-in types;
//   ExtensionResult::StructureType   the DataType is ExtensionObject itself.
// A one-dimensional array becomes a Vector of the converted elements; elements that are not
// converted stay null and the array answers their code. A null array gives an empty Vector. A
// matrix (more than one dimension) becomes nested Vectors, row-major: dimensions [2, 3] give two
// Vectors of three, also when its elements are not converted (nulls in the matrix's shape, with
// their code). A Variant (BaseDataType) gives the value it holds, an array of Variants a
// Vector of their values, each by its own type.
//
// Host shapes: Boolean bool; SByte, Byte, Int16, UInt16, Int32 int; UInt32 double; Int64 int64;
// UInt64 an 8-byte little-endian binary; Float, Double double; String string (null: ""); DateTime
// date-time (1601-01-01 and before, OPC UA's "no time", read as null: the host's times do not
// reach back that far; other times before 1677-09-21 or after 2262-04-11, beyond what the host
// holds, read as the nearest time it holds); Guid "{xxxxxxxx-xxxx-...}" in lower
// case; ByteString binary (null: left as it was); NodeId struct {"IdentifierType",
// "NamespaceIndex", "Identifier"} (opaque identifiers as base64 text); ExpandedNodeId struct
// {"NodeId", "NamespaceUri", "ServerIndex"}; StatusCode int holding the 32 bits; QualifiedName
// struct {"Name", "NamespaceIndex"}; LocalizedText struct {"Text", "Locale"}.
ExtensionResult variant_to_value(const UaSessionPtr& session, ZuvoSrv::Value& out, const UaVariant& variant);

// The elements of a matrix (row-major, as `flat` holds them) as nested Vectors, one level per
// dimension; places past the elements given are null.
ZuvoSrv::Value matrix_rows(const ZuvoSrv::Value& flat, const std::vector<std::int32_t>& dimensions);

// A null structure: an ExtensionObject without a body (encoding byte 0), which holds no
// structure at all. It reads as no value, as an empty variant does; an array keeps its place as a
// null element.
bool is_null_body(const UaExtensionObject& object);
// A scalar null structure.
bool is_null_structure(const UaVariant& variant);

// Host value to server value of the given built-in type. `target` holds the node's current value
// on entry and decides the layout; on success it holds the value to write, on any failure it is
// left exactly as it was.
//   - A Vector written to a one-dimensional array replaces every element; the Vector must hold
//     as many elements as the array (else 269), and one element that does not convert fails the
//     whole write with its code. A matrix target takes nested Vectors of exactly its dimensions.
//   - With arrayIndex other than -1 and an array or matrix target, that element (of the flat,
//     row-major storage) alone is replaced by a single value; an index outside gives 269.
//   - A scalar target takes a single value.
//   A shape that is not the target's (a single value for an array without index, a Vector for a
//   scalar or one element) gives 269.
// Results: 0; 269 (INVALID_PARAMETER) a host value of the wrong type or shape (also an element or
// whole-array write to an array target that is a null array), or a number outside the type's
// range or with a fraction for an integer type; 272 (NOT_IMPLEMENTED)
// XmlElement, Variant, type numbers outside 1-25; ExtensionResult::Structure for ExpandedNodeId,
// ExtensionObject and DataValue
// (answered before the layout is looked at, so that the structure conversion takes over).
ExtensionResult value_to_variant(UaSessionPtr session, ZuvoSrv::Value value, UaVariant& target, int builtInType,
                                 std::int64_t arrayIndex);

// The element step of value_to_variant: `element` becomes a scalar of the built-in type (a
// LocalizedText for DiagnosticInfo) converted from `value`, or is left as it was on failure.
ExtensionResult value_to_variant_by_type(UaSessionPtr session, const ZuvoSrv::Value& value, UaVariant& element,
                                         int builtInType);

// The host type of a placeholder for a value of the built-in type (method argument lists).
ZuvoSrv::ValueType builtin_type_value_type(UaSessionPtr session, int builtInType);

} // namespace ZuvoOpcUa
