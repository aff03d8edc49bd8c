// The session dictionary's view of a server's data types: the kind of a DataType and its
// structure, enumeration or option-set definition, in the form the structure codec walks
// (every field carries the built-in type its values travel as).
#pragma once

#include "uaclient/codec/services/DataTypeDefinitions.h"
#include "uaclient/types/BuiltInType.h"
#include "uaclient/types/UaNodeId.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the dictionary knows about a DataType.
enum class UaDefinitionKind : int {
    None = 0,        // no definition: a built-in type, a type derived from one, or unknown
    Structure = 1,   // UaStructureDefinition
    Enumeration = 2, // UaEnumDefinition
    OptionSet = 3,   // UaOptionSetDefinition
};

struct UaEnumValue {
    std::int64_t value = 0;
    std::string name;        // the field name, else the display name
    std::string displayName; // as published; may be empty
    friend bool operator==(const UaEnumValue&, const UaEnumValue&) = default;
};

// An enumeration. Absent (is_empty) when it has no data-type id, no values and no name.
struct UaEnumDefinition {
    std::string name; // the BrowseName's name of the DataType (or the dictionary's type name)
    UaNodeId dataTypeId;
    std::vector<UaEnumValue> values;
    [[nodiscard]] bool is_empty() const { return dataTypeId.is_null() && values.empty() && name.empty(); }
    friend bool operator==(const UaEnumDefinition&, const UaEnumDefinition&) = default;
};

// An option set: named bits of an unsigned integer (or ByteString) base type.
struct UaOptionSetBit {
    std::uint32_t bit = 0;
    std::string name;
    friend bool operator==(const UaOptionSetBit&, const UaOptionSetBit&) = default;
};

struct UaOptionSetDefinition {
    std::string name;
    UaNodeId dataTypeId;
    OpcUa_BuiltInType builtInType = OpcUaType_Null; // the base built-in type (UInt32, ...)
    std::vector<UaOptionSetBit> bits;               // bits with a non-empty name, ascending
    [[nodiscard]] bool is_empty() const { return name.empty() && dataTypeId.is_null(); }
    friend bool operator==(const UaOptionSetDefinition&, const UaOptionSetDefinition&) = default;
};

// How the values of one field travel on the wire, resolved when the definition is built.
enum class UaFieldEncoding : std::uint8_t {
    BuiltIn,     // builtInType 1-25 (ExtensionObject, DataValue, Variant included)
    Structure,   // a structure of dataTypeId, its body inline (builtInType 22)
    Enumeration, // Int32 (builtInType 6)
    Unresolved,  // the type could not be resolved: the structure cannot be decoded
};

struct UaStructureField {
    std::string name;
    UaNodeId dataTypeId; // null for a legacy field whose enumeration has no DataType node
    std::int32_t valueRank = -1;
    bool isArray = false;                           // one dimension (value rank 1)
    bool isOptional = false;                        // optional field, or a union's choice
    OpcUa_BuiltInType builtInType = OpcUaType_Null; // 22 for nested structures, 6 for enumerations
    UaFieldEncoding encoding = UaFieldEncoding::Unresolved;
    // A legacy dictionary's enumeration that has no DataType node.
    std::optional<UaEnumDefinition> enumDefinition;
    friend bool operator==(const UaStructureField&, const UaStructureField&) = default;
};

// A structure. Absent (is_empty) when its name is empty; a definition without fields means the
// DataType has no structure definition.
struct UaStructureDefinition {
    std::string name;
    UaNodeId dataTypeId;
    UaNodeId binaryEncodingId; // the Default Binary encoding node
    UaNodeId baseDataType;
    UaStack::StructureType structureType = UaStack::StructureType::Structure;
    std::vector<UaStructureField> fields;

    [[nodiscard]] bool is_empty() const { return name.empty(); }
    [[nodiscard]] bool is_union() const { return structureType == UaStack::StructureType::Union; }
    [[nodiscard]] bool has_optional_fields() const
    {
        return structureType == UaStack::StructureType::StructureWithOptionalFields;
    }
    // Index of the first field of that name, or -1.
    [[nodiscard]] int field_index(std::string_view fieldName) const
    {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name == fieldName) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    friend bool operator==(const UaStructureDefinition&, const UaStructureDefinition&) = default;
};

using UaStructureDefinitionPtr = std::shared_ptr<const UaStructureDefinition>;

// Finds the definition of a nested structure by its DataType; null when unknown. The codec asks
// it for every field of encoding Structure; it may be called from the codec's thread.
using UaStructureDefinitionResolver = std::function<UaStructureDefinitionPtr(const UaNodeId& dataTypeId)>;
