/*
 * Implements the session dictionary by loading each DataType's answer on first use and caching it.
 * Every public member locks Impl's mutex and calls entry(id, 0). entry() either returns a cached
 * TypeEntry or calls load(), which tries these sources in order: the DataTypeDefinition attribute,
 * the OptionSetValues, EnumStrings and EnumValues properties, the legacy binary dictionary, and
 * finally the supertype chain. Field types of a structure are resolved by calling entry() again
 * with depth + 1, capped at maxTypeDepth. Provisional entries let a structure that contains itself
 * resolve. Parsed legacy dictionaries are cached next to the entries until clear().
 */
#include "uaclient/dictionary/UaDataTypeDictionary.h"

#include "uaclient/codec/ExtensionObjectCodec.h"
#include "uaclient/codec/services/DataTypeDefinitions.h"
#include "uaclient/dictionary/BinarySchema.h"

#include <map>
#include <mutex>

using UaStack::BrowseDirection;

namespace {

// Standard namespace-0 reference type ids, used for every browse below.
constexpr std::uint32_t HasEncoding = 38;
constexpr std::uint32_t HasDescription = 39;
constexpr std::uint32_t HasSubtype = 45;
constexpr std::uint32_t HasProperty = 46;
constexpr std::uint32_t HasComponent = 47;
// load_descriptions reads Value attributes in batches of at most this many nodes. For example, 250
// description variables take three reads: 100, 100 and 50.
constexpr std::size_t readChunk = 100;

// The cached answer for one DataType. kind says which of the three pointers is set. builtIn stays
// OpcUaType_Null when nothing could be resolved.
struct TypeEntry {
    UaDefinitionKind kind = UaDefinitionKind::None;
    OpcUa_BuiltInType builtIn = OpcUaType_Null;
    UaStructureDefinitionPtr structure;
    std::shared_ptr<const UaEnumDefinition> enumeration;
    std::shared_ptr<const UaOptionSetDefinition> optionSet;
};

// The abstract and built-in types of namespace 0 up to Enumeration (i=29).
bool is_base_type(const UaNodeId& id)
{
    return id.namespace_index() == 0 && id.identifier_type() == UaNodeIdType::Numeric && id.numeric() <= 29;
}

// Gives only builtIn and leaves kind None. Ids inside the built-in range map to themselves (i=6
// gives Int32). The abstract Number, Integer and UInteger map to Variant, since any subtype may
// arrive. Enumeration maps to Int32.
TypeEntry base_type_entry(const UaNodeId& id)
{
    TypeEntry entry;
    const std::uint32_t n = id.numeric();
    if (n >= 1 && n <= OpcUaType_Last) {
        entry.builtIn = static_cast<OpcUa_BuiltInType>(n);
    } else if (n >= 26 && n <= 28) { // Number, Integer, UInteger: any of their subtypes
        entry.builtIn = OpcUaType_Variant;
    } else if (n == 29) { // Enumeration
        entry.builtIn = OpcUaType_Int32;
    }
    return entry;
}

// Accepts only targets on this server with a non-null id; `out` is left unchanged on failure.
bool local_node_id(const UaExpandedNodeId& id, UaNodeId& out)
{
    if (!id.is_local() || id.node_id().is_null()) {
        return false;
    }
    out = id.node_id();
    return true;
}

// Legacy schemas and description names are read through this. A ByteString value is taken byte for
// byte; any other value that is neither a string nor a ByteString gives an empty string, which
// callers treat as "not found".
std::string text_of(const UaVariant& value)
{
    UaString text;
    if (value.to_string(text)) {
        return text.to_utf8();
    }
    if (const auto* bytes = value.scalar_if<OpcUaType_ByteString>()) {
        return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->length());
    }
    return {};
}

// One per dictionary node, kept even when parsing failed, so a bad schema is neither fetched nor
// parsed again. Both name maps fill lazily; dataTypeByName also remembers names that resolved to a
// null id.
struct LegacyDictionary {
    bool parsed = false;
    UaStack::BinarySchema schema;
    bool descriptionsLoaded = false;
    std::map<std::string, UaNodeId, std::less<>> descriptionByName;
    std::map<std::string, UaNodeId, std::less<>> dataTypeByName;
};

} // namespace

