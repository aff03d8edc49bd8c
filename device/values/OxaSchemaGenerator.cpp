/*
 * Builds JSON-Schema-style Value trees for datatypes fetched from a symbol provider. Named types
 * are collected in a shared definitions map, and schemas point to them through "$ref" links into
 * "#/definitions/". symbol_schema is the entry point and dispatches to the blob, definition,
 * pointer/function, array, alias, struct, base-type and enum builders. Those builders call
 * symbol_schema again for members, elements and targets. Definition entries are inserted before
 * they are filled, so a type that leads back to itself finds its entry and refers to it.
 * add_keywords runs last and attaches readOnly and the shown attributes.
 */
#include "device/values/OxaSchemaGenerator.h"

#include "device/symbols/provider/OxaSymbolProvider.h"
#include "device/symbols/types/DatatypeIds.h"
#include "device/symbols/types/TypeNames.h"
#include "device/values/DepthGuard.h"
#include "device/values/SchemaValueHelpers.h"
#include "support/log/Log.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ZuvoOxa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// Reference prefixes: kGeneral points into the general definitions document and kLocal into this
// generator's own definitions map; kVoid is the general VOID definition.
constexpr const char* kGeneral = "zuvo:general#/definitions/";
constexpr const char* kVoid = "zuvo:general#/definitions/VOID";
constexpr const char* kLocal = "#/definitions/";
// Compared against datatype.size in base_type_schema: a STRING of size 81, or a WSTRING of size
// 162, is emitted as a reference to STRING(80) rather than with a maxLength.
constexpr std::uint32_t kDefaultStringSize = 81;
constexpr std::uint32_t kDefaultWStringSize = 162;

// True for empty text or for any text containing "void" in any case, so "PVOID" also counts.
// Method return types that pass this test get the VOID reference instead of a type lookup.
bool is_void_type_text(const std::string& text)
{
    if (text.empty()) {
        return true;
    }
    std::string lower = text;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower.find("void") != std::string::npos;
}

// Exact, case-insensitive match of the whole text against "void". Unlike is_void_type_text, "VOID"
// passes but "PVOID" does not.
bool iequals_void(const std::string& text)
{
    if (text.size() != 4) {
        return false;
    }
    static const char kVoidText[] = "void";
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kVoidText[i]) {
            return false;
        }
    }
    return true;
}

