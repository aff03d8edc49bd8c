/*
 * Builds the JSON-schema pieces the generator assembles: references to general definitions for
 * built-in OPC UA types, the server definitions of QualifiedName and LocalizedText, enumeration
 * schemas from enum definitions, and array wrappings from dimensions or a value rank.
 * builtin_type_schema_ref decides by data type id. It writes into a target schema and returns a
 * SchemaResult that tells the caller whether to look further. combined_schema joins two
 * alternatives, and wrap_array_schema returns the innermost items schema so that the caller can
 * fill in the element type.
 */
#include "mapping/schema/SchemaFragments.h"

#include "mapping/results/ResultCodes.h"
#include "uaclient/codec/services/ReadService.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace ZuvoOpcUa {

namespace {

void set_ref(ZuvoSrv::Value& target, const std::string& reference)
{
    target.insert_or_update("$ref", ZuvoSrv::Value(reference));
}

void set_type(ZuvoSrv::Value& target, const char* type) { target.insert_or_update("type", ZuvoSrv::Value(type)); }

// The general definition of each built-in type that has one, by identifier; null otherwise.
const char* general_definition(std::uint32_t id)
{
    // Ids 10 and 11 share the DOUBLE definition; any id not listed, 0 included, falls through to
    // the switch in builtin_type_schema_ref.
    switch (id) {
    case 1: return "Boolean";
    case 2: return "INT8";
    case 3: return "UINT8";
    case 4: return "INT16";
    case 5: return "UINT16";
    case 6:
    case 19: return "INT32"; // a StatusCode reads as the int of its 32 bits, negative when Bad
    case 7: return "UINT32";
    case 8: return "INT64";
    case 9: return "UINT64";
    case 10:
    case 11: return "DOUBLE";
    case 12: return "String";
    case 13: return "DateTime";
    case 15: return "BINARY";
    default: return nullptr;
    }
}

// {"type": "object", "properties": {first: {"type": firstType}, second: {"type": secondType}}}.
ZuvoSrv::Value two_member_object(const char* first, const char* firstType, const char* second, const char* secondType)
{
    // Example: ("Text", "string", "Locale", "string") gives
    // {"type":"object","properties":{"Text":{"type":"string"},"Locale":{"type":"string"}}}.
    ZuvoSrv::Value properties(ZuvoSrv::ValueType::Struct);
    for (const auto& [member, type] : {std::pair{first, firstType}, std::pair{second, secondType}}) {
        ZuvoSrv::Value property(ZuvoSrv::ValueType::Struct);
        set_type(property, type);
        properties.insert(member, std::move(property));
    }
    ZuvoSrv::Value definition(ZuvoSrv::ValueType::Struct);
    set_type(definition, "object");
    definition.insert("properties", std::move(properties));
    return definition;
}

} // namespace

void insert_server_type_definitions(ZuvoSrv::Value& definitions)
{
    // Each definition is added only when it is missing, so an entry already present is kept and a
    // repeated call changes nothing.
    if (definitions.find(kQualifiedNameDefinition) == nullptr) {
        definitions.insert(kQualifiedNameDefinition, two_member_object("Name", "string", "NamespaceIndex", "integer"));
    }
    if (definitions.find(kLocalizedTextDefinition) == nullptr) {
        definitions.insert(kLocalizedTextDefinition, two_member_object("Text", "string", "Locale", "string"));
    }
}

