// Structures that describe data types and method arguments (OPC UA Part 3, 8.6, 8.48-8.52;
// Part 8, 5.6): Argument, EnumValueType, EnumField, StructureField, StructureDefinition,
// EnumDefinition, and the engineering-unit properties Range and EUInformation.
#pragma once

#include "uaclient/codec/EncodingIds.h"
#include "uaclient/codec/StructureCodec.h"

namespace UaStack {

// Encoded as an Int32. The value tells a reader which of the StructureField flags, such as
// isOptional, apply.
enum class StructureType : std::int32_t {
    Structure = 0,
    StructureWithOptionalFields = 1,
    Union = 2,
    StructureWithSubtypedValues = 3,
    UnionWithSubtypedValues = 4,
};

struct Argument {
    UaString name;
    UaNodeId dataType;
    // In OPC UA, a valueRank of -1 marks a scalar; arrayDimensions then stays empty.
    std::int32_t valueRank = -1;
    std::vector<std::uint32_t> arrayDimensions;
    UaLocalizedText description;
    friend bool operator==(const Argument&, const Argument&) = default;
};

// EnumField carries these same three fields in the same order plus a trailing name, so its
// encoding begins exactly like this one.
struct EnumValueType {
    std::int64_t value = 0;
    UaLocalizedText displayName;
    UaLocalizedText description;
    friend bool operator==(const EnumValueType&, const EnumValueType&) = default;
};

struct EnumField {
    std::int64_t value = 0;
    UaLocalizedText displayName;
    UaLocalizedText description;
    UaString name;
    friend bool operator==(const EnumField&, const EnumField&) = default;
};

struct StructureField {
    UaString name;
    UaLocalizedText description;
    UaNodeId dataType;
    std::int32_t valueRank = -1;
    std::vector<std::uint32_t> arrayDimensions;
    // In OPC UA, a maxStringLength of 0 means the length is not limited.
    std::uint32_t maxStringLength = 0;
    // In OPC UA, this flag matters only when the definition's structureType allows optional
    // fields.
    bool isOptional = false;
    friend bool operator==(const StructureField&, const StructureField&) = default;
};

struct StructureDefinition {
    // The `fields` member of this struct is the data type's own field list and is unrelated to
    // StructureInfo<T>::fields.
    UaNodeId defaultEncodingId;
    UaNodeId baseDataType;
    StructureType structureType = StructureType::Structure;
    std::vector<StructureField> fields;
    friend bool operator==(const StructureDefinition&, const StructureDefinition&) = default;
};

// Holds only an array of EnumField, so its encoding is that array's Int32 length followed by the
// fields.
struct EnumDefinition {
    std::vector<EnumField> fields;
    friend bool operator==(const EnumDefinition&, const EnumDefinition&) = default;
};

// Two Doubles in low-then-high order.
struct Range {
    double low = 0;
    double high = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// unitId is an Int32 that is interpreted together with namespaceUri.
struct EUInformation {
    UaString namespaceUri;
    std::int32_t unitId = 0;
    UaLocalizedText displayName;
    UaLocalizedText description;
    friend bool operator==(const EUInformation&, const EUInformation&) = default;
};

UA_STRUCTURE_INFO(Argument, UA_FIELD(Argument, name), UA_FIELD(Argument, dataType), UA_FIELD(Argument, valueRank),
                  UA_FIELD(Argument, arrayDimensions), UA_FIELD(Argument, description));
UA_STRUCTURE_INFO(EnumValueType, UA_FIELD(EnumValueType, value), UA_FIELD(EnumValueType, displayName),
                  UA_FIELD(EnumValueType, description));
// The name comes last in the wire order, after the three fields shared with EnumValueType.
UA_STRUCTURE_INFO(EnumField, UA_FIELD(EnumField, value), UA_FIELD(EnumField, displayName),
                  UA_FIELD(EnumField, description), UA_FIELD(EnumField, name));
UA_STRUCTURE_INFO(StructureField, UA_FIELD(StructureField, name), UA_FIELD(StructureField, description),
                  UA_FIELD(StructureField, dataType), UA_FIELD(StructureField, valueRank),
                  UA_FIELD(StructureField, arrayDimensions), UA_FIELD(StructureField, maxStringLength),
                  UA_FIELD(StructureField, isOptional));
UA_STRUCTURE_INFO(StructureDefinition, UA_FIELD(StructureDefinition, defaultEncodingId),
                  UA_FIELD(StructureDefinition, baseDataType), UA_FIELD(StructureDefinition, structureType),
                  UA_FIELD(StructureDefinition, fields));
// A one-field table: the structure encodes as its single array.
UA_STRUCTURE_INFO(EnumDefinition, UA_FIELD(EnumDefinition, fields));
UA_STRUCTURE_INFO(Range, UA_FIELD(Range, low), UA_FIELD(Range, high));
UA_STRUCTURE_INFO(EUInformation, UA_FIELD(EUInformation, namespaceUri), UA_FIELD(EUInformation, unitId),
                  UA_FIELD(EUInformation, displayName), UA_FIELD(EUInformation, description));

} // namespace UaStack