// Everything below runs with mutex_ held; the public members take it.
class UaDataTypeDictionary::Impl {
public:
    Impl(std::shared_ptr<UaStack::DataTypeNodeReader> reader, Source source)
        : reader_(std::move(reader)), source_(source)
    {
    }

    // Taken only by the public members and the resolver closure. Impl never locks, so the
    // recursion through entry() works with this non-recursive mutex; Impl code must therefore not
    // call a public member.
    std::mutex mutex;

    // entries_ is a std::map, so the returned reference stays valid while nested loads insert
    // other types. It becomes invalid only when that id is erased or clear() runs.
    const TypeEntry& entry(const UaNodeId& id, int depth)
    {
        if (const auto it = entries_.find(id); it != entries_.end()) {
            return it->second;
        }
        if (is_base_type(id)) {
            return entries_[id] = base_type_entry(id);
        }
        static const TypeEntry unknown;
        // The shared `unknown` entry is not cached, so a type reached too deep now is still loaded
        // when it is later asked for at a smaller depth.
        if (depth > maxTypeDepth || id.is_null()) {
            return unknown;
        }
        // Provisional: a type met again while it loads (a structure that holds itself) sees
        // what is known so far.
        TypeEntry& e = entries_[id];
        if (!load(id, e, depth)) {
            // Types that nested loads already resolved against the provisional entry keep what
            // they saw.
            entries_.erase(id); // the service failed: ask again next time
            return unknown;
        }
        return e;
    }