// A border attribute as a number: the whole text, a finite decimal number; none otherwise.
std::optional<double> border_number(const std::string& text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars does not accept a leading '+', so one is skipped here: "+5" parses as 5.
    if (first != last && *first == '+') {
        ++first;
    }
    double number = 0;
    const auto [end, ec] = std::from_chars(first, last, number);
    // Rejects trailing text such as "5 V" (end != last), an empty range, and "inf" or "nan", which
    // from_chars would otherwise accept.
    if (ec != std::errc() || end != last || first == last || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// Counts up to INT32_MAX become int Values and larger ones become int64. Anything above INT64_MAX
// is clamped, so UINT64_MAX yields INT64_MAX.
Value count_value(std::uint64_t count)
{
    if (count <= static_cast<std::uint64_t>(INT32_MAX)) {
        return Value(static_cast<int>(count));
    }
    return Value(static_cast<std::int64_t>(std::min<std::uint64_t>(count, INT64_MAX)));
}

// A fixed set of ids, plus Time, DateAndTime and LTime, that base_type_schema turns into a plain
// reference to a general definition.
bool is_base_id(OxaDatatypeId id)
{
    return (id >= 2 && id <= 5) || (id >= 16 && id <= 21) || id == 32 || id == 33 || (id >= 257 && id <= 264) ||
           id == DatatypeIdValue::Time || id == DatatypeIdValue::DateAndTime || id == DatatypeIdValue::LTime;
}

} // namespace

// A null definitions pointer is replaced by a new empty map, so definitions_ is never null.
// Passing an existing map lets this generator add to and reuse the definitions already in it.
OxaSchemaGenerator::OxaSchemaGenerator(OxaSymbolProvider* provider, DefinitionsPtr definitions)
    : provider_(provider), definitions_(definitions ? std::move(definitions) : std::make_shared<Definitions>())
{
}

// With no runtime the name is empty, so keys built from it start with ".".
std::string OxaSchemaGenerator::runtime_name(const RuntimeConfigPtr& runtime)
{
    return runtime ? runtime->settings().name : std::string();
}

// The key is "<runtime>.<datatype name>" passed through array_range_text_to_path_text. The same
// text, after kLocal, forms the "$ref" to that definition.
std::string OxaSchemaGenerator::datatype_key(const RuntimeConfigPtr& runtime, const std::string& datatypeName)
{
    return array_range_text_to_path_text(runtime_name(runtime) + "." + datatypeName);
}

bool OxaSchemaGenerator::has_border_attributes(const SymbolAttributes& attributes)
{
    return attributes.has_flag(SymbolAttributeFlag::LowerBorder) ||
           attributes.has_flag(SymbolAttributeFlag::UpperBorder);
}

// Without a provider or runtime this yields null, and symbol_schema turns a null datatype into an
// unset schema.
DatatypePtr OxaSchemaGenerator::lookup(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                                       const std::string& typeName)
{
    if (provider_ == nullptr || !runtime) {
        return nullptr;
    }
    return provider_->get_datatype(*runtime, path, typeName, DatatypeLookup::CreateAndLock);
}

// Same as lookup, but the provider searches by type name alone, without a symbol path.
DatatypePtr OxaSchemaGenerator::lookup_by_name(const RuntimeConfigPtr& runtime, const std::string& typeName)
{
    if (provider_ == nullptr || !runtime) {
        return nullptr;
    }
    return provider_->get_datatype_by_name(*runtime, typeName, DatatypeLookup::CreateAndLock);
}

// With a provider, each attribute name is filtered by whether the provider lists it; without one,
// an empty filter is passed to to_value.
Value OxaSchemaGenerator::shown_attributes(const SymbolAttributes& attributes) const
{
    if (provider_ == nullptr) {
        return attributes.to_value({});
    }
    return attributes.to_value([this](const std::string& name) { return provider_->is_listed_attribute(name); });
}

void OxaSchemaGenerator::symbol_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path, Value& out,
                                       const DatatypePtr& datatype, const SymbolAttributes& attributes,
                                       bool memberContext)
{
    // The guard tracks nesting_ across the mutual recursion. Past kMaxNesting, for a null
    // datatype, or for a path the runtime hides, out is left unset so callers drop the member.
    DepthGuard guard(nesting_);
    if (!datatype || nesting_ > kMaxNesting || (runtime && runtime->is_hidden(path))) {
        out = Value();
        return;
    }
    out = Value(ValueType::Struct);

    DatatypeEntry entry = datatype->to_entry();
    // An untyped (id 0) or reference/pointer entry whose kind is int, vector, map or struct is
    // treated as BigType. struct_schema then handles the int, map and struct kinds; vectors reach
    // array_schema first.
    if ((entry.id == 0 || (entry.entryFlags & (EntryFlag::Reference | EntryFlag::Pointer)) != 0) &&
        (entry.kind == ValueKind::Int || entry.kind == ValueKind::Vector || entry.kind == ValueKind::Map ||
         entry.kind == ValueKind::Struct)) {
        entry.id = DatatypeIdValue::BigType;
    }
    // Symbol attributes are merged over the type's own. The merged copy is kept because the entry
    // is then moved into described.
    if (!attributes.empty()) {
        entry.attributes = merge_symbol_attributes(entry.attributes, attributes);
    }
    const SymbolAttributes mergedAttributes = entry.attributes;
    const Datatype described(std::move(entry));

    bool isReference = false;
    bool readOnlyTarget = false;
    if (described.attributes.has_flag(SymbolAttributeFlag::Blob)) {
        blob_schema(out);
    } else {
        // If a shared definition exists and is not the very value being filled, out becomes a
        // reference to it. When datatype_definition is filling node->second through this call, the
        // addresses match and the content is built in place.
        Definition* node = datatype_definition(runtime, path, described);
        if (node != nullptr && &node->second != &out) {
            out = reference_value(kLocal + array_range_text_to_path_text(node->first));
            isReference = true;
        } else if ((described.propertyFlags & (PropertyBit::PointerOrReference | PropertyBit::AliasPointer)) != 0) {
            readOnlyTarget = function_schema(runtime, path, described, out);
        } else if (!array_schema(runtime, path, described, out) && !reference_schema(runtime, path, described, node) &&
                   !struct_schema(runtime, path, described, out)) {
            base_type_schema(runtime, described, out);
            enum_schema(described, out);
        }
    }

    // A reference shows only the caller's symbol attributes, since the type's own live in the
    // definition. A member shows the merged set, and any other schema shows the datatype's own
    // attributes.
    const SymbolAttributes& shownList =
        isReference ? attributes : (memberContext ? mergedAttributes : datatype->attributes);
    Value shown = shown_attributes(shownList);
    // A schema that is only a reference never gets readOnly itself.
    const bool readOnly = !isReference && (readOnlyTarget || (runtime && runtime->is_read_only(path)));
    add_keywords(out, readOnly, std::move(shown));
}

