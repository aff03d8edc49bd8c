// Structure, enumeration and derived-type values written through and read by the session's
// data-type dictionary.
#include "mapping/structures/StructureValues.h"

#include "connections/services/UaServiceHelper.h"
#include "mapping/names/BrowseNameEscaping.h"
#include "mapping/results/ResultCodes.h"
#include "support/log/Log.h"
#include "uaclient/client/SessionNodeReader.h"
#include "uaclient/client/UaSession.h"
#include "uaclient/dictionary/UaDataTypeDictionary.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

namespace ZuvoOpcUa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

constexpr int kMaxSupertypeSteps = 16;

std::shared_ptr<UaDataTypeDictionary> dictionary_of(const UaSessionPtr& session)
{
    return session ? session->dataTypeDictionary() : nullptr;
}

UaStructureDefinitionPtr structure_definition_of(const std::shared_ptr<UaDataTypeDictionary>& dictionary,
                                                 const UaNodeId& dataType)
{
    if (!dictionary) {
        return nullptr;
    }
    UaStructureDefinitionPtr definition = dictionary->find_structure_definition(dataType);
    return definition && !definition->is_empty() && !definition->fields.empty() ? definition : nullptr;
}

constexpr std::uint32_t kEnumerationType = 29;

// The built-in type of a numeric namespace-0 DataType of 1-25, else -1.
int builtin_of(const UaNodeId& dataType)
{
    if (dataType.identifier_type() != UaNodeIdType::Numeric || dataType.namespace_index() != 0) {
        return -1;
    }
    const std::uint32_t id = dataType.numeric();
    return id >= 1 && id <= 25 ? static_cast<int>(id) : -1;
}

// As builtin_of, with Enumeration as Int32: the type an enumeration whose server publishes
// neither its strings nor its values travels as.
int value_builtin_of(const UaNodeId& dataType)
{
    if (dataType == UaNodeId(kEnumerationType)) {
        return OpcUaType_Int32;
    }
    return builtin_of(dataType);
}

template <class T>
struct IsVector : std::false_type {
};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
};

template <std::size_t... I>
void emplace_array(UaStack::VariantStorage& storage, std::size_t builtInType, std::index_sequence<I...>)
{
    ((builtInType == I + 1 ? (void)storage.template emplace<25 + I + 1>() : void()), ...);
}

// The built-in type a host value maps to of itself: bool Boolean, int Int32, int64 Int64, double
// Double, string String, binary ByteString, date-time DateTime; -1 for any other.
int natural_builtin_type(const Value& value)
{
    switch (value.type()) {
    case ValueType::Bool: return OpcUaType_Boolean;
    case ValueType::Int: return OpcUaType_Int32;
    case ValueType::Int64: return OpcUaType_Int64;
    case ValueType::Double: return OpcUaType_Double;
    case ValueType::String: return OpcUaType_String;
    case ValueType::Binary: return OpcUaType_ByteString;
    case ValueType::DateTime: return OpcUaType_DateTime;
    default: return -1;
    }
}

// Reads the index element of a path; 269 for text that is no number.
ExtensionResult index_from_path(const std::vector<std::string>& path, std::int64_t& index)
{
    return parse_array_index(path.front(), index) ? ExtensionResult::Success : ExtensionResult::InvalidParameter;
}

// The array element a sub-element path names: none (-1) for an empty path; in a matrix one index
// per dimension, giving the element's place in the row-major storage. A path into a value that
// is no array, or an index outside the array, names an element that cannot exist: 269, so that
// nothing is written (the whole value must not stand in for the element).
ExtensionResult element_index_of(const UaVariant& target, const std::vector<std::string>& path, std::int64_t& index)
{
    index = -1;
    if (path.empty()) {
        return ExtensionResult::Success;
    }
    if (!target.has_array_storage() || target.is_null_array()) {
        return ExtensionResult::InvalidParameter;
    }
    const std::vector<std::int32_t> dimensions =
        target.is_matrix() ? target.array_dimensions() : std::vector<std::int32_t>{target.array_size()};
    if (target.is_matrix() && path.size() != dimensions.size()) {
        return ExtensionResult::InvalidParameter;
    }
    std::int64_t position = 0;
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
        std::int64_t element = -1;
        if (!parse_array_index(path[i], element)) {
            return ExtensionResult::InvalidParameter;
        }
        if (element < 0 || element >= dimensions[i]) {
            return ExtensionResult::InvalidParameter;
        }
        position = position * dimensions[i] + element;
    }
    index = position;
    return ExtensionResult::Success;
}