    // Definitions already handed out stay alive through their shared pointers.
    void clear()
    {
        entries_.clear();
        dictionaries_.clear();
    }

private:
    // False when the first read failed as a service (nothing is known, not even that the type
    // does not exist).
    bool load(const UaNodeId& id, TypeEntry& e, int depth)
    {
        UaReadValueIds nodes = {{id, UaStack::AttributeId_BrowseName}};
        if (source_ != Source::LegacyDictionaryOnly) {
            nodes.push_back({id, UaStack::AttributeId_DataTypeDefinition});
        }
        UaDataValues values;
        if (!ua_is_good(reader_->read(nodes, values))) {
            return false;
        }
        // The node does not exist or has no BrowseName. Returning true caches the empty entry, so
        // the type stays None until clear().
        if (ua_is_bad(values[0].statusCode)) {
            return true;
        }
        const auto* browseName = values[0].value.scalar_if<OpcUaType_QualifiedName>();
        const std::string name = browseName ? browseName->name().to_utf8() : std::string();

        std::optional<UaStack::EnumDefinition> enumDefinition;
        // There is a second value only when the DataTypeDefinition attribute was requested.
        if (values.size() > 1 && ua_is_good(values[1].statusCode)) {
            if (const auto* object = values[1].value.scalar_if<OpcUaType_ExtensionObject>()) {
                UaStack::StructureDefinition structure;
                UaStack::EnumDefinition enumeration;
                if (UaStack::extension_object_to(*object, structure)) {
                    e.kind = UaDefinitionKind::Structure;
                    e.builtIn = OpcUaType_ExtensionObject;
                    e.structure = std::make_shared<const UaStructureDefinition>(
                        from_structure_definition(id, name, structure, depth));
                    return true;
                }
                if (UaStack::extension_object_to(*object, enumeration)) {
                    enumDefinition = std::move(enumeration);
                }
            }
        }

        UaNodeId optionSetValues;
        UaNodeId enumStrings;
        UaNodeId enumValues;
        UaReferenceDescriptions properties;
        // Only properties whose browse name is in namespace 0 and whose target is local count. If
        // a name appears twice, the last one wins.
        if (ua_is_good(reader_->browse(id, BrowseDirection::Forward, UaNodeId(HasProperty), true, properties))) {
            for (const auto& reference : properties) {
                const std::string& propertyName = reference.browseName.name().to_utf8();
                UaNodeId target;
                if (reference.browseName.namespace_index() != 0 || !local_node_id(reference.nodeId, target)) {
                    continue;
                }
                if (propertyName == "OptionSetValues") {
                    optionSetValues = target;
                } else if (propertyName == "EnumStrings") {
                    enumStrings = target;
                } else if (propertyName == "EnumValues") {
                    enumValues = target;
                }
            }
        }

        // Bit numbers are array positions, and entries with empty text are skipped. For example,
        // {"A", "", "C"} gives bit 0 "A" and bit 2 "C". The base type comes from the supertype
        // walk.
        if (!optionSetValues.is_null()) {
            auto optionSet = std::make_shared<UaOptionSetDefinition>();
            optionSet->name = name;
            optionSet->dataTypeId = id;
            optionSet->builtInType = supertype_builtin(id);
            const UaVariant value = read_value(optionSetValues);
            if (const auto* texts = value.array_if<OpcUaType_LocalizedText>()) {
                for (std::size_t bit = 0; bit < texts->size(); ++bit) {
                    if (!(*texts)[bit].text().is_empty()) {
                        optionSet->bits.push_back({static_cast<std::uint32_t>(bit), (*texts)[bit].text().to_utf8()});
                    }
                }
            }
            e.kind = UaDefinitionKind::OptionSet;
            e.builtIn = optionSet->builtInType;
            e.optionSet = std::move(optionSet);
            return true;
        }

        auto enumeration = std::make_shared<UaEnumDefinition>();
        enumeration->name = name;
        enumeration->dataTypeId = id;
        // Precedence is the EnumDefinition, then EnumStrings (numbered by position, so
        // {"Off","On"} gives 0 and 1), then EnumValues (each item carries its own value).
        if (enumDefinition) {
            for (const auto& field : enumDefinition->fields) {
                const std::string display = field.displayName.text().to_utf8();
                enumeration->values.push_back(
                    {field.value, field.name.is_empty() ? display : field.name.to_utf8(), display});
            }
        } else if (!enumStrings.is_null()) {
            const UaVariant value = read_value(enumStrings);
            if (const auto* texts = value.array_if<OpcUaType_LocalizedText>()) {
                for (std::size_t i = 0; i < texts->size(); ++i) {
                    const std::string text = (*texts)[i].text().to_utf8();
                    enumeration->values.push_back({static_cast<std::int64_t>(i), text, text});
                }
            }
        } else if (!enumValues.is_null()) {
            const UaVariant value = read_value(enumValues);
            if (const auto* objects = value.array_if<OpcUaType_ExtensionObject>()) {
                for (const auto& object : *objects) {
                    UaStack::EnumValueType item;
                    if (UaStack::extension_object_to(object, item)) {
                        const std::string text = item.displayName.text().to_utf8();
                        enumeration->values.push_back({item.value, text, text});
                    }
                }
            }
        }
        // The presence of a source decides the kind, so an enumeration whose property read
        // returned nothing is still an Enumeration with no values.
        if (enumDefinition || !enumStrings.is_null() || !enumValues.is_null()) {
            e.kind = UaDefinitionKind::Enumeration;
            e.builtIn = OpcUaType_Int32;
            e.enumeration = std::move(enumeration);
            return true;
        }

        if (source_ != Source::DataTypeDefinitionOnly && load_legacy_structure(id, name, e, depth)) {
            return true;
        }
        // A type with no definition, such as a subtype of UInt32, gets kind None and its base
        // type's built-in type.
        e.builtIn = supertype_builtin(id);
        return true;
    }

    // Builds the walked form from attribute 23. The encoding id comes from the definition, or else
    // from the "Default Binary" encoding reference.
    UaStructureDefinition from_structure_definition(const UaNodeId& id, const std::string& name,
                                                    const UaStack::StructureDefinition& source, int depth)
    {
        // Provisional, so that fields of this very type resolve as structures.
        TypeEntry& self = entries_[id];
        self.kind = UaDefinitionKind::Structure;
        self.builtIn = OpcUaType_ExtensionObject;

        UaStructureDefinition definition;
        definition.name = name;
        definition.dataTypeId = id;
        definition.binaryEncodingId = source.defaultEncodingId;
        if (definition.binaryEncodingId.is_null()) {
            definition.binaryEncodingId = default_binary_encoding(id);
        }
        definition.baseDataType = source.baseDataType;
        definition.structureType = source.structureType;
        for (const auto& field : source.fields) {
            UaStructureField out;
            out.name = field.name.to_utf8();
            out.dataTypeId = field.dataType;
            out.valueRank = field.valueRank;
            // Ranks other than -1 and 1 stay Unresolved in resolve_field, so isArray covers value
            // rank 1 alone.
            out.isArray = field.valueRank == 1;
            // Normalised to what the codec reads: optional fields, or every choice of a union.
            out.isOptional =
                source.structureType == UaStack::StructureType::Union ||
                (source.structureType == UaStack::StructureType::StructureWithOptionalFields && field.isOptional);
            resolve_field(out, depth);
            definition.fields.push_back(std::move(out));
        }
        return definition;
    }

