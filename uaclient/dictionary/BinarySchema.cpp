/*
 * Reads an OPC UA binary type dictionary (a TypeDictionary XML document) into name-keyed maps of
 * structured and enumerated types, then turns one structured type into a UaStructureDefinition.
 * parse builds a whole BinarySchema before replacing the caller's, and to_structure_definition
 * works only from the maps parse filled. The conversion first reads the layout: leading Bit fields
 * form an optional-field mask, a switch on a non-bit field marks a union, and length and selector
 * fields are dropped. Each remaining field is resolved to a built-in type, an enumeration or a
 * nested structure, and anything outside those rules is marked Unresolved.
 */
#include "uaclient/dictionary/BinarySchema.h"

#include <charconv>
#include <set>

namespace UaStack {
namespace {

struct NamedBuiltIn {
    std::string_view name;
    OpcUa_BuiltInType type;
};

// binary_schema_builtin_type searches this table linearly. CharArray shares String's type, so two
// names map to one built-in type.
constexpr NamedBuiltIn builtInNames[] = {
    {"Boolean", OpcUaType_Boolean},
    {"SByte", OpcUaType_SByte},
    {"Byte", OpcUaType_Byte},
    {"Int16", OpcUaType_Int16},
    {"UInt16", OpcUaType_UInt16},
    {"Int32", OpcUaType_Int32},
    {"UInt32", OpcUaType_UInt32},
    {"Int64", OpcUaType_Int64},
    {"UInt64", OpcUaType_UInt64},
    {"Float", OpcUaType_Float},
    {"Double", OpcUaType_Double},
    {"String", OpcUaType_String},
    {"CharArray", OpcUaType_String},
    {"DateTime", OpcUaType_DateTime},
    {"Guid", OpcUaType_Guid},
    {"ByteString", OpcUaType_ByteString},
    {"XmlElement", OpcUaType_XmlElement},
    {"NodeId", OpcUaType_NodeId},
    {"ExpandedNodeId", OpcUaType_ExpandedNodeId},
    {"StatusCode", OpcUaType_StatusCode},
    {"QualifiedName", OpcUaType_QualifiedName},
    {"LocalizedText", OpcUaType_LocalizedText},
    {"ExtensionObject", OpcUaType_ExtensionObject},
    {"DataValue", OpcUaType_DataValue},
    {"Variant", OpcUaType_Variant},
    {"DiagnosticInfo", OpcUaType_DiagnosticInfo},
};

// Succeeds only when the whole attribute text is a number of type T. A missing attribute, empty
// text, trailing characters such as "12x" or an out-of-range value all return false. out may
// already be written on a false return, so callers read it only after true.
template <typename T>
bool parse_number(const std::string* text, T& out)
{
    if (text == nullptr) {
        return false;
    }
    const char* begin = text->data();
    const char* end = begin + text->size();
    const auto [ptr, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && ptr == end;
}

// Resolves "prefix:Name" against the root's xmlns declarations.
bool split_type_name(const XmlElement& root, const std::string& qualified, std::string& ns, std::string& name)
{
    // Example: "opc:Int32" gives prefix opc and name Int32 and is looked up as xmlns:opc. "Point"
    // has no colon and uses the default xmlns. Only the root element's declarations are consulted.
    const auto colon = qualified.find(':');
    const std::string prefix = colon == std::string::npos ? std::string() : qualified.substr(0, colon);
    name = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
    const std::string* uri = root.attribute(prefix.empty() ? "xmlns" : "xmlns:" + prefix);
    if (uri == nullptr) {
        return false;
    }
    ns = *uri;
    return true;
}

bool is_bit(const BinarySchemaField& field)
{
    return field.typeNamespace == BinarySchemaNamespace && field.typeName == "Bit";
}

} // namespace

OpcUa_BuiltInType binary_schema_builtin_type(std::string_view typeNamespace, std::string_view typeName)
{
    // Types from any other namespace are never built-in, even with a matching name; OpcUaType_Null
    // tells callers "not built-in".
    if (typeNamespace != BinarySchemaNamespace && typeNamespace != OpcUaNamespace) {
        return OpcUaType_Null;
    }
    for (const auto& entry : builtInNames) {
        if (entry.name == typeName) {
            return entry.type;
        }
    }
    return OpcUaType_Null;
}

// The result is assembled in a local schema and moved into out only at the end, so a failed parse
// sets error and leaves out untouched. Children without a Name are skipped, as are elements other
// than StructuredType and EnumeratedType. A repeated type name replaces the earlier one.
bool BinarySchema::parse(std::string_view xml, BinarySchema& out, std::string& error)
{
    XmlElement root;
    if (!parse_xml(xml, root, error)) {
        return false;
    }
    if (root.local_name() != "TypeDictionary") {
        error = "root element is not a TypeDictionary";
        return false;
    }
    BinarySchema schema;
    if (const std::string* target = root.attribute("TargetNamespace")) {
        schema.targetNamespace_ = *target;
    }
    for (const XmlElement& element : root.children) {
        const std::string* name = element.attribute("Name");
        if (name == nullptr) {
            continue;
        }
        if (element.local_name() == "StructuredType") {
            BinarySchemaStructuredType type;
            type.name = *name;
            for (const XmlElement& child : element.children) {
                if (child.local_name() != "Field") {
                    continue;
                }
                BinarySchemaField field;
                const std::string* fieldName = child.attribute("Name");
                const std::string* typeName = child.attribute("TypeName");
                if (fieldName == nullptr || typeName == nullptr) {
                    error = "field without Name or TypeName in " + *name;
                    return false;
                }
                field.name = *fieldName;
                if (!split_type_name(root, *typeName, field.typeNamespace, field.typeName)) {
                    error = "undeclared prefix in TypeName " + *typeName;
                    return false;
                }
                if (const std::string* v = child.attribute("LengthField")) {
                    field.lengthField = *v;
                }
                if (const std::string* v = child.attribute("SwitchField")) {
                    field.switchField = *v;
                }
                // number is shared by both attributes. Each attribute is copied only when its own
                // parse succeeds, so a stale value is never stored.
                std::uint32_t number = 0;
                if (parse_number(child.attribute("SwitchValue"), number)) {
                    field.switchValue = number;
                }
                if (parse_number(child.attribute("Length"), number)) {
                    field.length = number;
                }
                type.fields.push_back(std::move(field));
            }
            schema.structured_[type.name] = std::move(type);
        } else if (element.local_name() == "EnumeratedType") {
            BinarySchemaEnumeratedType type;
            type.name = *name;
            std::uint32_t bits = 0;
            if (parse_number(element.attribute("LengthInBits"), bits)) {
                type.lengthInBits = bits;
            }
            for (const XmlElement& child : element.children) {
                const std::string* valueName = child.attribute("Name");
                std::int64_t value = 0;
                // Children that are not EnumeratedValue, or whose Value is missing or not an
                // integer, are dropped without failing the parse. The value's Name fills both of
                // its text members.
                if (child.local_name() == "EnumeratedValue" && valueName != nullptr &&
                    parse_number(child.attribute("Value"), value)) {
                    type.values.push_back({value, *valueName, *valueName});
                }
            }
            schema.enumerated_[type.name] = std::move(type);
        }
    }
    out = std::move(schema);
    return true;
}

// Returns a pointer into the map, valid until the schema is destroyed or assigned. find takes the
// string_view directly through the transparent comparator.
const BinarySchemaStructuredType* BinarySchema::structured_type(std::string_view name) const
{
    const auto it = structured_.find(name);
    return it == structured_.end() ? nullptr : &it->second;
}

const BinarySchemaEnumeratedType* BinarySchema::enumerated_type(std::string_view name) const
{
    const auto it = enumerated_.find(name);
    return it == enumerated_.end() ? nullptr : &it->second;
}

UaStructureDefinition BinarySchema::to_structure_definition(const BinarySchemaStructuredType& type,
                                                            const DataTypeLookup& lookup) const
{
    UaStructureDefinition definition;
    definition.name = type.name;
    definition.baseDataType = UaNodeId(22);

    // Fields that only carry layout: array lengths, switch bits and padding, union switches.
    std::set<std::string, std::less<>> lengthFields;
    std::set<std::string, std::less<>> switchFields;
    for (const auto& field : type.fields) {
        if (!field.lengthField.empty()) {
            lengthFields.insert(field.lengthField);
        }
        if (!field.switchField.empty()) {
            switchFields.insert(field.switchField);
        }
    }
    // Records each Bit field's starting offset in the mask. Example: Bit fields A (Length 1) and
    // Pad (Length 31) give A→0, Pad→1 and bits 32.
    std::map<std::string, std::uint32_t, std::less<>> bitPosition;
    std::uint32_t bits = 0;
    bool layoutOk = true;
    bool seenData = false;
    bool isUnion = false;
    for (const auto& field : type.fields) {
        if (is_bit(field)) {
            layoutOk = layoutOk && !seenData; // the mask leads the body
            bitPosition[field.name] = bits;
            bits += field.length;
        } else {
            seenData = true;
            // A switch on a field that is not among the Bit fields seen so far, such as an Int32
            // selector, makes the type a union.
            if (!field.switchField.empty() && !bitPosition.contains(field.switchField)) {
                isUnion = true;
            }
        }
    }
    // The mask must fill exactly 32 bits; for example, a 5-bit mask with no padding makes the
    // layout unsupported.
    if (bits != 0 && bits != 32) {
        layoutOk = false;
    }
    const bool hasOptional = bits != 0;
    if (isUnion && hasOptional) {
        layoutOk = false;
    }
    definition.structureType = isUnion       ? StructureType::Union
                               : hasOptional ? StructureType::StructureWithOptionalFields
                                             : StructureType::Structure;

    // The nth optional field must be switched by the bit at offset n; in the example above, the
    // first optional field must use A. choiceIndex numbers union choices from 1.
    std::uint32_t optionalIndex = 0;
    std::uint32_t choiceIndex = 0;
    for (const auto& field : type.fields) {
        // Skips fields that exist only for layout: mask bits, array length fields, and a union's
        // selector.
        if (is_bit(field) || lengthFields.contains(field.name) || (isUnion && switchFields.contains(field.name))) {
            continue;
        }
        UaStructureField out;
        out.name = field.name;
        // A LengthField makes the field a one-dimensional array (valueRank 1); otherwise it is a
        // scalar (-1).
        out.isArray = !field.lengthField.empty();
        out.valueRank = out.isArray ? 1 : -1;
        bool fieldOk = layoutOk;
        if (isUnion) {
            out.isOptional = true;
            ++choiceIndex;
            // Union choices must carry SwitchValue 1, 2, 3 in field order; for example, the third
            // remaining field needs SwitchValue 3.
            fieldOk = fieldOk && field.switchValue == choiceIndex;
        } else if (!field.switchField.empty()) {
            out.isOptional = true;
            const auto bit = bitPosition.find(field.switchField);
            fieldOk = fieldOk && bit != bitPosition.end() && bit->second == optionalIndex;
            ++optionalIndex;
        }

        // Resolution tries a built-in type first, then an enumeration or structure of the schema's
        // own target namespace. A type from any other namespace cannot be resolved.
        const OpcUa_BuiltInType builtIn = binary_schema_builtin_type(field.typeNamespace, field.typeName);
        if (builtIn != OpcUaType_Null) {
            out.builtInType = builtIn;
            out.dataTypeId = UaNodeId(builtIn);
            out.encoding = UaFieldEncoding::BuiltIn;
        } else if (field.typeNamespace == targetNamespace_) {
            if (const auto* enumerated = enumerated_type(field.typeName)) {
                out.builtInType = OpcUaType_Int32;
                out.encoding = UaFieldEncoding::Enumeration;
                // An empty lookup leaves the data type id null. Enumerations still resolve, but a
                // structure field then becomes Unresolved.
                out.dataTypeId = lookup ? lookup(field.typeName) : UaNodeId();
                out.enumDefinition = UaEnumDefinition{enumerated->name, out.dataTypeId, enumerated->values};
                fieldOk = fieldOk && enumerated->lengthInBits == 32;
            } else if (structured_type(field.typeName) != nullptr) {
                out.builtInType = OpcUaType_ExtensionObject;
                out.dataTypeId = lookup ? lookup(field.typeName) : UaNodeId();
                out.encoding = UaFieldEncoding::Structure;
                fieldOk = fieldOk && !out.dataTypeId.is_null();
            } else {
                fieldOk = false;
            }
        } else {
            fieldOk = false;
        }
        if (!fieldOk) {
            out.encoding = UaFieldEncoding::Unresolved;
        }
        definition.fields.push_back(std::move(out));
    }
    // A layout error marks every field Unresolved, including fields that resolved on their own.
    if (!layoutOk) {
        for (auto& field : definition.fields) {
            field.encoding = UaFieldEncoding::Unresolved;
        }
    }
    return definition;
}

} // namespace UaStack