SchemaResult builtin_type_schema_ref(const UaSessionPtr&, ZuvoSrv::Value& target, const UaNodeId& dataType,
                                     std::vector<std::string> path)
{
    // A target that is neither a struct nor a map becomes an empty struct, which the codes other
    // than Ok leave as it is.
    if (!target.is(ZuvoSrv::ValueType::Struct) && !target.is(ZuvoSrv::ValueType::Map)) {
        target = ZuvoSrv::Value(ZuvoSrv::ValueType::Struct);
    }
    // A numeric identifier 1-25 stands for a built-in type only in the OPC UA namespace: a
    // server's own ns=2;i=6 is not Int32.
    if (dataType.identifier_type() != UaNodeIdType::Numeric || dataType.namespace_index() != 0 ||
        dataType.numeric() == 22 || dataType.numeric() > 25) {
        const bool isStructure = dataType.identifier_type() == UaNodeIdType::Numeric &&
                                 dataType.namespace_index() == 0 && dataType.numeric() == 22;
        return isStructure ? SchemaResult::IsStructure : SchemaResult::NotBuiltin;
    }
    const std::uint32_t id = dataType.numeric();
    if (const char* name = general_definition(id)) {
        const int builtIn = static_cast<int>(id);
        // Float, Double, ByteString and DateTime need an alternative beside the reference; every
        // other general type is just the reference.
        if (builtIn != OpcUaType_Float && builtIn != OpcUaType_Double && builtIn != OpcUaType_ByteString &&
            builtIn != OpcUaType_DateTime) {
            set_ref(target, std::string(kGeneralDefinitions) + name);
            return SchemaResult::Ok;
        }
        // What these read as beside the general definition: a NaN or an infinity is answered as
        // its text, which plain JSON numbers cannot hold; a null ByteString, and the null time
        // 1601-01-01, as null.
        ZuvoSrv::Value general(ZuvoSrv::ValueType::Struct);
        set_ref(general, std::string(kGeneralDefinitions) + name);
        ZuvoSrv::Value other(ZuvoSrv::ValueType::Struct);
        if (builtIn == OpcUaType_ByteString || builtIn == OpcUaType_DateTime) {
            set_type(other, "null");
        } else {
            ZuvoSrv::Value texts(ZuvoSrv::ValueType::Vector);
            for (const char* text : {"NaN", "Infinity", "-Infinity"}) {
                texts << ZuvoSrv::Value(text);
            }
            other.insert("enum", std::move(texts));
        }
        ZuvoSrv::Value choices = combined_schema("anyOf", std::move(general), std::move(other));
        // Only the anyOf list is moved over, so members the target already had stay beside it. For
        // Double the target gains {"anyOf":[{"$ref": general
        // DOUBLE},{"enum":["NaN","Infinity","-Infinity"]}]}.
        target.insert_or_update("anyOf", std::move(*choices.find("anyOf")));
        return SchemaResult::Ok;
    }
    switch (id) {
    case 20: // QualifiedName
        // The path names a member inside the value. An empty path means the whole QualifiedName, a
        // single known member gives that member's type, and any other path leaves the target
        // unchanged while still returning Ok.
        if (path.empty()) {
            set_ref(target, std::string(kServerDefinitions) + kQualifiedNameDefinition);
        } else if (path.size() == 1 && path[0] == "NamespaceIndex") {
            set_type(target, "integer");
        } else if (path.size() == 1 && path[0] == "Name") {
            set_type(target, "string");
        }
        return SchemaResult::Ok;
    case 21: // LocalizedText
        if (path.empty()) {
            set_ref(target, std::string(kServerDefinitions) + kLocalizedTextDefinition);
        } else if (path.size() == 1) {
            set_type(target, "string");
        }
        return SchemaResult::Ok;
    case 16: // an XmlElement is not converted: it reads as nothing a schema could describe
    case 18:
    case 23:
    case 25: return SchemaResult::NoFragment;
    default: return SchemaResult::UnmappedBuiltin; // 0, 14 Guid, 17 NodeId, 24 BaseDataType
    }
}

int enum_definition_to_schema(const UaEnumDefinition& definition, ZuvoSrv::Value& target)
{
    // An empty definition returns 1 and leaves the target untouched; 0 means that the enum and
    // options were written.
    if (definition.values.empty()) {
        return 1;
    }
    std::vector<const UaEnumValue*> values;
    values.reserve(definition.values.size());
    for (const UaEnumValue& value : definition.values) {
        values.push_back(&value);
    }
    // Descending by value: each value in ascending order goes to the front.
    std::stable_sort(values.begin(), values.end(),
                     [](const UaEnumValue* a, const UaEnumValue* b) { return a->value > b->value; });
    // Example: values 0, 2 and 1 give enum [2, 1, 0]. Equal values keep the order of the
    // definition, since the sort is stable.
    ZuvoSrv::Value enumList(ZuvoSrv::ValueType::Vector);
    ZuvoSrv::Value options(ZuvoSrv::ValueType::Vector);
    for (const UaEnumValue* value : values) {
        // Values inside the Int32 range are stored as int and others as 64-bit, while the option
        // value is always a double.
        const bool fitsInt = value->value >= std::numeric_limits<std::int32_t>::min() &&
                             value->value <= std::numeric_limits<std::int32_t>::max();
        enumList << (fitsInt ? ZuvoSrv::Value(static_cast<int>(value->value))
                             : ZuvoSrv::Value(static_cast<std::int64_t>(value->value)));
        ZuvoSrv::Value option(ZuvoSrv::ValueType::Struct);
        option.insert("label", ZuvoSrv::Value(value->name));
        option.insert("value", ZuvoSrv::Value(static_cast<double>(value->value)));
        options << std::move(option);
    }
    // The enum and options replace any already in the target; a non-struct target is first made an
    // empty struct.
    if (!target.is(ZuvoSrv::ValueType::Struct)) {
        target = ZuvoSrv::Value(ZuvoSrv::ValueType::Struct);
    }
    target.insert_or_update("enum", std::move(enumList));
    target.insert_or_update("options", std::move(options));
    return 0;
}