void OxaSchemaGenerator::add_keywords(Value& schema, bool readOnly, Value shown)
{
    // With nothing to add, schema is left untouched even when unset.
    if (!readOnly && shown.empty()) {
        return;
    }
    if (!schema.isset()) {
        schema = Value(ValueType::Struct);
    }
    // A bare "$ref" is rewritten as {"allOf":[{"$ref":...},{}]} and the keywords go into the
    // second, empty element, so they sit beside the reference. Otherwise, if wrap_combinators
    // leaves an "allOf", the entry chosen by plain_schema_entry receives them; else schema itself
    // does.
    Value* target = &schema;
    if (Value* ref = schema.find("$ref")) {
        Value refValue = std::move(*ref);
        schema.remove("$ref");
        Value list(ValueType::Vector);
        list.append(reference_value(refValue.as_string()));
        list.append(Value(ValueType::Struct));
        Value& stored = schema.insert_or_update("allOf", std::move(list));
        // Index 1 is the empty struct just appended.
        target = stored.find(std::size_t{1});
    } else {
        wrap_combinators(schema);
        if (Value* allOf = schema.find("allOf")) {
            target = &plain_schema_entry(*allOf);
        }
    }
    if (readOnly) {
        target->insert_or_update("readOnly", Value(true));
    }
    if (!shown.empty()) {
        target->insert_or_update("attributes", std::move(shown));
    }
}

// Returns the shared definition for a named datatype, creating and filling it on first use. It
// returns null for unnamed types and for new entries that are neither pointer, untyped nor alias.
// An alias gets a definition only when datatype_id_from_name returns 0 and either yields kind 0 or
// the alias carries border attributes.
OxaSchemaGenerator::Definition* OxaSchemaGenerator::datatype_definition(const RuntimeConfigPtr& runtime,
                                                                        const SanitizedUniqueOxaPath& path,
                                                                        const Datatype& datatype)
{
    if (datatype.name.empty()) {
        return nullptr;
    }
    const bool alias = (datatype.propertyFlags & PropertyBit::Alias) != 0;
    const bool pointer = (datatype.propertyFlags & PropertyBit::PointerOrReference) != 0;
    const bool untyped = (datatype.id == 0 || pointer) && datatype.kind == 0;
    const bool borders = alias && has_border_attributes(datatype.attributes);
    // Flag test for new entries; untyped means id 0 or pointer, combined with kind 0.
    if ((datatype.entryFlags & EntryFlag::New) != 0 && !pointer && !untyped && !alias) {
        return nullptr;
    }
    if (alias) {
        OxaValueKind kind = 0;
        OxaDatatypeId id = 0;
        if (datatype_id_from_name(static_cast<std::int32_t>(datatype.size), datatype.typeText.c_str(), kind, id) != 0) {
            return nullptr;
        }
        if (kind != 0 && !borders) {
            return nullptr;
        }
    }
    // An existing entry is returned as is, whether or not it has been filled yet.
    const std::string key = datatype_key(runtime, datatype.name);
    const auto found = definitions_->find(key);
    if (found != definitions_->end()) {
        return &*found;
    }
    // The entry is inserted before its content is built. A member that leads back to this type
    // then finds it above and gets a reference, which ends the recursion.
    Definition& node = *definitions_->emplace(key, Value(ValueType::Struct)).first;
    // Untyped entries and border-free aliases take their content from their type text (the
    // target). Everything else, including aliases with borders, is looked up under its own name.
    const DatatypePtr content = (untyped || alias) && !datatype.typeText.empty() && !borders
                                    ? lookup(runtime, path, datatype.typeText)
                                    : lookup(runtime, path, datatype.name);
    // node.second is passed as out, which matches the same-address case in symbol_schema, so the
    // content is built rather than a self-reference.
    symbol_schema(runtime, path, node.second, content, SymbolAttributes(), false);
    return &node;
}

