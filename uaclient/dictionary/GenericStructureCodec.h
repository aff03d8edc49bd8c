// The generic structure codec: encodes and decodes the binary body of a structure (OPC UA
// Part 6, 5.2.6-5.2.8: plain structures, structures with optional fields, unions) by walking a
// UaStructureDefinition built at run time. Field values are UaVariants: built-in values as their
// type, enumerations as Int32, nested structures as ExtensionObjects with a binary body.
#pragma once

#include "uaclient/codec/BinaryReader.h"
#include "uaclient/codec/BinaryWriter.h"
#include "uaclient/dictionary/UaDataTypeDefinitions.h"
#include "uaclient/types/UaVariant.h"

#include <optional>
#include <span>
#include <vector>

namespace UaStack {

// One value per field of the definition, in definition order; nullopt: the field is not set
// (an absent optional field, a union choice not taken, or a field never given a value).
using StructureFieldValues = std::vector<std::optional<UaVariant>>;

// Decodes `body` completely under `definition`. Nested structures are looked up through
// `resolve` (their bodies become ExtensionObjects with their binary encoding id); nesting counts
// against limits.maxNestingDepth from `startDepth`. Bytes left over after the last field, a
// length beyond the limits or the input, an unknown field type or union switch value fail the
// decode; `fields` is written only on success.
[[nodiscard]] UaStatusCode decode_structure_body(std::span<const std::uint8_t> body,
                                                 const UaStructureDefinition& definition,
                                                 const UaStructureDefinitionResolver& resolve,
                                                 const DecodeLimits& limits, StructureFieldValues& fields,
                                                 std::uint32_t startDepth = 0);

// Encodes the body of `definition` from `fields` (one entry per field). A field that is not set
// is written as its type's null value (a nested structure as its own null values); an optional
// field that is not set is left out, and a union writes the one choice that is set (switch 0
// when none is). Values must have passed check_field_value. On failure `writer` holds a partial
// body and the status says why.
[[nodiscard]] UaStatusCode encode_structure_body(BinaryWriter& writer, const UaStructureDefinition& definition,
                                                 const UaStructureDefinitionResolver& resolve,
                                                 const StructureFieldValues& fields, std::uint32_t maxDepth = 64);

// Good when `value` fits `field`: the field's built-in type as a scalar or (for array fields)
// a one-dimensional or null array; any value for a Variant field; for a nested structure an
// ExtensionObject (or array of them) whose body is of that structure and decodes under it.
[[nodiscard]] UaStatusCode check_field_value(const UaStructureField& field, const UaVariant& value,
                                             const UaStructureDefinitionResolver& resolve,
                                             const DecodeLimits& limits = {});

// The binary body of a structure ExtensionObject: its bytes, or the encoding of a decoded
// structure. BadDataEncodingUnsupported for XML bodies.
[[nodiscard]] UaStatusCode extension_object_body(const UaExtensionObject& object, std::vector<std::uint8_t>& body);

} // namespace UaStack