    // Fills builtInType and encoding from the field's DataType.
    void resolve_field(UaStructureField& field, int depth)
    {
        // Reset first, so every early return leaves the field Unresolved.
        field.encoding = UaFieldEncoding::Unresolved;
        field.builtInType = OpcUaType_Null;
        if (field.valueRank != -1 && field.valueRank != 1) {
            return; // matrices and open ranks have no fixed layout inside a structure
        }
        const TypeEntry& type = entry(field.dataTypeId, depth + 1);
        switch (type.kind) {
        case UaDefinitionKind::Structure:
            field.builtInType = OpcUaType_ExtensionObject;
            field.encoding = UaFieldEncoding::Structure;
            return;
        case UaDefinitionKind::Enumeration:
            field.builtInType = OpcUaType_Int32;
            field.encoding = UaFieldEncoding::Enumeration;
            return;
        case UaDefinitionKind::OptionSet:
        case UaDefinitionKind::None: break;
        }
        // A concrete structure without definition cannot be walked; only the abstract Structure
        // itself travels as a whole ExtensionObject.
        const bool structureWithoutDefinition =
            type.builtIn == OpcUaType_ExtensionObject && field.dataTypeId != UaNodeId(OpcUaType_ExtensionObject);
        if (type.builtIn != OpcUaType_Null && !structureWithoutDefinition) {
            field.builtInType = type.builtIn;
            field.encoding = UaFieldEncoding::BuiltIn;
        }
    }

    // Follows HasSubtype upwards to the first type of namespace 0 up to Enumeration.
    OpcUa_BuiltInType supertype_builtin(const UaNodeId& id)
    {
        UaNodeId current = id;
        for (int step = 0; step < maxTypeDepth; ++step) {
            if (is_base_type(current)) {
                return base_type_entry(current).builtIn;
            }
            UaReferenceDescriptions parents;
            UaNodeId parent;
            if (!ua_is_good(reader_->browse(current, BrowseDirection::Inverse, UaNodeId(HasSubtype), false, parents)) ||
                parents.size() != 1 || !local_node_id(parents[0].nodeId, parent)) {
                return OpcUaType_Null;
            }
            current = parent;
        }
        return OpcUaType_Null;
    }

    // Matches on the browse name's text alone, whatever its namespace, and returns the first local
    // match or a null id.
    UaNodeId default_binary_encoding(const UaNodeId& id)
    {
        UaReferenceDescriptions encodings;
        UaNodeId target;
        if (ua_is_good(reader_->browse(id, BrowseDirection::Forward, UaNodeId(HasEncoding), false, encodings))) {
            for (const auto& reference : encodings) {
                if (reference.browseName.name().to_utf8() == "Default Binary" &&
                    local_node_id(reference.nodeId, target)) {
                    return target;
                }
            }
        }
        return {};
    }

    UaNodeId first_target(const UaNodeId& node, BrowseDirection direction, std::uint32_t referenceType,
                          bool includeSubtypes)
    {
        UaReferenceDescriptions references;
        UaNodeId target;
        if (ua_is_good(reader_->browse(node, direction, UaNodeId(referenceType), includeSubtypes, references))) {
            for (const auto& reference : references) {
                if (local_node_id(reference.nodeId, target)) {
                    return target;
                }
            }
        }
        return {};
    }

    // Returns an empty variant on a failed service or a bad node status. text_of turns that into
    // an empty string, and the array_if checks find no array.
    UaVariant read_value(const UaNodeId& node)
    {
        UaDataValues values;
        if (!ua_is_good(reader_->read({{node, UaStack::AttributeId_Value}}, values)) ||
            !ua_is_good(values[0].statusCode)) {
            return {};
        }
        return values[0].value;
    }