// The elements of an array or matrix of Variants (a BaseDataType node's value as some servers
// hold it) as an array or matrix of the one built-in type they all hold; nullopt when they hold
// different types, structures, or nothing.
template <int N>
std::optional<UaVariant> held_element_array(const std::vector<UaVariant>& elements,
                                            const std::vector<std::int32_t>& dimensions)
{
    if constexpr (std::is_same_v<UaStack::ScalarOf<N>, UaStack::ElementOf<N>>) {
        std::vector<UaStack::ElementOf<N>> typed;
        typed.reserve(elements.size());
        for (const UaVariant& element : elements) {
            const auto* scalar = element.scalar_if<N>();
            if (scalar == nullptr) {
                return std::nullopt;
            }
            typed.push_back(*scalar);
        }
        UaVariant out;
        out.set_array<N>(std::move(typed), dimensions);
        return out;
    } else {
        return std::nullopt;
    }
}

template <std::size_t... I>
std::optional<UaVariant> held_element_array_of(int type, const std::vector<UaVariant>& elements,
                                               const std::vector<std::int32_t>& dimensions, std::index_sequence<I...>)
{
    std::optional<UaVariant> out;
    ((type == static_cast<int>(I) + 1 ? (void)(out = held_element_array<static_cast<int>(I) + 1>(elements, dimensions))
                                      : void()),
     ...);
    return out;
}

std::optional<UaVariant> held_elements(const UaVariant& variants)
{
    const auto* elements = variants.array_if<OpcUaType_Variant>();
    if (elements == nullptr || elements->empty() || variants.is_null_array()) {
        return std::nullopt;
    }
    const int type = static_cast<int>(elements->front().type());
    if (!elements->front().is_scalar() || type == OpcUaType_Variant || type == OpcUaType_ExtensionObject) {
        return std::nullopt;
    }
    return held_element_array_of(type, *elements, variants.array_dimensions(), std::make_index_sequence<21>());
}

// value_to_variant, with a whole array also written from a host vector of another length than
// the array read (or into a null array): the new array has the vector's length. Whether the node
// leaves its length open is checked before. `target` is left as it was on failure.
ExtensionResult value_to_array_or_element(const UaSessionPtr& session, const Value& value, UaVariant& target,
                                          int builtInType, std::int64_t index)
{
    if (index != -1 || !target.is_array() || !value.is(ValueType::Vector) ||
        (!target.is_null_array() && value.size() == static_cast<std::size_t>(target.array_size()))) {
        return value_to_variant(session, value, target, builtInType, index);
    }
    std::optional<UaVariant> layout = resized_array(builtInType, value.size(), target);
    if (!layout) {
        return ExtensionResult::NotImplemented;
    }
    const ExtensionResult code = value_to_variant(session, value, *layout, builtInType, -1);
    if (code == ExtensionResult::Success) {
        target = std::move(*layout);
    }
    return code;
}

// One structure of `definition` taken from an ExtensionObject (or a fresh instance when the
// object is empty). Otherwise: the masked decode status.
ExtensionResult decode_into(const UaExtensionObject* object, UaGenericStructureValue& structure)
{
    if (object == nullptr || object->is_empty()) {
        return ExtensionResult::Success;
    }
    const UaStatusCode status = structure.set_extension_object(*object);
    return ua_is_good(status) ? ExtensionResult::Success : status_result(status);
}

ExtensionResult encode_from(const UaGenericStructureValue& structure, UaExtensionObject& object)
{
    const UaStatusCode status = structure.to_extension_object(object);
    return ua_is_good(status) ? ExtensionResult::Success : status_result(status);
}

// Applies the host value to one structure: all members, or the member the path names.
ExtensionResult apply_to_structure(UaGenericStructureValue& structure, std::vector<std::string>& path,
                                   const UaSessionPtr& session, const Value& value, const UaNodeId& node)
{
    return path.empty() ? fill_structure_fields(value, structure, session, node)
                        : set_structure_member(path, structure, session, value, node);
}

// Converts the host value into one field of the structure; `path` names a part of the field.
ExtensionResult convert_field(UaGenericStructureValue& structure, std::size_t index, std::vector<std::string> path,
                              const UaSessionPtr& session, const Value& value, const UaNodeId& node)
{
    const UaStructureField& field = structure.definition().fields[index];
    // A null member of an optional field or a union choice is how such a field reads when it
    // is absent: writing it back leaves the field absent.
    if (path.empty() && field.isOptional && !value.isset()) {
        structure.clear_field(index);
        return ExtensionResult::Success;
    }
    const UaVariant current = structure.value(index);
    UaVariant converted;
    switch (field.encoding) {
    case UaFieldEncoding::BuiltIn:
    case UaFieldEncoding::Enumeration: {
        const int builtIn = static_cast<int>(field.builtInType);
        std::int64_t element = -1;
        if (!path.empty()) {
            if (!field.isArray || path.size() > 1) {
                return ExtensionResult::MemberMissing;
            }
            if (const ExtensionResult code = index_from_path(path, element); code != ExtensionResult::Success) {
                return code;
            }
        }
        converted = current;
        if (field.isArray && element == -1) {
            // A whole array field takes a host vector of any length.
            const std::size_t size = value.is(ValueType::Vector) ? value.size() : 0;
            std::optional<UaVariant> layout = resized_array(builtIn, size, current);
            if (!layout) {
                return ExtensionResult::NotImplemented;
            }
            converted = std::move(*layout);
        }
        const ExtensionResult code = value_to_variant(session, value, converted, builtIn, element);
        if (code == ExtensionResult::Structure) {
            return ExtensionResult::NotImplemented;
        }
        if (code != ExtensionResult::Success) {
            return code;
        }
        break;
    }
    case UaFieldEncoding::Structure: {
        converted = current;
        const ExtensionResult code =
            value_to_structure_variant(session, field.dataTypeId, &current, node, value, std::move(path), converted);
        if (code != ExtensionResult::Success) {
            return code;
        }
        break;
    }
    case UaFieldEncoding::Unresolved: return ExtensionResult::NotImplemented;
    }
    return ua_is_good(structure.set_field(index, std::move(converted))) ? ExtensionResult::Success
                                                                        : ExtensionResult::InvalidParameter;
}