// Handles vector kinds only, always storing the array shape in the definition keyed by the
// datatype name. It builds the shape only when that entry is missing, empty or not a schema
// object.
bool OxaSchemaGenerator::array_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                                      const Datatype& datatype, Value& out)
{
    if (datatype.kind != ValueKind::Vector) {
        return false;
    }
    const std::string key = datatype_key(runtime, datatype.name);
    Value& definition = (*definitions_)[key];
    if (!is_schema_object(definition) || definition.empty()) {
        Value* current = &definition;
        const std::size_t dimensions = datatype.array.dimensions.size();
        // Each dimension nests one {"type":"array"} whose "items" holds the next dimension. For
        // dimensions [1..3][0..1], the outer level gets displayAsMatrix 2, minItems/maxItems 3 and
        // startOffset 1. The inner level gets allowMapping false and minItems/maxItems 2.
        for (std::size_t i = 0; i < dimensions; ++i) {
            const ArrayDimension& dimension = datatype.array.dimensions[i];
            *current = Value(ValueType::Struct);
            current->insert("type", Value("array"));
            if (dimensions > 1) {
                if (i == 0) {
                    current->insert("displayAsMatrix", count_value(dimensions));
                } else {
                    current->insert("allowMapping", Value(false));
                }
            }
            current->insert("minItems", count_value(dimension.elementCount));
            // An elementCount of 0 states minItems 0 and no maxItems.
            if (dimension.elementCount > 0) {
                current->insert("maxItems", count_value(dimension.elementCount));
            }
            if (dimension.lowerBound != 0) {
                current->insert("startOffset", Value(static_cast<int>(dimension.lowerBound)));
            }
            current = &current->insert("items", Value());
        }
        // The innermost "items" receives the element type's schema, or the VOID reference if that
        // schema came back unset.
        const DatatypePtr element = lookup(runtime, path, datatype.array.baseType);
        symbol_schema(runtime, path, *current, element, SymbolAttributes(), false);
        if (!current->isset()) {
            *current = reference_value(kVoid);
        }
    }
    // When filling the definition itself, out already holds the shape; otherwise it becomes a
    // reference.
    if (&out != &definition) {
        out = reference_value(kLocal + array_range_text_to_path_text(key));
    }
    return true;
}

// Applies only to aliases and alias chains that have a definition entry. An empty entry becomes a
// reference to the target's key "<runtime>.<type text>".
bool OxaSchemaGenerator::reference_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                                          const Datatype& datatype, Definition* definition)
{
    if ((datatype.propertyFlags & (PropertyBit::Alias | PropertyBit::AliasChain)) == 0) {
        return false;
    }
    // Without a definition (an alias of a base type, completed from its target by the
    // provider) the datatype's own shape describes it.
    if (definition == nullptr) {
        return false;
    }
    const std::string name = runtime_name(runtime);
    if (!is_schema_object(definition->second) || definition->second.empty()) {
        definition->second = reference_value(kLocal + name + "." + array_range_text_to_path_text(datatype.typeText));
    }
    // The entry under the alias's own key is rebuilt from the target type unless it is already a
    // non-empty schema object and the target's key is present.
    Value& own = (*definitions_)[datatype_key(runtime, datatype.name)];
    const bool targetPresent =
        definitions_->find(name + "." + array_range_text_to_path_text(datatype.typeText)) != definitions_->end();
    if (!(is_schema_object(own) && !definition->second.empty() && targetPresent)) {
        symbol_schema(runtime, path, own, lookup(runtime, path, datatype.typeText), SymbolAttributes(), false);
    }
    return true;
}

