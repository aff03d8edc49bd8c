/*
 * Builds the structure test types' definitions by hand and serves them by name, and through a
 * resolver keyed by DataType NodeId, to UaGenericStructureValue. It also loads the node-opcua
 * vectors those types must reproduce. builtin_field and structure_field build the fields,
 * make_definition wraps them with namespace-1 ids, and TypeTable::add stores each definition in
 * two maps. The by-id map is shared with every resolver handed out. Vectors are read once from a
 * text file of hex lines and looked up by type and name; missing data is reported as a test
 * failure, not an exception.
 */
#include "StructureDefinitions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace UaDictionaryTest {

using UaStack::StructureType;

UaStructureField builtin_field(std::string name, OpcUa_BuiltInType type, bool isArray, bool isOptional)
{
    UaStructureField field;
    field.name = std::move(name);
    field.dataTypeId = UaNodeId(type);
    // Value rank 1 marks a one-dimensional array, -1 a scalar.
    field.valueRank = isArray ? 1 : -1;
    field.isArray = isArray;
    field.isOptional = isOptional;
    field.builtInType = type;
    field.encoding = UaFieldEncoding::BuiltIn;
    return field;
}

UaStructureField structure_field(std::string name, UaNodeId dataType, bool isArray, bool isOptional)
{
    // Starts from an ExtensionObject built-in field, then replaces the data type and encoding. The
    // codec then nests the definition that dataType resolves to.
    UaStructureField field = builtin_field(std::move(name), OpcUaType_ExtensionObject, isArray, isOptional);
    field.dataTypeId = std::move(dataType);
    field.encoding = UaFieldEncoding::Structure;
    return field;
}

UaStructureDefinition make_definition(std::string name, std::uint32_t id, StructureType type,
                                      std::vector<UaStructureField> fields)
{
    UaStructureDefinition definition;
    definition.name = std::move(name);
    definition.dataTypeId = UaNodeId(id, 1);
    definition.binaryEncodingId = UaNodeId(id + 1, 1);
    // The base data type differs between unions and all other structure types.
    definition.baseDataType = UaNodeId(type == StructureType::Union ? 12756u : 22u);
    definition.structureType = type;
    definition.fields = std::move(fields);
    return definition;
}

TypeTable::TypeTable()
{
    // Every point-valued field in the later types refers to PointType's DataType id.
    const UaNodeId point(100, 1);
    add(make_definition("PointType", 100, StructureType::Structure,
                        {builtin_field("X", OpcUaType_Double), builtin_field("Y", OpcUaType_Double)}));
    add(make_definition("RouteType", 110, StructureType::Structure,
                        {builtin_field("Name", OpcUaType_String), structure_field("Points", point, true),
                         builtin_field("Stamps", OpcUaType_DateTime, true), structure_field("Start", point)}));
    add(make_definition("OptionalType", 120, StructureType::StructureWithOptionalFields,
                        {builtin_field("Id", OpcUaType_UInt32), builtin_field("Label", OpcUaType_String, false, true),
                         structure_field("Where", point, false, true),
                         builtin_field("Tags", OpcUaType_String, true, true)}));
    add(make_definition("ChoiceType", 130, StructureType::Union,
                        {builtin_field("Number", OpcUaType_Double, false, true),
                         builtin_field("Text", OpcUaType_String, false, true),
                         structure_field("Where", point, false, true)}));
    // Wait keeps Double as its built-in type while its dataTypeId is changed on the next line.
    UaStructureField wait = builtin_field("Wait", OpcUaType_Double);
    wait.dataTypeId = UaNodeId(290); // Duration
    add(make_definition("MixedType", 140, StructureType::Structure,
                        {builtin_field("Flag", OpcUaType_Boolean), builtin_field("Small", OpcUaType_SByte),
                         builtin_field("Octet", OpcUaType_Byte), builtin_field("Short", OpcUaType_Int16),
                         builtin_field("Word", OpcUaType_UInt16), builtin_field("Long", OpcUaType_Int64),
                         builtin_field("Quad", OpcUaType_UInt64), builtin_field("Real", OpcUaType_Float),
                         builtin_field("Blob", OpcUaType_ByteString), builtin_field("Stamp", OpcUaType_DateTime),
                         builtin_field("Uid", OpcUaType_Guid), builtin_field("Node", OpcUaType_NodeId),
                         builtin_field("Expanded", OpcUaType_ExpandedNodeId),
                         builtin_field("Status", OpcUaType_StatusCode), builtin_field("QName", OpcUaType_QualifiedName),
                         builtin_field("Text", OpcUaType_LocalizedText), builtin_field("Any", OpcUaType_Variant), wait,
                         builtin_field("Numbers", OpcUaType_Int32, true)}));
}

// A later add with the same id or name replaces the earlier entry in that map.
void TypeTable::add(UaStructureDefinition definition)
{
    auto shared = std::make_shared<const UaStructureDefinition>(std::move(definition));
    (*byId_)[shared->dataTypeId] = shared;
    byName_[shared->name] = shared;
}

UaStructureDefinitionPtr TypeTable::get(const std::string& name) const
{
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

UaStructureDefinitionResolver TypeTable::resolver() const
{
    // Captures the shared map, not this, so the resolver outlives the table and sees definitions
    // added after it was made. Unknown ids give nullptr.
    return [types = byId_](const UaNodeId& id) -> UaStructureDefinitionPtr {
        const auto it = types->find(id);
        return it == types->end() ? nullptr : it->second;
    };
}

Bytes from_hex(const std::string& hex)
{
    Bytes out;
    // Two characters make one byte, and an odd final character is ignored. std::stoi throws if a
    // pair does not start with a hex digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes)
{
    // Lowercase, high nibble first: 0xa5 becomes "a5".
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

namespace {
std::vector<StructureVector> load()
{
    // The data path is relative to ZUVO_SOURCE_DIR, or to the working directory when that is
    // unset. A file that cannot be opened leaves the vector empty.
    const char* root = std::getenv("ZUVO_SOURCE_DIR");
    const std::string path = std::string(root ? root : ".") + "/tests/uaclient/dictionary/data/structure-vectors.txt";
    std::ifstream file(path);
    std::vector<StructureVector> vectors;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        StructureVector v;
        std::string hex;
        // Each line holds type, name and hex, separated by whitespace. Lines missing any of the
        // three are skipped.
        if (fields >> v.type >> v.name >> hex) {
            v.bytes = from_hex(hex);
            vectors.push_back(std::move(v));
        }
    }
    return vectors;
}
} // namespace

const std::vector<StructureVector>& structure_vectors()
{
    // Loaded once, on first use. While the list is empty, every call reports a failure in the
    // current test.
    static const std::vector<StructureVector> vectors = load();
    if (vectors.empty()) {
        ADD_FAILURE() << "no structure vectors (ZUVO_SOURCE_DIR unset or data file missing)";
    }
    return vectors;
}

const StructureVector& structure_vector(const std::string& type, const std::string& name)
{
    static const StructureVector missing;
    for (const auto& v : structure_vectors()) {
        if (v.type == type && v.name == name) {
            return v;
        }
    }
    ADD_FAILURE() << "no vector " << type << "/" << name;
    // A static empty vector, so callers still get a valid reference after the failure is recorded.
    return missing;
}

} // namespace UaDictionaryTest