ExtensionResult structure_to_value_at(const UaSessionPtr& session, const UaNodeId& dataType, const UaVariant& variant,
                                      std::vector<std::string> fieldPath, Value& out,
                                      const std::shared_ptr<const AdvancedSettings>& settings,
                                      const std::atomic<bool>* cancel, int depth);

// How many members of a host struct give a union choice a value (a null member leaves it unset).
std::size_t union_choices_given(const Value& value, const UaStructureDefinition& definition)
{
    std::size_t given = 0;
    for (auto member = value.begin(); member != value.end(); ++member) {
        const bool namesField = std::any_of(definition.fields.begin(), definition.fields.end(),
                                            [&](const auto& field) { return field.name == member.name_string(); });
        if (namesField && member->isset()) {
            ++given;
        }
    }
    return given;
}

// The host value of one decoded field.
ExtensionResult field_to_value(const UaSessionPtr& session, const UaStructureField& field, const UaVariant& fieldValue,
                               Value& member, const std::shared_ptr<const AdvancedSettings>& settings,
                               const std::atomic<bool>* cancel, int depth)
{
    if (fieldValue.is_empty()) {
        return ExtensionResult::Success; // not set: null member
    }
    if (field.encoding == UaFieldEncoding::Structure) {
        const ExtensionResult code =
            structure_to_value_at(session, field.dataTypeId, fieldValue, {}, member, settings, cancel, depth + 1);
        return code == ExtensionResult::SymbolListBusy ? code : ExtensionResult::Success;
    }
    variant_to_value(session, member, fieldValue);
    return ExtensionResult::Success;
}

// The DataType that a structure's own encoding belongs to (HasEncoding, inverse), for the
// elements of an array variable whose DataType is abstract (Structure itself); the null NodeId
// when unknown.
UaNodeId encoded_data_type(const UaSessionPtr& session, const UaExtensionObject& object)
{
    if (const UaNodeId decoded = object.data_type_id(); !decoded.is_null()) {
        return decoded;
    }
    if (!session || object.encoding_type_id().is_null()) {
        return {};
    }
    constexpr std::uint32_t kHasEncoding = 38;
    UaStack::SessionNodeReader reader(session);
    UaReferenceDescriptions references;
    if (!ua_is_good(reader.browse(object.encoding_type_id(), UaStack::BrowseDirection::Inverse, UaNodeId(kHasEncoding),
                                  false, references)) ||
        references.size() != 1 || !references.front().nodeId.is_local()) {
        return {};
    }
    return references.front().nodeId.node_id();
}

