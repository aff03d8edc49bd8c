// A legacy OPC UA binary type dictionary (OPC UA Part 5, Annex D; Part 3, 5.8: the XML schema
// "Opc.Binary" that servers of OPC UA 1.03 publish under OPCBinarySchema_TypeSystem, i=93):
// its structured and enumerated types, and their conversion into the definitions that the
// structure codec walks.
#pragma once

#include "uaclient/dictionary/UaDataTypeDefinitions.h"
#include "uaclient/dictionary/XmlDocument.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace UaStack {

struct BinarySchemaField {
    std::string name;
    std::string typeNamespace; // namespace URI of the TypeName's prefix
    std::string typeName;      // TypeName without its prefix
    std::string lengthField;   // names the Int32 field that holds this array's length
    std::string switchField;   // names the bit (optional field) or UInt32 (union) that selects it
    std::optional<std::uint32_t> switchValue;
    std::uint32_t length = 1; // bits of an opc:Bit field
};

struct BinarySchemaStructuredType {
    std::string name;
    std::vector<BinarySchemaField> fields;
};

struct BinarySchemaEnumeratedType {
    std::string name;
    std::uint32_t lengthInBits = 32;
    std::vector<UaEnumValue> values;
};

inline constexpr std::string_view BinarySchemaNamespace = "http://opcfoundation.org/BinarySchema/";
inline constexpr std::string_view OpcUaNamespace = "http://opcfoundation.org/UA/";

class BinarySchema {
public:
    // Parses the dictionary's XML. False with a reason when it is not a well-formed TypeDictionary.
    [[nodiscard]] static bool parse(std::string_view xml, BinarySchema& out, std::string& error);

    [[nodiscard]] const std::string& target_namespace() const { return targetNamespace_; }
    [[nodiscard]] const BinarySchemaStructuredType* structured_type(std::string_view name) const;
    [[nodiscard]] const BinarySchemaEnumeratedType* enumerated_type(std::string_view name) const;

    // Name of a type of the target namespace -> its DataType NodeId (null when not known).
    using DataTypeLookup = std::function<UaNodeId(std::string_view typeName)>;

    // The definition of `type` (name, structure type and fields; the caller sets the ids). A
    // structured field type needs a DataType from `lookup`; an enumerated one gets its values
    // inline. Layouts that cannot be expressed (bit fields that are not switches of optional
    // fields in order, unknown types) leave the affected fields Unresolved, so that decoding
    // them fails instead of guessing.
    [[nodiscard]] UaStructureDefinition to_structure_definition(const BinarySchemaStructuredType& type,
                                                                const DataTypeLookup& lookup) const;

private:
    std::string targetNamespace_;
    std::map<std::string, BinarySchemaStructuredType, std::less<>> structured_;
    std::map<std::string, BinarySchemaEnumeratedType, std::less<>> enumerated_;
};

// The built-in type of an opc: or ua: type name of a binary dictionary (opc:CharArray is a
// String); OpcUaType_Null when it is none.
[[nodiscard]] OpcUa_BuiltInType binary_schema_builtin_type(std::string_view typeNamespace, std::string_view typeName);

} // namespace UaStack
