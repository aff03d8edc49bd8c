// Server values of the built-in types to host values.
#include "mapping/values/BuiltinValueConversion.h"

#include "host/api/ErrorValue.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/values/GuidForms.h"
#include "text/strings/Base64.h"
#include "uaclient/types/UaDataValue.h"
#include "uaclient/types/UaDiagnosticInfo.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace ZuvoOpcUa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// Stands for every DataType that is not a built-in type (decoded structures, other namespaces).
constexpr int kStructureType = 26;

Value text_value(const UaString& text) { return Value(text.to_utf8()); }

Value node_id_value(const UaNodeId& id)
{
    Value out(ValueType::Struct);
    out.insert("IdentifierType", Value(static_cast<int>(id.identifier_type())));
    out.insert("NamespaceIndex", Value(static_cast<int>(id.namespace_index())));
    switch (id.identifier_type()) {
    case UaNodeIdType::Numeric: {
        // An unsigned 32-bit number: an int while it fits one, above that an int64.
        const std::uint32_t numeric = id.numeric();
        out.insert("Identifier", numeric <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                                     ? Value(static_cast<int>(numeric))
                                     : Value(static_cast<std::int64_t>(numeric)));
        break;
    }
    case UaNodeIdType::String: out.insert("Identifier", text_value(id.string_id())); break;
    case UaNodeIdType::Guid: out.insert("Identifier", Value(guid_to_braced_text(id.guid()))); break;
    case UaNodeIdType::Opaque: out.insert("Identifier", Value(ZuvoSrv::base64_encode(id.opaque().to_vector()))); break;
    }
    return out;
}

// One element of built-in type N as host value (a null ByteString as the null value).
template <int N>
Value element_value(const UaStack::ElementOf<N>& element)
{
    if constexpr (N == OpcUaType_Boolean) {
        return Value(static_cast<bool>(element));
    } else if constexpr (N >= OpcUaType_SByte && N <= OpcUaType_Int32) {
        return Value(static_cast<int>(element));
    } else if constexpr (N == OpcUaType_UInt32) {
        return Value(static_cast<double>(element));
    } else if constexpr (N == OpcUaType_Int64) {
        return Value(static_cast<std::int64_t>(element));
    } else if constexpr (N == OpcUaType_UInt64) {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<unsigned char>(element >> (8 * i));
        }
        return Value(ZuvoSrv::Binary(bytes, sizeof bytes));
    } else if constexpr (N == OpcUaType_Float || N == OpcUaType_Double) {
        return Value(static_cast<double>(element));
    } else if constexpr (N == OpcUaType_String) {
        return text_value(element);
    } else if constexpr (N == OpcUaType_DateTime) {
        // Values at or before zero all mean the earliest time OPC UA knows, 1601-01-01, which
        // servers use for "no time". The host's times do not reach back that far: it reads as
        // null rather than as the host's earliest time. Other times beyond what the host holds
        // (before 1677-09-21, after 2262-04-11) saturate to the nearest time it holds.
        const std::int64_t ticks = element.ticks();
        return ticks > 0 ? Value(ZuvoSrv::Timestamp::from_file_time(static_cast<std::uint64_t>(ticks))) : Value();
    } else if constexpr (N == OpcUaType_Guid) {
        return Value(guid_to_braced_text(element));
    } else if constexpr (N == OpcUaType_ByteString) {
        return element.is_null() ? Value() : Value(ZuvoSrv::Binary(element.data(), element.length()));
    } else if constexpr (N == OpcUaType_NodeId) {
        return node_id_value(element);
    } else if constexpr (N == OpcUaType_ExpandedNodeId) {
        Value v(ValueType::Struct);
        v.insert("NodeId", node_id_value(element.node_id()));
        v.insert("NamespaceUri", text_value(element.namespace_uri()));
        v.insert("ServerIndex", Value(static_cast<int>(element.server_index())));
        return v;
    } else if constexpr (N == OpcUaType_StatusCode) {
        return Value(static_cast<int>(element));
    } else if constexpr (N == OpcUaType_QualifiedName) {
        Value v(ValueType::Struct);
        v.insert("Name", text_value(element.name()));
        v.insert("NamespaceIndex", Value(static_cast<int>(element.namespace_index())));
        return v;
    } else if constexpr (N == OpcUaType_LocalizedText) {
        Value v(ValueType::Struct);
        v.insert("Text", text_value(element.text()));
        v.insert("Locale", text_value(element.locale()));
        return v;
    } else {
        static_assert(N == 0, "no reading for this built-in type");
    }
}