ExtensionResult structure_to_value_at(const UaSessionPtr& session, const UaNodeId& dataType, const UaVariant& variant,
                                      std::vector<std::string> fieldPath, Value& out,
                                      const std::shared_ptr<const AdvancedSettings>& settings,
                                      const std::atomic<bool>* cancel, int depth)
{
    if (cancel != nullptr && cancel->load()) {
        return ExtensionResult::SymbolListBusy;
    }
    if (depth > kMaxStructureDepth) {
        return ExtensionResult::NoStructureDefinition;
    }
    if (const auto* objects = variant.array_if<OpcUaType_ExtensionObject>()) {
        // An array of structures: one struct per element. Where the DataType has no definition
        // (an abstract type), each element is read by the type of its own encoding.
        const bool ownTypes = structure_definition_of(dictionary_of(session), dataType) == nullptr;
        std::vector<std::pair<UaNodeId, UaNodeId>> typeOfEncoding;
        out = Value(ValueType::Vector);
        for (const UaExtensionObject& object : *objects) {
            if (is_null_body(object)) {
                // A null structure keeps its place in the array as a null element.
                out.append(Value());
                continue;
            }
            UaVariant element;
            element.set_extension_object(object);
            UaNodeId elementType = dataType;
            if (ownTypes) {
                const auto known = std::find_if(typeOfEncoding.begin(), typeOfEncoding.end(), [&](const auto& entry) {
                    return entry.first == object.encoding_type_id();
                });
                if (known != typeOfEncoding.end()) {
                    elementType = known->second;
                } else {
                    elementType = encoded_data_type(session, object);
                    typeOfEncoding.emplace_back(object.encoding_type_id(), elementType);
                }
                if (elementType.is_null() || elementType == dataType) {
                    return ExtensionResult::NoStructureDefinition;
                }
            }
            Value fresh;
            const ExtensionResult code = structure_to_value_at(session, elementType, element, fieldPath, fresh,
                                                               settings, cancel, ownTypes ? depth + 1 : depth);
            if (code != ExtensionResult::Success) {
                return code;
            }
            out.append(std::move(fresh));
        }
        if (variant.is_matrix()) {
            out = matrix_rows(out, variant.array_dimensions());
        }
        return ExtensionResult::Success;
    }
    if (is_null_structure(variant)) {
        // A null structure holds no value: none is invented from the definition.
        out = Value();
        return ExtensionResult::Success;
    }
    const auto dictionary = dictionary_of(session);
    const UaStructureDefinitionPtr definition = structure_definition_of(dictionary, dataType);
    const UaExtensionObject* object = variant.scalar_if<OpcUaType_ExtensionObject>();
    if (object == nullptr && !variant.is_empty()) {
        return variant_to_value(session, out, variant);
    }
    if (definition == nullptr || object == nullptr) {
        const ExtensionResult code = variant_to_value(session, out, variant);
        return code == ExtensionResult::Structure ? ExtensionResult::NoStructureDefinition : ExtensionResult::Success;
    }
    UaGenericStructureValue structure(definition, dictionary->resolver());
    if (decode_into(object, structure) != ExtensionResult::Success) {
        // A body that does not fit the definition is read through the node's children.
        return ExtensionResult::NoStructureDefinition;
    }
    if (!fieldPath.empty()) {
        // Descend into the named field; a name that is no field leaves the output untouched.
        const int index = structure.field_index(fieldPath.front());
        if (index < 0 || !structure.is_field_set(static_cast<std::size_t>(index))) {
            return ExtensionResult::Success;
        }
        const UaStructureField& field = definition->fields[static_cast<std::size_t>(index)];
        fieldPath.erase(fieldPath.begin());
        if (fieldPath.empty()) {
            return field_to_value(session, field, structure.value(static_cast<std::size_t>(index)), out, settings,
                                  cancel, depth);
        }
        if (field.encoding != UaFieldEncoding::Structure) {
            return ExtensionResult::Success;
        }
        return structure_to_value_at(session, field.dataTypeId, structure.value(static_cast<std::size_t>(index)),
                                     std::move(fieldPath), out, settings, cancel, depth + 1);
    }
    if (!out.is(ValueType::Struct)) {
        out = Value(ValueType::Struct);
    }
    for (std::size_t i = 0; i < definition->fields.size(); ++i) {
        const UaStructureField& field = definition->fields[i];
        std::string name = field.name;
        escape_browse_name(settings, name);
        Value& member = out.insert_or_update(name, Value());
        const ExtensionResult code =
            field_to_value(session, field, structure.value(i), member, settings, cancel, depth);
        if (code != ExtensionResult::Success) {
            return code;
        }
    }
    return ExtensionResult::Success;
}

} // namespace

