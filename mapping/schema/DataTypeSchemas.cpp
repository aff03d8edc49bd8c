// The generator's data-type definitions: enumerations (from EnumStrings, EnumValues or the
// data-type dictionary), structures with one property per field, and types derived from a
// built-in type, described by the fragment of their nearest built-in supertype.
#include "mapping/schema/UaSchemaGenerator.h"

#include "connections/connection/UaHmiNamespaceConnection.h"
#include "mapping/names/BrowseNameEscaping.h"
#include "mapping/results/ResultCodes.h"
#include "uaclient/codec/ExtensionObjectCodec.h"
#include "uaclient/codec/services/ReadService.h"
#include "uaclient/dictionary/UaDataTypeDictionary.h"

#include <cstdint>
#include <limits>
#include <set>

namespace ZuvoOpcUa {

namespace {

// The supertype id that resolve_builtin_schema describes as Int32 rather than by its own fragment.
constexpr std::uint32_t kEnumerationDataType = 29;

// Appends the options that an EnumStrings or EnumValues value gives; nothing for any other value.
// "enum" lists the values as integers, as the values are read (an int, an int64 beyond 32 bits).
void read_enum_options(const UaVariant& value, ZuvoSrv::Value& enumList, ZuvoSrv::Value& options)
{
    // Each option goes into both lists: "options" gets a label and the number as a double, and
    // "enum" gets the number as an int when it fits 32 bits, for example 7, or as an int64
    // otherwise, for example 5000000000.
    const auto add = [&](const std::string& label, std::int64_t number) {
        ZuvoSrv::Value option(ZuvoSrv::ValueType::Struct);
        option.insert("label", ZuvoSrv::Value(label));
        option.insert("value", ZuvoSrv::Value(static_cast<double>(number)));
        options << std::move(option);
        const bool fitsInt =
            number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max();
        enumList << (fitsInt ? ZuvoSrv::Value(static_cast<int>(number)) : ZuvoSrv::Value(number));
    };
    // EnumStrings take their array index as the value, so ["Off", "On"] gives Off = 0 and On = 1.
    if (const auto* texts = value.array_if<OpcUaType_LocalizedText>()) {
        for (std::size_t i = 0; i < texts->size(); ++i) {
            add((*texts)[i].text().to_utf8(), static_cast<std::int64_t>(i));
        }
    } else if (const auto* objects = value.array_if<OpcUaType_ExtensionObject>()) {
        for (const UaExtensionObject& object : *objects) {
            UaStack::EnumValueType item;
            // An EnumValues entry that does not decode is skipped, so the lists can be shorter
            // than the array.
            if (UaStack::extension_object_to(object, item)) {
                add(item.displayName.text().to_utf8(), static_cast<std::int64_t>(item.value));
            }
        }
    }
}

// An optional field or a union choice that is not set reads as a null member: its property
// takes null beside the field's own schema.
ZuvoSrv::Value nullable_field_schema(ZuvoSrv::Value property)
{
    ZuvoSrv::Value null(ZuvoSrv::ValueType::Struct);
    null.insert("type", ZuvoSrv::Value("null"));
    return combined_schema("anyOf", std::move(property), std::move(null));
}

} // namespace

// Fills scope.definitions[name] for dataType. Enumerations are read from the node's EnumStrings or
// EnumValues, or from the dictionary. Structures get one property per field, and other types get
// their nearest built-in supertype's fragment. Field types are described by recursing up to
// kMaxTypeDepth.
SchemaResult UaSchemaGenerator::generate_data_type_definition(const SchemaScope& scope, const UaNodeId& dataType,
                                                              const SubElementPath& path, std::string name,
                                                              int typeDepth)
{
    if (is_cancelled()) {
        return SchemaResult::Cancelled;
    }
    // With no name given, the name comes from the data type alone. The recursion in this file
    // relies on this to reach the placeholder that its caller created.
    if (name.empty()) {
        name = make_definition_name(scope, dataType, UaNodeId());
    }
    ZuvoSrv::Value& definitions = *scope.definitions;
    // A non-empty entry is finished. An empty one, such as the placeholder inserted for a field
    // type, is filled in here.
    if (const ZuvoSrv::Value* existing = definitions.find(name); existing != nullptr && existing->size() >= 1) {
        return SchemaResult::Ok; // described already
    }
    if (!definitions.is(ZuvoSrv::ValueType::Struct)) {
        definitions = ZuvoSrv::Value(ZuvoSrv::ValueType::Struct);
    }
    // Without a session there is no dictionary, so the kind is None and the structure is empty,
    // and the type is resolved through its supertypes.
    const std::shared_ptr<UaDataTypeDictionary> dictionary =
        scope.session ? scope.session->dataTypeDictionary() : nullptr;
    const UaDefinitionKind kind = dictionary ? dictionary->definition_kind(dataType) : UaDefinitionKind::None;

    if (kind == UaDefinitionKind::Enumeration) {
        UaReferenceDescriptions references;
        UaByteString continuationPoint;
        counts_.browse.fetch_add(1);
        const UaStatus status = services_.browse_node(scope.session, dataType, references, continuationPoint);
        // The continuation point is released even when the browse status is not good.
        if (!continuationPoint.is_empty()) {
            // Only the first page is looked at: let the server forget the rest.
            UaReferenceDescriptions ignored;
            (void)services_.release_continuation_point(scope.session, ignored, continuationPoint);
        }
        if (!status.isGood()) {
            return schema_status_result(status.statusCode());
        }
        const UaStack::ReferenceDescription* source = nullptr;
        // The last match wins, so when both properties exist, the one that comes later in the
        // browse order is used.
        for (const auto& reference : references) {
            const std::string& browseName = reference.browseName.name().to_utf8();
            if (browseName == "EnumStrings" || browseName == "EnumValues") {
                source = &reference;
            }
        }
        // With neither property present, the dictionary's enum definition is used; it is non-null
        // here because the kind came from it.
        if (source == nullptr) {
            definitions.insert_or_update(name, enum_definition_schema(dictionary->enum_definition(dataType)));
            return SchemaResult::Ok;
        }
        // The entry exists as an empty struct while the read runs. The read status is not checked,
        // and anything other than exactly one returned value leaves both lists empty.
        definitions.insert_or_update(name, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
        UaDataValues values;
        counts_.read.fetch_add(1);
        (void)services_.read_attribute(scope.session, source->nodeId.node_id(), values, UaStack::AttributeId_Value,
                                       scope.readTimeoutMs);
        ZuvoSrv::Value enumList(ZuvoSrv::ValueType::Vector);
        ZuvoSrv::Value options(ZuvoSrv::ValueType::Vector);
        if (values.size() == 1) {
            read_enum_options(values[0].value, enumList, options);
        }
        ZuvoSrv::Value enumeration(ZuvoSrv::ValueType::Struct);
        enumeration.insert("enum", std::move(enumList));
        enumeration.insert("options", std::move(options));
        definitions.insert_or_update(name, enumeration_schema(std::move(enumeration)));
        return SchemaResult::Ok;
    }

    const UaStructureDefinition structure =
        dictionary ? dictionary->structure_definition(dataType) : UaStructureDefinition();
    // A placeholder exists before any field is described, so a field of this same type finds a
    // name already present instead of recursing into it.
    definitions.insert(name, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    if (structure.is_empty()) {
        const UaEnumDefinition enumeration = dictionary ? dictionary->enum_definition(dataType) : UaEnumDefinition();
        if (!enumeration.is_empty()) {
            // The enumeration is stored under its own definition name, and the entry for `name` is
            // left as inserted above.
            const std::string enumName = enum_definition_name(scope, enumeration);
            scope.definitions->insert_or_update(enumName, enum_definition_schema(enumeration));
            return SchemaResult::Ok;
        }
        // A type derived from a built-in type: the fragment of that built-in type.
        const SchemaResult result = resolve_builtin_schema(scope, dataType, name, path);
        // Any result other than Cancelled is reported as Ok, so a type whose supertype walk fails
        // keeps whatever definition it reached.
        return result == SchemaResult::Cancelled ? result : SchemaResult::Ok;
    }
    // A structure with no fields keeps an empty definition.
    if (structure.fields.empty()) {
        return SchemaResult::Ok;
    }
    {
        // The reference is scoped to this block because the recursion below inserts into the same
        // definitions; the entry is looked up again for each field.
        ZuvoSrv::Value& definition = *scope.definitions->find(name);
        definition.insert_or_update("properties", ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
        definition.insert_or_update("type", ZuvoSrv::Value("object"));
    }
    for (const UaStructureField& field : structure.fields) {
        if (field.name.empty()) {
            continue;
        }
        std::string fieldName = field.name;
        // Escaped the same way as browse names, so a field "a::b" with the defaults becomes
        // "a_HMI_RESERVED_DOUBLECOLON_b".
        escape_browse_name(scope.advanced, fieldName);
        SubElementPath fieldPath = path;
        ZuvoSrv::Value property(ZuvoSrv::ValueType::Struct);
        ZuvoSrv::Value* target = &property;
        // With no path left, the property becomes an array whose items carry the $ref. With a
        // path, its first entry is dropped and the property describes one element, with no array
        // wrapper.
        if (field.isArray || field.valueRank == 1) {
            if (fieldPath.empty()) {
                property.insert("type", ZuvoSrv::Value("array"));
                target = &property.insert("items", ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
            } else {
                fieldPath.erase(fieldPath.begin());
            }
        }
        std::string referenced;
        // A field with no data type id but its own enum definition references that definition,
        // which is created once.
        if (field.dataTypeId.is_null() && field.enumDefinition && !field.enumDefinition->is_empty()) {
            referenced = enum_definition_name(scope, *field.enumDefinition);
            if (scope.definitions->find(referenced) == nullptr) {
                scope.definitions->insert(referenced, enum_definition_schema(*field.enumDefinition));
            }
        } else {
            referenced = make_definition_name(scope, field.dataTypeId, UaNodeId());
            if (scope.definitions->find(referenced) == nullptr) {
                ZuvoSrv::Value& created =
                    scope.definitions->insert(referenced, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
                const SchemaResult fragment =
                    builtin_type_schema_ref(scope.session, created, field.dataTypeId, fieldPath);
                // Only types with no built-in fragment recurse. Past kMaxTypeDepth, or when the
                // recursion cannot describe the type, the definition stays empty.
                if (fragment == SchemaResult::NotBuiltin && typeDepth < kMaxTypeDepth) {
                    // Arrives at the same name; a type it cannot describe stays an empty definition.
                    (void)generate_data_type_definition(scope, field.dataTypeId, fieldPath, std::string(),
                                                        typeDepth + 1);
                }
            }
        }
        // target is the array's items or the property itself, so the $ref sits inside any array
        // wrapper.
        target->insert_or_update("$ref", ZuvoSrv::Value(std::string(kLocalDefinitions) + referenced));
        if (field.isOptional) {
            // Wrapped after the $ref is set, so for an optional array the result is anyOf [the
            // array schema, null].
            property = nullable_field_schema(std::move(property));
        }
        ZuvoSrv::Value* definition = scope.definitions->find(name);
        // If the definition is gone, the loop stops and the remaining fields are not added.
        if (definition == nullptr) {
            break;
        }
        // A later field whose escaped name matches an earlier one replaces it.
        definition->insert("properties", ZuvoSrv::Value(ZuvoSrv::ValueType::Struct))
            .insert_or_update(fieldName, std::move(property));
    }
    // Cancellation during the field recursion is reported after the loop, and the fields described
    // so far stay in the definitions.
    if (is_cancelled()) {
        return SchemaResult::Cancelled;
    }
    return SchemaResult::Ok;
}

// Climbs the supertypes of dataType until builtin_type_schema_ref gives something other than
// NotBuiltin for one of them, and writes that fragment into the definition named targetName, which
// is created if absent.
SchemaResult UaSchemaGenerator::resolve_builtin_schema(const SchemaScope& scope, const UaNodeId& dataType,
                                                       const std::string& targetName, const SubElementPath& path)
{
    if (is_cancelled()) {
        return SchemaResult::Cancelled;
    }
    ZuvoSrv::Value* target = scope.definitions->find(targetName);
    if (target == nullptr) {
        target = &scope.definitions->insert(targetName, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    }
    UaNodeId current = dataType;
    UaNodeId parent;
    // The start type counts as visited, so a supertype loop that leads back to it ends the walk.
    std::set<UaNodeId> visited{dataType};
    SchemaResult result = SchemaResult::NotBuiltin;
    // The walk climbs HasSubtype to the supertype; a type graph with a loop, or one deeper than
    // any real type hierarchy, ends as "no further supertype".
    for (int step = 0; result == SchemaResult::NotBuiltin; ++step) {
        if (step == kMaxSupertypeSteps) {
            return SchemaResult::NoSupertype;
        }
        bool ambiguous = false;
        counts_.browse.fetch_add(1);
        (void)services_.browse_parent_node(scope.session, current, parent, ambiguous);
        // A parent equal to the current type, or one already visited, ends the walk as
        // NoSupertype. A null parent is not caught here and is passed on.
        if (parent == current || (!parent.is_null() && !visited.insert(parent).second)) {
            return SchemaResult::NoSupertype;
        }
        current = parent;
        // An enumeration known by nothing but its supertype (no strings, values or definition)
        // is an Int32 on the wire.
        const bool enumeration = current == UaNodeId(kEnumerationDataType);
        result =
            builtin_type_schema_ref(scope.session, *target, enumeration ? UaNodeId(OpcUaType_Int32) : current, path);
    }
    // The first result other than NotBuiltin for a supertype, which can be Ok or another result
    // from builtin_type_schema_ref.
    return result;
}

} // namespace ZuvoOpcUa