ZuvoSrv::Value enumeration_schema(ZuvoSrv::Value enumeration)
{
    const ZuvoSrv::Value* names = enumeration.find("enum");
    // Reached through enum_definition_schema when the definition had no values, so the result is
    // the plain Int32 reference.
    if (names == nullptr || names->size() == 0) {
        // No names known: an empty "enum" would refuse every value. The value is an Int32.
        ZuvoSrv::Value integer(ZuvoSrv::ValueType::Struct);
        set_ref(integer, std::string(kGeneralDefinitions) + general_definition(OpcUaType_Int32));
        return integer;
    }
    // The named values, or any other Int32: a server may hold a value outside its list (and
    // take one written), which its read answers as it is.
    ZuvoSrv::Value integer(ZuvoSrv::ValueType::Struct);
    set_ref(integer, std::string(kGeneralDefinitions) + general_definition(OpcUaType_Int32));
    // Example: {"enum":[2,1,0],"options":[...]} becomes {"anyOf":[that object,{"$ref": general
    // INT32}]}.
    return combined_schema("anyOf", std::move(enumeration), std::move(integer));
}

ZuvoSrv::Value combined_schema(const char* keyword, ZuvoSrv::Value first, ZuvoSrv::Value second)
{
    ZuvoSrv::Value list(ZuvoSrv::ValueType::Vector);
    list << std::move(first);
    list << std::move(second);
    ZuvoSrv::Value schema(ZuvoSrv::ValueType::Struct);
    schema.insert(keyword, std::move(list));
    return schema;
}

ZuvoSrv::Value enum_definition_schema(const UaEnumDefinition& definition)
{
    ZuvoSrv::Value enumeration(ZuvoSrv::ValueType::Struct);
    (void)enum_definition_to_schema(definition, enumeration);
    return enumeration_schema(std::move(enumeration));
}

ArrayDimensionKind array_dimension_kind(const UaUInt32Array& dimensions)
{
    if (dimensions.empty()) {
        return ArrayDimensionKind::None;
    }
    return dimensions.size() == 1 ? ArrayDimensionKind::One : ArrayDimensionKind::Many;
}

ArrayDimensionKind read_array_dimensions(const UaServiceHelper& services, const UaSessionPtr& session,
                                         const UaNodeId& nodeId, UaUInt32Array& dimensions)
{
    UaDataValues values;
    const UaStatus status = services.read_attribute(session, nodeId, values, UaStack::AttributeId_ArrayDimensions,
                                                    UaServiceHelper::kRequestCallTimeoutMs);
    // Any failure, a bad value status, or a value that is not a UInt32 array returns None and
    // leaves dimensions as they were.
    if (!status.isGood() || values.size() != 1 || ua_is_bad(values[0].statusCode)) {
        return ArrayDimensionKind::None;
    }
    const auto* array = values[0].value.array_if<OpcUaType_UInt32>();
    if (array == nullptr) {
        return ArrayDimensionKind::None;
    }
    // Replaces dimensions with the values read; an empty array read gives None.
    dimensions.assign(array->begin(), array->end());
    return array_dimension_kind(dimensions);
}

UaUInt32Array effective_array_dimensions(const UaUInt32Array& arrayDimensions, std::int32_t valueRank)
{
    // Given dimensions win, and a rank below 1 returns them as they are. Example: rank 2 with none
    // given yields [0, 0], two nested arrays of open length; the rank is capped at kMaxArrayRank.
    if (!arrayDimensions.empty() || valueRank < 1) {
        return arrayDimensions;
    }
    return UaUInt32Array(static_cast<std::size_t>(std::min(valueRank, kMaxArrayRank)), 0u);
}

ZuvoSrv::Value& wrap_array_schema(ArrayDimensionKind kind, ZuvoSrv::Value& target, const UaUInt32Array& dimensions)
{
    // Only None returns the target untouched. Any other kind nests one level per entry of
    // dimensions, so an empty list also returns the target.
    if (kind == ArrayDimensionKind::None) {
        return target;
    }
    ZuvoSrv::Value* current = &target;
    // Example: [2, 0] gives
    // {"type":"array","minItems":2,"maxItems":2,"items":{"type":"array","items":{}}} and returns
    // the last, empty items schema. Bounds above the Int32 maximum are clamped to it.
    for (const std::uint32_t dimension : dimensions) {
        if (!current->is(ZuvoSrv::ValueType::Struct)) {
            *current = ZuvoSrv::Value(ZuvoSrv::ValueType::Struct);
        }
        current->insert_or_update("type", ZuvoSrv::Value("array"));
        // A dimension of 0 is an array of open length: no bound.
        if (dimension != 0) {
            const int bound =
                static_cast<int>(std::min<std::uint32_t>(dimension, std::numeric_limits<std::int32_t>::max()));
            current->insert_or_update("minItems", ZuvoSrv::Value(bound));
            current->insert_or_update("maxItems", ZuvoSrv::Value(bound));
        }
        current = &current->insert("items", ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    }
    return *current;
}

bool is_all_digits(const std::string& text)
{
    // An empty text is not all digits, and only ASCII 0 to 9 count.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace ZuvoOpcUa