bool parse_array_index(const std::string& text, std::int64_t& index)
{
    std::size_t position = 0;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    if (position == text.size()) {
        return false;
    }
    std::int64_t result = 0;
    for (; position < text.size(); ++position) {
        const char c = text[position];
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + (c - '0');
        if (result > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
            return false;
        }
    }
    result = negative ? -result : result;
    if (result > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    index = result;
    return true;
}

std::optional<UaVariant> resized_array(int builtInType, std::size_t size, const UaVariant& current)
{
    if (builtInType < 1 || builtInType > 25) {
        return std::nullopt;
    }
    UaVariant out;
    if (current.has_array_storage() && !current.is_matrix() && static_cast<int>(current.type()) == builtInType) {
        out = current;
    } else {
        emplace_array(out.storage(), static_cast<std::size_t>(builtInType), std::make_index_sequence<25>());
    }
    std::visit(
        [size](auto& stored) {
            if constexpr (IsVector<std::decay_t<decltype(stored)>>::value) {
                stored.resize(size);
            }
        },
        out.storage());
    out.set_array_dimensions({});
    out.set_null_array_flag(false);
    return out;
}

namespace {

// The elements of nested host vectors in row-major order, when their shape is exactly the
// matrix's dimensions.
bool flatten_element_rows(const Value& rows, const std::vector<std::int32_t>& dimensions, std::size_t level,
                          Value& flat)
{
    if (!rows.is(ValueType::Vector) || rows.size() != static_cast<std::size_t>(dimensions[level])) {
        return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (level + 1 == dimensions.size()) {
            flat.append(rows[i]);
        } else if (!flatten_element_rows(rows[i], dimensions, level + 1, flat)) {
            return false;
        }
    }
    return true;
}

// The elements a write of a whole array or matrix gives, in row-major order: a vector for an
// array, nested vectors of exactly the dimensions for a matrix; false for another shape.
bool elements_of_whole_write(const Value& value, const UaVariant& target, Value& flat)
{
    if (target.is_matrix()) {
        return flatten_element_rows(value, target.array_dimensions(), 0, flat);
    }
    if (!value.is(ValueType::Vector)) {
        return false;
    }
    flat = value;
    return true;
}

// One element of an array of the abstract Structure type, which no definition describes: null is
// the null structure (an ExtensionObject without a body), as it reads; a struct changes the
// members it names of the current element at its place, by that element's own type. An element
// whose type is not known (past the current array, or where the current element is null or of a
// type without definition) cannot be encoded: 272.
ExtensionResult abstract_structure_element(const UaSessionPtr& session, const Value& value,
                                           const std::vector<UaExtensionObject>& current, std::size_t place,
                                           const UaNodeId& node, UaExtensionObject& out)
{
    if (!value.isset()) {
        out = UaExtensionObject();
        return ExtensionResult::Success;
    }
    if (!value.is(ValueType::Struct) && !value.is(ValueType::Map)) {
        return ExtensionResult::InvalidParameter;
    }
    if (place >= current.size() || is_null_body(current[place])) {
        return ExtensionResult::NotImplemented;
    }
    const auto dictionary = dictionary_of(session);
    const UaStructureDefinitionPtr definition =
        structure_definition_of(dictionary, encoded_data_type(session, current[place]));
    if (definition == nullptr) {
        return ExtensionResult::NotImplemented;
    }
    UaGenericStructureValue structure(definition, dictionary->resolver());
    if (const ExtensionResult code = decode_into(&current[place], structure); code != ExtensionResult::Success) {
        return code;
    }
    if (const ExtensionResult code = fill_structure_fields(value, structure, session, node);
        code != ExtensionResult::Success) {
        return code;
    }
    return encode_from(structure, out);
}

// The host value as its own built-in type (natural_builtin_type), a vector as an array of its
// first element's type, into `out` (unchanged on failure). 269 for a value of no such type.
ExtensionResult value_to_own_type(const UaSessionPtr& session, const Value& value, UaVariant& out)
{
    const bool isVector = value.is(ValueType::Vector);
    const int natural = natural_builtin_type(isVector ? (value.size() > 0 ? value[std::size_t{0}] : Value()) : value);
    if (natural < 0) {
        return ExtensionResult::InvalidParameter;
    }
    UaVariant converted;
    if (isVector) {
        std::optional<UaVariant> layout = resized_array(natural, value.size(), UaVariant());
        if (!layout) {
            return ExtensionResult::NotImplemented;
        }
        converted = std::move(*layout);
    }
    const ExtensionResult code = value_to_variant(session, value, converted, natural, -1);
    if (code != ExtensionResult::Success) {
        return code == ExtensionResult::Structure ? ExtensionResult::NotImplemented : code;
    }
    out = std::move(converted);
    return ExtensionResult::Success;
}

// One element of an array of Variants as the Variant to write: as the built-in type `current`
// (the element there now; null past the array) holds when the host value converts to it, else
// null as the empty Variant it reads as, else as the value's own type.
ExtensionResult variant_element(const UaSessionPtr& session, const Value& value, const UaVariant* current,
                                UaVariant& out)
{
    if (current != nullptr && !current->is_empty()) {
        const int held = static_cast<int>(current->type());
        if (held != OpcUaType_Variant && held != OpcUaType_ExtensionObject) {
            UaVariant converted = *current;
            if (value_to_variant(session, value, converted, held, -1) == ExtensionResult::Success) {
                out = std::move(converted);
                return ExtensionResult::Success;
            }
        }
    }
    if (!value.isset()) {
        out = UaVariant();
        return ExtensionResult::Success;
    }
    return value_to_own_type(session, value, out);
}

// An array or matrix of Variants whose elements do not all hold one type stays one: each element
// is written as a Variant of its own (variant_element), the element `index` names alone (the
// others as they are), or all of them from a vector (nested vectors of exactly a matrix's
// dimensions), which past the current array take the value's own type.
ExtensionResult value_to_variant_elements(const UaSessionPtr& session, const Value& value, UaVariant& target,
                                          std::int64_t index)
{
    const std::vector<UaVariant> current =
        target.is_null_array() ? std::vector<UaVariant>{} : *target.array_if<OpcUaType_Variant>();
    const std::vector<std::int32_t> dimensions =
        target.is_matrix() ? target.array_dimensions() : std::vector<std::int32_t>{};
    if (index != -1) {
        std::vector<UaVariant> elements = current;
        const auto place = static_cast<std::size_t>(index);
        if (const ExtensionResult code = variant_element(session, value, &current[place], elements[place]);
            code != ExtensionResult::Success) {
            return code;
        }
        target.set_array<OpcUaType_Variant>(std::move(elements), dimensions);
        return ExtensionResult::Success;
    }
    Value flat(ValueType::Vector);
    if (!elements_of_whole_write(value, target, flat)) {
        return ExtensionResult::InvalidParameter; // a shape that is not the node's
    }
    std::vector<UaVariant> written(flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) {
        if (const ExtensionResult code =
                variant_element(session, flat[i], i < current.size() ? &current[i] : nullptr, written[i]);
            code != ExtensionResult::Success) {
            return code;
        }
    }
    target.set_array<OpcUaType_Variant>(std::move(written), dimensions);
    return ExtensionResult::Success;
}

// An array or matrix of the abstract Structure type written whole (a vector; nested vectors of
// exactly a matrix's dimensions) or one element at a time, element by element as above.
ExtensionResult value_to_abstract_structures(const UaSessionPtr& session, const Value& value, const UaNodeId& node,
                                             UaVariant& target, const std::vector<std::string>& path)
{
    const std::vector<UaExtensionObject> current = *target.array_if<OpcUaType_ExtensionObject>();
    const std::vector<std::int32_t> dimensions = target.array_dimensions();
    if (!path.empty()) {
        std::int64_t index = -1;
        if (const ExtensionResult code = element_index_of(target, path, index); code != ExtensionResult::Success) {
            return code;
        }
        if (!target.is_matrix() && path.size() > 1) {
            return ExtensionResult::NotImplemented; // a member of an element whose type no definition gives
        }
        std::vector<UaExtensionObject> elements = current;
        const auto place = static_cast<std::size_t>(index);
        if (const ExtensionResult code =
                abstract_structure_element(session, value, current, place, node, elements[place]);
            code != ExtensionResult::Success) {
            return code;
        }
        target.set_array<OpcUaType_ExtensionObject>(std::move(elements), dimensions);
        return ExtensionResult::Success;
    }
    Value flat(ValueType::Vector);
    if (!elements_of_whole_write(value, target, flat)) {
        return ExtensionResult::InvalidParameter; // a shape that is not the node's
    }
    std::vector<UaExtensionObject> written(flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) {
        if (const ExtensionResult code = abstract_structure_element(session, flat[i], current, i, node, written[i]);
            code != ExtensionResult::Success) {
            return code;
        }
    }
    target.set_array<OpcUaType_ExtensionObject>(std::move(written),
                                                target.is_matrix() ? dimensions : std::vector<std::int32_t>{});
    return ExtensionResult::Success;
}

} // namespace

namespace {

thread_local const std::string* structureWriteNamespace = nullptr;

} // namespace

StructureWriteNamespace::StructureWriteNamespace(const std::string& name) noexcept : outer_(structureWriteNamespace)
{
    structureWriteNamespace = &name;
}

StructureWriteNamespace::~StructureWriteNamespace() { structureWriteNamespace = outer_; }

const std::string& StructureWriteNamespace::current() noexcept
{
    static const std::string none;
    return structureWriteNamespace != nullptr ? *structureWriteNamespace : none;
}

ExtensionResult encode_structure_value(UaSessionPtr session, const UaNodeId& dataType, const Value& value,
                                       const UaNodeId& node, UaVariant& target, std::vector<std::string> path,
                                       const UaVariant* currentField)
{
    // An array of the abstract Structure type: no definition describes its elements.
    if (dataType == UaNodeId(static_cast<std::uint32_t>(OpcUaType_ExtensionObject)) &&
        target.array_if<OpcUaType_ExtensionObject>() != nullptr) {
        return value_to_abstract_structures(session, value, node, target, path);
    }
    const auto dictionary = dictionary_of(session);
    if (!dictionary) {
        return ExtensionResult::NotImplemented;
    }
    switch (dictionary->definition_kind(dataType)) {
    case UaDefinitionKind::Structure:
        return value_to_structure_variant(session, dataType, currentField, node, value, std::move(path), target);
    case UaDefinitionKind::Enumeration: {
        std::int64_t index = -1;
        if (const ExtensionResult code = element_index_of(target, path, index); code != ExtensionResult::Success) {
            return code;
        }
        return value_to_array_or_element(session, value, target, OpcUaType_Int32, index);
    }
    case UaDefinitionKind::OptionSet:
    case UaDefinitionKind::None: return value_to_builtin_variant(dataType, session, target, path, value);
    }
    return ExtensionResult::NotImplemented;
}

ExtensionResult value_to_builtin_variant(const UaNodeId& dataType, UaSessionPtr session, UaVariant& target,
                                         const std::vector<std::string>& path, const Value& value)
{
    // The built-in type the values travel as: the type itself, or the first built-in supertype
    // (Int32 for an enumeration).
    int builtIn = value_builtin_of(dataType);
    UaNodeId type = dataType;
    const UaServiceHelper helper;
    for (int step = 0; builtIn < 0 && step < kMaxSupertypeSteps; ++step) {
        UaNodeId parent;
        bool ambiguous = false;
        const UaStatus status = helper.browse_parent_node(session, type, parent, ambiguous);
        if (status.isNotGood() || ambiguous || parent.is_null() || parent == type) {
            break;
        }
        type = parent;
        builtIn = value_builtin_of(type);
    }
    if (builtIn == OpcUaType_Variant) {
        return value_to_any_variant(session, value, target, path);
    }
    // The abstract Structure carries no value layout of its own.
    if (builtIn < 0 || builtIn == OpcUaType_ExtensionObject) {
        return ExtensionResult::NotImplemented;
    }
    std::int64_t index = -1;
    if (const ExtensionResult code = element_index_of(target, path, index); code != ExtensionResult::Success) {
        return code;
    }
    const ExtensionResult code = value_to_array_or_element(session, value, target, builtIn, index);
    return code == ExtensionResult::Structure ? ExtensionResult::NotImplemented : code;
}

ExtensionResult value_to_any_variant(UaSessionPtr session, const Value& value, UaVariant& target,
                                     const std::vector<std::string>& path)
{
    std::int64_t index = -1;
    if (const ExtensionResult code = element_index_of(target, path, index); code != ExtensionResult::Success) {
        return code;
    }
    // The type the node holds now, when the host value converts to it; for an array or matrix of
    // Variants, the type its elements hold.
    UaVariant held = target;
    if (std::optional<UaVariant> typed = held_elements(target)) {
        held = std::move(*typed);
    } else if (target.array_if<OpcUaType_Variant>() != nullptr) {
        // Variants that hold different types (or none): each element keeps a Variant of its own.
        return value_to_variant_elements(session, value, target, index);
    }
    const int current = static_cast<int>(held.type());
    if (!held.is_empty() && current != OpcUaType_Variant && current != OpcUaType_ExtensionObject) {
        UaVariant converted = held;
        if (index == -1 && held.is_array() && value.is(ValueType::Vector)) {
            std::optional<UaVariant> layout = resized_array(current, value.size(), held);
            if (layout) {
                converted = std::move(*layout);
            }
        }
        if (value_to_variant(session, value, converted, current, index) == ExtensionResult::Success) {
            target = std::move(converted);
            return ExtensionResult::Success;
        }
    }
    if (index != -1 || held.is_matrix()) {
        // One element of an array of another type; a matrix keeps its shape (a flat vector would
        // replace it with an array).
        return ExtensionResult::InvalidParameter;
    }
    // Otherwise the host value's own type.
    return value_to_own_type(session, value, target);
}

ExtensionResult value_to_structure_variant(UaSessionPtr session, const UaNodeId& dataType,
                                           const UaVariant* currentField, const UaNodeId& node, const Value& value,
                                           std::vector<std::string> path, UaVariant& target)
{
    const auto dictionary = dictionary_of(session);
    const UaStructureDefinitionPtr definition = structure_definition_of(dictionary, dataType);
    if (definition == nullptr) {
        return ExtensionResult::NotImplemented;
    }
    UaVariant current;
    if (currentField != nullptr) {
        current = *currentField;
    } else {
        UaDataValues values;
        const UaStatus status = UaServiceHelper().read_attribute(session, node, values, UaStack::AttributeId_Value,
                                                                 UaServiceHelper::kRequestCallTimeoutMs);
        if (status.isGood() && !values.empty() && ua_is_good(values.front().statusCode)) {
            current = values.front().value;
        }
    }

    if (const auto* objects = current.array_if<OpcUaType_ExtensionObject>()) {
        std::vector<UaExtensionObject> elements = *objects;
        if (!path.empty()) {
            std::int64_t index = 0;
            if (const ExtensionResult code = index_from_path(path, index); code != ExtensionResult::Success) {
                return code;
            }
            if (index < 0 || index >= static_cast<std::int64_t>(elements.size())) {
                ZuvoSrv::Log(ZuvoSrv::Severity::Diagnostics, "OPCUA_STRUCTURE_ARRAY_TOO_SMALL", "ZuvoOpcUa")
                    .add_parameter(StructureWriteNamespace::current())
                    .add_parameter(index)
                    .add_parameter(static_cast<std::uint64_t>(elements.size()))
                    .add_parameter("element " + std::to_string(index) + " is not in the array of " +
                                   std::to_string(elements.size()) + " structures; nothing is written");
                return ExtensionResult::InvalidParameter; // as for an element outside an array of a built-in type
            }
            path.erase(path.begin());
            UaGenericStructureValue structure(definition, dictionary->resolver());
            UaExtensionObject& element = elements[static_cast<std::size_t>(index)];
            if (const ExtensionResult code = decode_into(&element, structure); code != ExtensionResult::Success) {
                return code;
            }
            if (const ExtensionResult code = apply_to_structure(structure, path, session, value, node);
                code != ExtensionResult::Success) {
                return code;
            }
            if (const ExtensionResult code = encode_from(structure, element); code != ExtensionResult::Success) {
                return code;
            }
        } else {
            if (!value.is(ValueType::Vector)) {
                return ExtensionResult::InvalidParameter; // a shape that is not the node's
            }
            // The host vector is the new array, element for element. Element i changes the
            // members it names of the current element i; an element past the current array starts
            // from the structure's defaults. (Whether the length may change is the caller's to
            // check: a node's fixed ArrayDimensions.)
            std::vector<UaExtensionObject> written;
            written.reserve(value.size());
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (!value[i].isset()) {
                    // A null element writes the null structure (no body), as it reads.
                    written.emplace_back();
                    continue;
                }
                UaGenericStructureValue structure(definition, dictionary->resolver());
                if (i < elements.size()) {
                    if (const ExtensionResult code = decode_into(&elements[i], structure);
                        code != ExtensionResult::Success) {
                        return code;
                    }
                }
                std::vector<std::string> none;
                if (const ExtensionResult code = apply_to_structure(structure, none, session, value[i], node);
                    code != ExtensionResult::Success) {
                    return code;
                }
                UaExtensionObject encoded;
                if (const ExtensionResult code = encode_from(structure, encoded); code != ExtensionResult::Success) {
                    return code;
                }
                written.push_back(std::move(encoded));
            }
            elements = std::move(written);
        }
        target.set_array<OpcUaType_ExtensionObject>(std::move(elements));
        return ExtensionResult::Success;
    }

    const UaExtensionObject* object = current.scalar_if<OpcUaType_ExtensionObject>();
    if (object == nullptr && !current.is_empty()) {
        return ExtensionResult::NotImplemented; // a value of another shape cannot be written as this structure
    }
    UaGenericStructureValue structure(definition, dictionary->resolver());
    if (const ExtensionResult code = decode_into(object, structure); code != ExtensionResult::Success) {
        return code;
    }
    if (const ExtensionResult code = apply_to_structure(structure, path, session, value, node);
        code != ExtensionResult::Success) {
        return code;
    }
    UaExtensionObject encoded;
    if (const ExtensionResult code = encode_from(structure, encoded); code != ExtensionResult::Success) {
        return code;
    }
    target.set_extension_object(std::move(encoded));
    return ExtensionResult::Success;
}