// Only BigType datatypes are handled here, and an integer BigType only gets "type":"integer".
bool OxaSchemaGenerator::struct_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                                       const Datatype& datatype, Value& out)
{
    if (datatype.id != DatatypeIdValue::BigType) {
        return false;
    }
    if (datatype.kind == ValueKind::Int) {
        out.insert_or_update("type", Value("integer"));
        return false;
    }
    if (datatype.kind != ValueKind::Map && datatype.kind != ValueKind::Struct) {
        return false;
    }

    // The placeholder "properties" is what the final find("properties") replaces. Members are
    // collected in a separate Value meanwhile.
    out.insert_or_update("type", Value("object"));
    out.insert_or_update("properties", Value(ValueType::Struct));
    Value properties(ValueType::Struct);
    properties.reserve(datatype.subItems.size() + datatype.methods.size() + datatype.properties.size());
    // Each sub item gets its own member path and attributes in member context. Members whose
    // schema comes back unset (hidden, too deep or unknown type) are omitted.
    for (const SubItem& item : datatype.subItems) {
        SanitizedUniqueOxaPath memberPath = path;
        memberPath.append_member(item.name);
        Value schema;
        symbol_schema(runtime, memberPath, schema, lookup(runtime, memberPath, item.typeName), item.attributes, true);
        if (schema.isset()) {
            properties.insert_or_update(item.name, std::move(schema));
        }
    }
    if ((datatype.entryFlags & EntryFlag::Union) != 0) {
        out.insert_or_update("union", Value(true));
    }
    // Methods and properties are added after the sub items into the same object, so one with the
    // same name as a sub item replaces it.
    method_schemas(runtime, path, datatype, properties);
    property_schemas(runtime, path, datatype, properties);
    *out.find("properties") = std::move(properties);
    return true;
}

Value OxaSchemaGenerator::type_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                                      const std::string& typeName)
{
    const DatatypePtr datatype = lookup_by_name(runtime, typeName);
    // Unknown or Indirect types yield an unset Value, which makes method_definition fail.
    if (!datatype || (datatype->propertyFlags & PropertyBit::Indirect) != 0) {
        return Value();
    }
    Value schema;
    symbol_schema(runtime, path, schema, datatype, SymbolAttributes(), false);
    return schema;
}

// Builds the call schema for one method and returns false, leaving out untouched, as soon as any
// return or parameter type yields no schema.
bool OxaSchemaGenerator::method_definition(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                                           const MethodInfo& method, Value& out)
{
    SanitizedUniqueOxaPath methodPath = path;
    methodPath.append_method(method.name);

    Value result;
    if (is_void_type_text(method.returnType)) {
        result = reference_value(kVoid);
    } else {
        result = type_schema(runtime, methodPath, method.returnType);
        if (!result.isset()) {
            return false;
        }
    }

    bool hasOutputs = false;
    for (const MethodParameter& parameter : method.parameters) {
        hasOutputs = hasOutputs || (parameter.flags & ParameterFlag::Output) != 0;
    }
    // With output parameters, the result becomes an object with required "returnValue".
    // Output-only parameters go under "outputParameters" and input-and-output ones under
    // "inputOutputParameters", each required when present.
    if (hasOutputs) {
        Value wrapped(ValueType::Struct);
        wrapped.insert("type", Value("object"));
        Value properties(ValueType::Struct);
        properties.insert("returnValue", std::move(result));
        Value required(ValueType::Vector);
        required.append(Value("returnValue"));
        Value outputs(ValueType::Struct);
        Value inOuts(ValueType::Struct);
        for (const MethodParameter& parameter : method.parameters) {
            if ((parameter.flags & ParameterFlag::Output) == 0) {
                continue;
            }
            Value schema = type_schema(runtime, methodPath, parameter.typeText);
            if (!schema.isset()) {
                return false;
            }
            // Example: parameters a (Input), b (Output), c (Input|Output) put b in outputs and c
            // in inOuts. The writeValue below then lists a and c as required.
            const bool inOut = (parameter.flags & (ParameterFlag::Input | ParameterFlag::Output)) ==
                               (ParameterFlag::Input | ParameterFlag::Output);
            (inOut ? inOuts : outputs).insert_or_update(parameter.name, std::move(schema));
        }
        if (!outputs.empty()) {
            Value list;
            object_schema(list, outputs, true);
            properties.insert("outputParameters", std::move(list));
            required.append(Value("outputParameters"));
        }
        if (!inOuts.empty()) {
            Value list;
            object_schema(list, inOuts, true);
            properties.insert("inputOutputParameters", std::move(list));
            required.append(Value("inputOutputParameters"));
        }
        wrapped.insert("properties", std::move(properties));
        wrapped.insert("required", std::move(required));
        result = std::move(wrapped);
    }

    Value call(ValueType::Struct);
    call.insert("function", Value(true));
    // Every parameter flagged Input, including in/out ones, goes into writeValue. If parameters
    // exist but none is an input, writeValue holds only "type":"object".
    if (!method.parameters.empty()) {
        Value writeValue(ValueType::Struct);
        writeValue.insert("type", Value("object"));
        Value properties;
        Value required;
        for (const MethodParameter& parameter : method.parameters) {
            if ((parameter.flags & ParameterFlag::Input) == 0) {
                continue;
            }
            Value schema = type_schema(runtime, methodPath, parameter.typeText);
            if (!schema.isset()) {
                return false;
            }
            if (!properties.isset()) {
                properties.set_type(ValueType::Struct);
                required.set_type(ValueType::Vector);
            }
            properties.insert_or_update(parameter.name, std::move(schema));
            required.append(Value(parameter.name));
        }
        if (properties.isset()) {
            writeValue.insert("properties", std::move(properties));
            writeValue.insert("required", std::move(required));
        }
        call.insert("writeValue", std::move(writeValue));
    }
    // combine_schemas joins the result schema and the call schema into out.
    combine_schemas(out, result, call);
    return true;
}