    // DataType -> Default Binary encoding -> DataTypeDescription -> the dictionary variable.
    bool load_legacy_structure(const UaNodeId& id, const std::string& name, TypeEntry& e, int depth)
    {
        // Each missing link returns false, so load() falls back to the supertype's built-in type.
        const UaNodeId encoding = default_binary_encoding(id);
        if (encoding.is_null()) {
            return false;
        }
        const UaNodeId description = first_target(encoding, BrowseDirection::Forward, HasDescription, false);
        if (description.is_null()) {
            return false;
        }
        // The dictionary variable owns the description through HasComponent or one of its
        // subtypes; the description's value is the type's name in the schema.
        const UaNodeId dictionaryNode = first_target(description, BrowseDirection::Inverse, HasComponent, true);
        const std::string typeName = text_of(read_value(description));
        LegacyDictionary* dictionary = dictionaryNode.is_null() ? nullptr : legacy_dictionary(dictionaryNode);
        if (dictionary == nullptr || typeName.empty()) {
            return false;
        }
        const UaStack::BinarySchemaStructuredType* type = dictionary->schema.structured_type(typeName);
        if (type == nullptr) {
            return false;
        }
        // Set before the fields are checked below, so a field of this very type finds a Structure
        // entry.
        e.kind = UaDefinitionKind::Structure;
        e.builtIn = OpcUaType_ExtensionObject;
        // The type's own name maps straight to `id` without browsing; other names go through the
        // description and encoding nodes.
        const auto lookup = [&](std::string_view other) {
            return other == typeName ? id : legacy_data_type(*dictionary, dictionaryNode, other);
        };
        UaStructureDefinition definition = dictionary->schema.to_structure_definition(*type, lookup);
        definition.name = name;
        definition.dataTypeId = id;
        definition.binaryEncodingId = encoding;
        // Fields the schema treats as structures but whose DataType the dictionary cannot load as
        // one are marked Unresolved, so the codec fails on them instead of guessing.
        for (auto& field : definition.fields) {
            if (field.encoding == UaFieldEncoding::Structure &&
                entry(field.dataTypeId, depth + 1).kind != UaDefinitionKind::Structure) {
                field.encoding = UaFieldEncoding::Unresolved;
            }
        }
        e.structure = std::make_shared<const UaStructureDefinition>(std::move(definition));
        return true;
    }

    // Parses each node once. The parse error text is discarded, and a failure stays cached as
    // unparsed.
    LegacyDictionary* legacy_dictionary(const UaNodeId& node)
    {
        if (const auto it = dictionaries_.find(node); it != dictionaries_.end()) {
            return it->second.parsed ? &it->second : nullptr;
        }
        LegacyDictionary& dictionary = dictionaries_[node];
        std::string error;
        dictionary.parsed = UaStack::BinarySchema::parse(text_of(read_value(node)), dictionary.schema, error);
        return dictionary.parsed ? &dictionary : nullptr;
    }

    // A type name of the dictionary -> its DataTypeDescription -> encoding -> DataType.
    UaNodeId legacy_data_type(LegacyDictionary& dictionary, const UaNodeId& dictionaryNode, std::string_view typeName)
    {
        if (const auto it = dictionary.dataTypeByName.find(typeName); it != dictionary.dataTypeByName.end()) {
            return it->second;
        }
        // The flag is set before loading, so a failed browse is not retried for this dictionary.
        if (!dictionary.descriptionsLoaded) {
            dictionary.descriptionsLoaded = true;
            load_descriptions(dictionary, dictionaryNode);
        }
        UaNodeId dataType;
        if (const auto it = dictionary.descriptionByName.find(typeName); it != dictionary.descriptionByName.end()) {
            // The path is description, then (inverse HasDescription) the encoding node, then
            // (inverse HasEncoding) the DataType. Any broken link gives a null id, which is
            // memoised like a hit.
            const UaNodeId encoding = first_target(it->second, BrowseDirection::Inverse, HasDescription, false);
            if (!encoding.is_null()) {
                dataType = first_target(encoding, BrowseDirection::Inverse, HasEncoding, false);
            }
        }
        dictionary.dataTypeByName.emplace(std::string(typeName), dataType);
        return dataType;
    }