// The result of a type whose elements are not converted; Success for the converted types.
ExtensionResult unconverted_variant_code(int type)
{
    switch (type) {
    case OpcUaType_XmlElement:
    case OpcUaType_DataValue:
    case OpcUaType_DiagnosticInfo: return ExtensionResult::NotImplemented;
    case OpcUaType_ExtensionObject: return ExtensionResult::StructureType;
    case OpcUaType_Variant:
    case kStructureType: return ExtensionResult::Structure;
    default: return ExtensionResult::Success;
    }
}

template <int N>
ExtensionResult read_typed(const UaVariant& variant, Value& out)
{
    if (const auto* scalar = variant.scalar_if<N>()) {
        // A null ByteString leaves the output as it was.
        if constexpr (N == OpcUaType_ByteString) {
            if (scalar->is_null()) {
                return ExtensionResult::Success;
            }
        }
        out = element_value<N>(*scalar);
        return ExtensionResult::Success;
    }
    const auto& elements = *variant.array_if<N>();
    Value vector(ValueType::Vector);
    vector.reserve(elements.size());
    for (const auto& element : elements) {
        vector.append(element_value<N>(element));
    }
    out = std::move(vector);
    return ExtensionResult::Success;
}

// The variant's type for reading: its DataType's built-in type, kStructureType for any other
// DataType, 0 for an empty variant or an undecoded structure.
int reading_type(const UaVariant& variant)
{
    if (variant.is_empty()) {
        return 0;
    }
    if (variant.type() != OpcUaType_ExtensionObject) {
        // Its DataType is the built-in type itself (ns=0;i=type), taken without building it.
        const int type = variant.type();
        return type <= 0 ? 0 : (type > OpcUaType_Last ? kStructureType : type);
    }
    const UaNodeId dataType = variant.data_type();
    if (dataType.is_null()) {
        return 0;
    }
    const int type = builtin_type_id(dataType);
    // A decoded structure is read through its definition whatever DataType it reports.
    if (type < 0 || (variant.type() == OpcUaType_ExtensionObject && type != OpcUaType_ExtensionObject)) {
        return kStructureType;
    }
    return type;
}

} // namespace

int builtin_type_id(const UaNodeId& dataType)
{
    if (dataType.namespace_index() != 0 || dataType.identifier_type() != UaNodeIdType::Numeric ||
        dataType.numeric() > static_cast<std::uint32_t>(OpcUaType_Last)) {
        return -1;
    }
    return static_cast<int>(dataType.numeric());
}

namespace {

// A flat array in row-major order as nested vectors, one level per dimension.
Value nested_rows(std::vector<Value>& flat, const std::vector<std::int32_t>& dimensions, std::size_t level,
                  std::size_t& next)
{
    Value rows(ValueType::Vector);
    const auto count = static_cast<std::size_t>(dimensions[level]);
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (level + 1 == dimensions.size()) {
            rows.append(next < flat.size() ? std::move(flat[next]) : Value());
            ++next;
        } else {
            rows.append(nested_rows(flat, dimensions, level + 1, next));
        }
    }
    return rows;
}

// The elements of a Variant array (BaseDataType arrays), each by its own type. An element that
// does not convert fails the whole value: structures inside a Variant have no node to be read
// through.
ExtensionResult read_variant_elements(const UaSessionPtr& session, const std::vector<UaVariant>& elements, Value& out)
{
    Value vector(ValueType::Vector);
    vector.reserve(elements.size());
    for (const UaVariant& element : elements) {
        Value converted;
        if (!element.is_empty()) {
            const ExtensionResult code = variant_to_value(session, converted, element);
            if (code != ExtensionResult::Success) {
                return code == ExtensionResult::Structure || code == ExtensionResult::StructureType
                           ? ExtensionResult::NotImplemented
                           : code;
            }
        }
        vector.append(std::move(converted));
    }
    out = std::move(vector);
    return ExtensionResult::Success;
}

ExtensionResult convert_by_type(const UaSessionPtr& session, Value& out, const UaVariant& variant, int type);

} // namespace

ExtensionResult variant_to_value(const UaSessionPtr& session, Value& out, const UaVariant& variant)
{
    const int type = reading_type(variant);
    if (type == 0) {
        return ExtensionResult::Structure;
    }
    if (!variant.is_matrix()) {
        return convert_by_type(session, out, variant, type);
    }
    // A matrix: its elements as one array, then rows of rows. Elements that are not converted
    // stay null in their places, as in a one-dimensional array.
    Value flat;
    const ExtensionResult code = convert_by_type(session, flat, variant, type);
    if (code != ExtensionResult::Success && !flat.is(ValueType::Vector)) {
        return code;
    }
    out = matrix_rows(flat, variant.array_dimensions());
    return code;
}

Value matrix_rows(const Value& flat, const std::vector<std::int32_t>& dimensions)
{
    std::vector<Value> elements;
    elements.reserve(flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) {
        elements.push_back(flat[i]);
    }
    std::size_t next = 0;
    return dimensions.empty() ? Value(ValueType::Vector) : nested_rows(elements, dimensions, 0, next);
}