void OxaSchemaGenerator::method_schemas(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                                        const Datatype& datatype, Value& properties)
{
    // Keys are "<runtime>.<signature>", so overloads with different signatures get separate
    // definitions.
    const std::string prefix = runtime_name(runtime) + ".";
    for (const MethodInfo& method : datatype.methods) {
        const std::string key = prefix + method.signature();
        if (definitions_->find(key) == definitions_->end()) {
            // Entered before it is built, so that a method whose parameters lead back to its
            // own structure refers to it instead of building it again.
            Definition& node = *definitions_->emplace(key, Value(ValueType::Struct)).first;
            Value built;
            bool ok = false;
            try {
                ok = method_definition(runtime, path, method, built);
            } catch (const std::exception& e) {
                // A method below a structure that has no path of its own cannot be addressed.
                ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OXA_SCHEMA_METHOD_SKIPPED", "ZuvoOxa")
                    .add_parameter(method.name)
                    .add_parameter(std::string(e.what()));
            }
            // A failed or throwing build removes the placeholder, and the method gets no member
            // entry.
            if (!ok) {
                definitions_->erase(key);
                continue;
            }
            node.second = std::move(built);
        }
        // Each method member is a reference to its definition, whether it was built now or
        // earlier.
        properties.insert_or_update(method.name, reference_value(kLocal + key));
    }
}

Value OxaSchemaGenerator::property_type_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                                               const std::string& typeName)
{
    // An empty name or exactly "void" (any case) maps to the VOID reference.
    if (typeName.empty() || iequals_void(typeName)) {
        return reference_value(kVoid);
    }
    const DatatypePtr datatype = lookup_by_name(runtime, typeName);
    // An unknown type yields unset, which makes property_schemas skip the property.
    if (!datatype) {
        return Value();
    }
    // Indirect types are described by their resolved target. The path copy absorbs the resolver's
    // path update, which is not used here.
    if ((datatype->propertyFlags & PropertyBit::Indirect) != 0) {
        SanitizedUniqueOxaPath target = path;
        return dereferenced_schema(runtime, *datatype, target);
    }
    Value schema;
    symbol_schema(runtime, path, schema, datatype, SymbolAttributes(), false);
    return schema;
}