    void load_descriptions(LegacyDictionary& dictionary, const UaNodeId& dictionaryNode)
    {
        UaReferenceDescriptions components;
        if (!ua_is_good(
                reader_->browse(dictionaryNode, BrowseDirection::Forward, UaNodeId(HasComponent), true, components))) {
            return;
        }
        std::vector<UaNodeId> nodes;
        for (const auto& reference : components) {
            UaNodeId target;
            // Only local Variable components can be DataTypeDescriptions; other components are
            // skipped.
            if (reference.nodeClass == UaStack::NodeClass::Variable && local_node_id(reference.nodeId, target)) {
                nodes.push_back(target);
            }
        }
        for (std::size_t start = 0; start < nodes.size(); start += readChunk) {
            UaReadValueIds chunk;
            for (std::size_t i = start; i < std::min(nodes.size(), start + readChunk); ++i) {
                chunk.push_back({nodes[i], UaStack::AttributeId_Value});
            }
            UaDataValues values;
            // A failed batch stops the load; names from earlier batches stay usable.
            if (!ua_is_good(reader_->read(chunk, values))) {
                return;
            }
            for (std::size_t i = 0; i < chunk.size(); ++i) {
                const std::string typeName = ua_is_good(values[i].statusCode) ? text_of(values[i].value) : "";
                if (!typeName.empty()) {
                    // emplace keeps the first description node when two share a name.
                    dictionary.descriptionByName.emplace(typeName, chunk[i].nodeId);
                }
            }
        }
    }

    std::shared_ptr<UaStack::DataTypeNodeReader> reader_;
    Source source_;
    std::map<UaNodeId, TypeEntry> entries_;
    std::map<UaNodeId, LegacyDictionary> dictionaries_;
};

// Impl lives in a shared_ptr so that resolver() can hold it weakly.
UaDataTypeDictionary::UaDataTypeDictionary(std::shared_ptr<UaStack::DataTypeNodeReader> reader, Source source)
    : impl_(std::make_shared<Impl>(std::move(reader), source))
{
}

UaDataTypeDictionary::~UaDataTypeDictionary() = default;

UaDefinitionKind UaDataTypeDictionary::definition_kind(const UaNodeId& dataTypeId)
{
    std::lock_guard lock(impl_->mutex);
    return impl_->entry(dataTypeId, 0).kind;
}

UaStructureDefinition UaDataTypeDictionary::structure_definition(const UaNodeId& dataTypeId)
{
    // Goes through find_structure_definition, which takes the lock, and then copies the shared
    // definition outside it.
    const UaStructureDefinitionPtr definition = find_structure_definition(dataTypeId);
    return definition ? *definition : UaStructureDefinition();
}

UaStructureDefinitionPtr UaDataTypeDictionary::find_structure_definition(const UaNodeId& dataTypeId)
{
    std::lock_guard lock(impl_->mutex);
    return impl_->entry(dataTypeId, 0).structure;
}

UaEnumDefinition UaDataTypeDictionary::enum_definition(const UaNodeId& dataTypeId)
{
    std::lock_guard lock(impl_->mutex);
    const auto& enumeration = impl_->entry(dataTypeId, 0).enumeration;
    return enumeration ? *enumeration : UaEnumDefinition();
}

UaOptionSetDefinition UaDataTypeDictionary::option_set_definition(const UaNodeId& dataTypeId)
{
    std::lock_guard lock(impl_->mutex);
    const auto& optionSet = impl_->entry(dataTypeId, 0).optionSet;
    return optionSet ? *optionSet : UaOptionSetDefinition();
}

OpcUa_BuiltInType UaDataTypeDictionary::builtin_type(const UaNodeId& dataTypeId)
{
    std::lock_guard lock(impl_->mutex);
    return impl_->entry(dataTypeId, 0).builtIn;
}

UaStructureDefinitionResolver UaDataTypeDictionary::resolver() const
{
    // The closure does not keep the dictionary alive. Once Impl is gone, lock() fails and the
    // answer is null; while a call runs, `impl` keeps it alive.
    std::weak_ptr<Impl> weak = impl_;
    return [weak](const UaNodeId& dataTypeId) -> UaStructureDefinitionPtr {
        const auto impl = weak.lock();
        if (!impl) {
            return nullptr;
        }
        std::lock_guard lock(impl->mutex);
        // A lookup through the resolver may load the type on demand, starting at depth 0.
        return impl->entry(dataTypeId, 0).structure;
    };
}

void UaDataTypeDictionary::clear()
{
    std::lock_guard lock(impl_->mutex);
    impl_->clear();
}