bool is_null_structure(const UaVariant& variant)
{
    const UaExtensionObject* object = variant.scalar_if<OpcUaType_ExtensionObject>();
    return object != nullptr && is_null_body(*object);
}

bool is_null_body(const UaExtensionObject& object)
{
    return object.encoding() == UaExtensionObject::Encoding::None && !object.is_decoded();
}

namespace {

ExtensionResult convert_by_type(const UaSessionPtr& session, Value& out, const UaVariant& variant, int type)
{
    if (type == OpcUaType_Variant) {
        if (const auto* elements = variant.array_if<OpcUaType_Variant>()) {
            return read_variant_elements(session, *elements, out);
        }
        if (const auto* inner = variant.scalar_if<OpcUaType_Variant>()) {
            return inner->get().is_empty() ? ExtensionResult::Success : variant_to_value(session, out, inner->get());
        }
    }
    if (const ExtensionResult code = unconverted_variant_code(type); code != ExtensionResult::Success) {
        if (variant.has_array_storage()) {
            const std::int32_t size = variant.array_size();
            Value vector(ValueType::Vector);
            for (std::int32_t i = 0; i < size; ++i) {
                vector.append(Value());
            }
            out = std::move(vector);
            return size > 0 ? code : ExtensionResult::Success;
        }
        return code;
    }
    switch (type) {
    case OpcUaType_Boolean: return read_typed<OpcUaType_Boolean>(variant, out);
    case OpcUaType_SByte: return read_typed<OpcUaType_SByte>(variant, out);
    case OpcUaType_Byte: return read_typed<OpcUaType_Byte>(variant, out);
    case OpcUaType_Int16: return read_typed<OpcUaType_Int16>(variant, out);
    case OpcUaType_UInt16: return read_typed<OpcUaType_UInt16>(variant, out);
    case OpcUaType_Int32: return read_typed<OpcUaType_Int32>(variant, out);
    case OpcUaType_UInt32: return read_typed<OpcUaType_UInt32>(variant, out);
    case OpcUaType_Int64: return read_typed<OpcUaType_Int64>(variant, out);
    case OpcUaType_UInt64: return read_typed<OpcUaType_UInt64>(variant, out);
    case OpcUaType_Float: return read_typed<OpcUaType_Float>(variant, out);
    case OpcUaType_Double: return read_typed<OpcUaType_Double>(variant, out);
    case OpcUaType_String: return read_typed<OpcUaType_String>(variant, out);
    case OpcUaType_DateTime: return read_typed<OpcUaType_DateTime>(variant, out);
    case OpcUaType_Guid: return read_typed<OpcUaType_Guid>(variant, out);
    case OpcUaType_ByteString: return read_typed<OpcUaType_ByteString>(variant, out);
    case OpcUaType_NodeId: return read_typed<OpcUaType_NodeId>(variant, out);
    case OpcUaType_ExpandedNodeId: return read_typed<OpcUaType_ExpandedNodeId>(variant, out);
    case OpcUaType_StatusCode: return read_typed<OpcUaType_StatusCode>(variant, out);
    case OpcUaType_QualifiedName: return read_typed<OpcUaType_QualifiedName>(variant, out);
    case OpcUaType_LocalizedText: return read_typed<OpcUaType_LocalizedText>(variant, out);
    default: return ExtensionResult::NotImplemented;
    }
}

} // namespace

ValueType builtin_type_value_type(UaSessionPtr /*session*/, int builtInType)
{
    switch (builtInType) {
    case OpcUaType_Boolean: return ValueType::Bool;
    case OpcUaType_SByte:
    case OpcUaType_Byte:
    case OpcUaType_Int16:
    case OpcUaType_UInt16:
    case OpcUaType_Int32:
    case OpcUaType_UInt32:
    case OpcUaType_StatusCode: return ValueType::Int;
    case OpcUaType_Int64:
    case OpcUaType_UInt64:
    case OpcUaType_Float:
    case OpcUaType_Double:
    case OpcUaType_DateTime: return ValueType::Double;
    case OpcUaType_String:
    case OpcUaType_Guid:
    case OpcUaType_ByteString:
    case OpcUaType_XmlElement:
    case OpcUaType_QualifiedName:
    case OpcUaType_LocalizedText: return ValueType::String;
    case OpcUaType_NodeId:
    case OpcUaType_Variant: return ValueType::Any;
    case OpcUaType_ExpandedNodeId:
    case OpcUaType_ExtensionObject:
    case OpcUaType_DataValue:
    case OpcUaType_DiagnosticInfo: return ValueType::Struct;
    default: return ValueType::Null;
    }
}

} // namespace ZuvoOpcUa