void OxaSchemaGenerator::property_schemas(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                                          const Datatype& datatype, Value& properties)
{
    const std::string prefix = runtime_name(runtime) + ".";
    for (const PropertyInfo& property : datatype.properties) {
        const std::string key = prefix + property.signature();
        if (definitions_->find(key) == definitions_->end()) {
            SanitizedUniqueOxaPath propertyPath = path;
            propertyPath.append_member(property.name);
            // A property without a getter still gets a getter schema, the VOID reference.
            Value getter = property_type_schema(runtime, propertyPath, property.hasGetter ? property.typeText : "VOID");
            if (!getter.isset()) {
                continue;
            }
            Value call(ValueType::Struct);
            call.insert("function", Value(true));
            // A setter adds a writeValue of the property's own type. If either schema fails, the
            // property gets neither a definition nor a member.
            if (property.hasSetter) {
                Value writeValue = property_type_schema(runtime, propertyPath, property.typeText);
                if (!writeValue.isset()) {
                    continue;
                }
                call.insert("writeValue", std::move(writeValue));
            }
            combine_schemas((*definitions_)[key], getter, call);
        }
        // With shown attributes, the member combines {"attributes":...} with the reference;
        // otherwise it is the bare reference.
        Value reference = reference_value(kLocal + key);
        Value shown = shown_attributes(property.attributes);
        if (!shown.empty()) {
            Value first(ValueType::Struct);
            first.insert("attributes", std::move(shown));
            Value combined;
            combine_schemas(combined, first, reference);
            properties.insert_or_update(property.name, std::move(combined));
        } else {
            properties.insert_or_update(property.name, std::move(reference));
        }
    }
}

void OxaSchemaGenerator::base_type_schema(const RuntimeConfigPtr& runtime, const Datatype& datatype, Value& out)
{
    // Enumerations are left to enum_schema.
    if (!datatype.enumValues.empty()) {
        return;
    }
    const OxaDatatypeId id = datatype.id;
    // For untyped datatypes, existing content in out is kept and an unnamed type gets the VOID
    // reference. A named one first stores VOID under its key and references it. Later calls
    // reference that key again, unless the entry is out itself or empty, in which case VOID is
    // written into it.
    if (id == 0) {
        if (!out.empty()) {
            return;
        }
        if (datatype.name.empty()) {
            out.insert_or_update("$ref", Value(kVoid));
            return;
        }
        const std::string key = datatype_key(runtime, datatype.name);
        const auto found = definitions_->find(key);
        if (found == definitions_->end()) {
            definitions_->emplace(key, reference_value(kVoid));
            out.insert_or_update("$ref", Value(kLocal + array_range_text_to_path_text(key)));
        } else if (&found->second == &out || !is_schema_object(found->second) || found->second.empty()) {
            found->second.insert_or_update("$ref", Value(kVoid));
        } else {
            out.insert_or_update("$ref", Value(kLocal + array_range_text_to_path_text(key)));
        }
        return;
    }
    // A base type references the general definition by its undecorated name when that is a known
    // base type name, else by the id's name. Borders wrap it as allOf [reference, {minimum,
    // maximum}].
    if (is_base_id(id)) {
        const std::string plain = undecorated_type_name(datatype.name);
        const std::string typeName = is_base_type_name(plain) ? plain : datatype_id_name(id);
        const std::string reference = kGeneral + typeName;
        if (!has_border_attributes(datatype.attributes)) {
            out.insert_or_update("$ref", Value(reference));
            return;
        }
        Value range(ValueType::Struct);
        // Each bound is added only if present and a finite number. A lower bound of "0" and an
        // upper bound of "+100" give minimum 0 and maximum 100, while an upper bound of "abc"
        // gives no maximum.
        if (const auto lower = datatype.attributes.lower_border()) {
            if (const std::optional<double> number = border_number(lower->get())) {
                range.insert("minimum", Value(*number));
            }
        }
        if (const auto upper = datatype.attributes.upper_border()) {
            if (const std::optional<double> number = border_number(upper->get())) {
                range.insert("maximum", Value(*number));
            }
        }
        Value list(ValueType::Vector);
        list.append(reference_value(reference));
        list.append(std::move(range));
        out.insert_or_update("allOf", std::move(list));
        return;
    }
    if (id == DatatypeIdValue::String || id == DatatypeIdValue::WString) {
        const bool wide = id == DatatypeIdValue::WString;
        if (datatype.size == (wide ? kDefaultWStringSize : kDefaultStringSize)) {
            out.insert_or_update("$ref", Value(std::string(kGeneral) + "STRING(80)"));
            return;
        }
        // Wide strings count two size units per character. WSTRING size 42 gives 21 characters and
        // maxLength 20; STRING size 21 gives maxLength 20 as well. Ids outside these cases produce
        // nothing here.
        const std::uint32_t characters = wide ? datatype.size / 2 : datatype.size;
        if (characters == 0) {
            // A string of unknown size: no length to state.
            out.insert_or_update("$ref", Value(std::string(kGeneral) + "String"));
            return;
        }
        Value length(ValueType::Struct);
        length.insert("maxLength", count_value(characters - 1));
        Value list(ValueType::Vector);
        list.append(std::move(length));
        list.append(reference_value(std::string(kGeneral) + "String"));
        out.insert_or_update("allOf", std::move(list));
    }
}