ExtensionResult fill_structure_fields(const Value& value, UaGenericStructureValue& structure, UaSessionPtr session,
                                      const UaNodeId& node)
{
    if (!value.is(ValueType::Struct) && !value.is(ValueType::Map)) {
        return ExtensionResult::InvalidParameter;
    }
    if (structure.definition().is_union() && union_choices_given(value, structure.definition()) > 1) {
        return ExtensionResult::InvalidParameter; // a union holds one choice: which one is not ours to pick
    }
    for (auto member = value.begin(); member != value.end(); ++member) {
        bool found = false;
        const auto& fields = structure.definition().fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != member.name_string()) {
                continue;
            }
            found = true;
            if (const ExtensionResult code = convert_field(structure, i, {}, session, *member, node);
                code != ExtensionResult::Success) {
                return code;
            }
        }
        if (!found) {
            // A member the structure lacks, as for a sub-element naming no field.
            return ExtensionResult::MemberMissing;
        }
    }
    return ExtensionResult::Success;
}

ExtensionResult set_structure_member(std::vector<std::string>& path, UaGenericStructureValue& structure,
                                     UaSessionPtr session, const Value& value, const UaNodeId& node)
{
    if (path.empty()) {
        return fill_structure_fields(value, structure, session, node);
    }
    const std::string name = path.front();
    path.erase(path.begin());
    const auto& fields = structure.definition().fields;
    bool found = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != name) {
            continue;
        }
        found = true;
        if (const ExtensionResult code = convert_field(structure, i, path, session, value, node);
            code != ExtensionResult::Success) {
            return code;
        }
    }
    // A member that names no field writes nothing; say so instead of writing the old value back.
    return found ? ExtensionResult::Success : ExtensionResult::MemberMissing;
}

ExtensionResult structure_to_value(UaSessionPtr session, const UaNodeId& dataType, UaVariant variant,
                                   std::vector<std::string> fieldPath, Value& out,
                                   const std::shared_ptr<const AdvancedSettings>& settings,
                                   const std::atomic<bool>* cancel)
{
    return structure_to_value_at(session, dataType, variant, std::move(fieldPath), out, settings, cancel, 0);
}

} // namespace ZuvoOpcUa