void OxaSchemaGenerator::enum_schema(const Datatype& datatype, Value& out)
{
    if (datatype.enumValues.empty()) {
        return;
    }
    // Small enums keep only the low 32 bits as a signed int, so 0xFFFFFFFF becomes -1; others use
    // the full int64 value.
    const bool small = (datatype.propertyFlags & PropertyBit::SmallEnum) != 0;
    Value values(ValueType::Vector);
    Value options(ValueType::Vector);
    for (const EnumValue& item : datatype.enumValues) {
        const Value number = small ? Value(static_cast<int>(static_cast<std::int32_t>(item.value & 0xFFFFFFFF)))
                                   : Value(static_cast<std::int64_t>(item.value));
        values.append(number);
        Value option(ValueType::Struct);
        option.insert("label", Value(item.name));
        option.insert("value", number);
        options.append(std::move(option));
    }
    Value first(ValueType::Struct);
    first.insert("enum", std::move(values));
    first.insert("options", std::move(options));
    Value list(ValueType::Vector);
    list.append(std::move(first));
    // The enum values and labelled options are combined in allOf with the general definition for
    // the enum's id.
    list.append(reference_value(kGeneral + datatype_id_name(datatype.id)));
    out.insert_or_update("allOf", std::move(list));
}

bool OxaSchemaGenerator::function_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                                         const Datatype& datatype, Value& out)
{
    // out always keeps "function": true, even when the target cannot be described, in which case
    // false is returned.
    out = Value(ValueType::Struct);
    out.insert("function", Value(true));
    SanitizedUniqueOxaPath target = path;
    Value schema = dereferenced_schema(runtime, datatype, target);
    if (!is_schema_object(schema)) {
        return false;
    }
    // target now holds the resolved path. A writable target also gets a copy of its schema as
    // writeValue before that schema is merged into out.
    const bool readOnlyTarget = runtime && runtime->is_read_only(target);
    if (!readOnlyTarget) {
        out.insert("writeValue", schema);
    }
    merge_schema_into(schema, out);
    return readOnlyTarget;
}

void OxaSchemaGenerator::blob_schema(Value& out)
{
    out.insert_or_update("$ref", Value(std::string(kGeneral) + "BINARY"));
}

// Follows references and pointers through the provider with no step limit. It builds the target's
// schema with the resolved attributes in member context and moves path to the resolved path.
// Without a provider, runtime or resolved datatype, it returns unset and leaves path unchanged.
Value OxaSchemaGenerator::dereferenced_schema(const RuntimeConfigPtr& runtime, const Datatype& datatype,
                                              SanitizedUniqueOxaPath& path)
{
    if (provider_ == nullptr || !runtime) {
        return Value();
    }
    const ResolvedDatatype resolved =
        provider_->resolve_datatype_at(*runtime, path, std::make_shared<const Datatype>(datatype), true,
                                       ResolveKind::Reference | ResolveKind::Pointer, kNoStepLimit);
    Value schema;
    if (!resolved.datatype) {
        return schema;
    }
    symbol_schema(runtime, resolved.path, schema, resolved.datatype, resolved.attributes, true);
    path = resolved.path;
    return schema;
}

} // namespace ZuvoOxa
