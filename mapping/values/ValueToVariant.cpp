// Host values to server values of the built-in types: scalar, whole-array and one-element writes
// into the shape of the node's current value.
#include "mapping/values/BuiltinValueConversion.h"

#include "host/api/ErrorValue.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/values/ElementConverters.h"
#include "uaclient/types/UaDataValue.h"
#include "uaclient/types/UaDiagnosticInfo.h"

#include <limits>
#include <utility>
#include <vector>

namespace ZuvoOpcUa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// One host value to one element of built-in type N.
template <int N>
ExtensionResult convert_element(const Value& value, UaStack::ElementOf<N>& out)
{
    // Chooses the converter for N at compile time. Every converter leaves `out` untouched on
    // failure, so a failed element keeps its default value. Boolean and the narrow integers
    // convert into a local first and assign only on Success.
    if constexpr (N == OpcUaType_Boolean) {
        bool b = false;
        const ExtensionResult code = to_boolean(value, b);
        if (code == ExtensionResult::Success) {
            out = b;
        }
        return code;
    } else if constexpr (N >= OpcUaType_SByte && N <= OpcUaType_UInt32) {
        using T = UaStack::ElementOf<N>;
        std::int64_t n = 0;
        // The limits of T become the accepted range. For Int16, 40000 is refused with
        // InvalidParameter rather than wrapped, so the cast below never loses bits.
        const ExtensionResult code = to_whole(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), n);
        if (code == ExtensionResult::Success) {
            out = static_cast<T>(n);
        }
        return code;
    } else if constexpr (N == OpcUaType_Int64) {
        return to_int64(value, out);
    } else if constexpr (N == OpcUaType_UInt64) {
        return to_uint64(value, out);
    } else if constexpr (N == OpcUaType_Float) {
        return to_float(value, out);
    } else if constexpr (N == OpcUaType_Double) {
        return to_double(value, out);
    } else if constexpr (N == OpcUaType_String) {
        return to_ua_string(value, out);
    } else if constexpr (N == OpcUaType_DateTime) {
        return to_date_time(value, out);
    } else if constexpr (N == OpcUaType_Guid) {
        return to_guid(value, out);
    } else if constexpr (N == OpcUaType_ByteString) {
        return to_byte_string(value, out);
    } else if constexpr (N == OpcUaType_NodeId) {
        return to_node_id(value, out);
    } else if constexpr (N == OpcUaType_StatusCode) {
        return to_status_code(value, out);
    } else if constexpr (N == OpcUaType_QualifiedName) {
        return to_qualified_name(value, out);
    } else if constexpr (N == OpcUaType_LocalizedText) {
        return to_localized_text(value, out);
    } else {
        // The assert depends on N, so it fires only if some N without a branch is instantiated.
        // Only the types listed in dispatch are instantiated.
        static_assert(N == 0, "no converter for this built-in type");
    }
}

// Replaces the target with a scalar of type N only when conversion succeeds. On failure the target
// keeps its previous value.
template <int N>
ExtensionResult write_scalar(const Value& value, UaVariant& target)
{
    UaStack::ElementOf<N> element{};
    const ExtensionResult code = convert_element<N>(value, element);
    if (code == ExtensionResult::Success) {
        target.set_scalar<N>(std::move(element));
    }
    return code;
}

// Every element from the host vector, which must have the array's length; the array is replaced
// only when all of them convert.
template <int N>
ExtensionResult write_vector(const Value& value, UaVariant& target)
{
    // The write cannot resize the array. With a node array of 5 and a host vector of 4, the result
    // is InvalidParameter before any element is touched.
    const auto length = static_cast<std::size_t>(target.array_size());
    if (value.size() != length) {
        return ExtensionResult::InvalidParameter;
    }
    // Elements are collected apart from the target so that a failure at any index returns that
    // element's code and leaves the whole array unchanged.
    std::vector<UaStack::ElementOf<N>> elements;
    elements.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        UaStack::ElementOf<N> element{};
        if (const ExtensionResult code = convert_element<N>(value[i], element); code != ExtensionResult::Success) {
            return code;
        }
        elements.push_back(std::move(element));
    }
    // The current dimensions are passed back with the new elements, so a matrix written through a
    // flattened vector keeps its shape.
    std::vector<std::int32_t> dimensions = target.array_dimensions();
    target.set_array<N>(std::move(elements), std::move(dimensions));
    return ExtensionResult::Success;
}

// One element replaced in place; the array must already hold elements of type N.
template <int N>
ExtensionResult write_index(const Value& value, UaVariant& target, std::int64_t index)
{
    // An in-place write needs the array to already hold type N, and the index must lie in [0,
    // array_size). With 3 elements, index 3 is refused.
    if (target.type() != N || index < 0 || index >= target.array_size()) {
        return ExtensionResult::InvalidParameter;
    }
    UaStack::ElementOf<N> element{};
    if (const ExtensionResult code = convert_element<N>(value, element); code != ExtensionResult::Success) {
        return code;
    }
    // Only the one slot is overwritten; the other elements and the dimensions stay as they were.
    auto& elements = std::get<25 + N>(target.storage());
    elements[static_cast<std::size_t>(index)] = std::move(element);
    return ExtensionResult::Success;
}

// Scalar replaces a scalar. Vector replaces a whole array. Index replaces one element of an
// existing array.
enum class Layout { Scalar, Vector, Index };

template <int N>
ExtensionResult write_as(const Value& value, UaVariant& target, Layout layout, std::int64_t index)
{
    switch (layout) {
    case Layout::Scalar: return write_scalar<N>(value, target);
    case Layout::Vector: return write_vector<N>(value, target);
    case Layout::Index: return write_index<N>(value, target, index);
    }
    // Reached only for a Layout value outside the three enumerators.
    return ExtensionResult::InvalidParameter;
}

// The result of a built-in type without converter; Success for the converted types.
ExtensionResult unconverted_code(int builtInType)
{
    // Success here means only that dispatch may try the type. A number below Boolean or above
    // OpcUaType_Last gives NotImplemented. DiagnosticInfo lies in range and passes, so dispatch
    // handles it.
    switch (builtInType) {
    case OpcUaType_ExpandedNodeId:
    case OpcUaType_ExtensionObject:
    case OpcUaType_DataValue: return ExtensionResult::Structure;
    case OpcUaType_XmlElement:
    case OpcUaType_Variant: return ExtensionResult::NotImplemented;
    default:
        return builtInType >= OpcUaType_Boolean && builtInType <= OpcUaType_Last ? ExtensionResult::Success
                                                                                 : ExtensionResult::NotImplemented;
    }
}

ExtensionResult dispatch(const Value& value, UaVariant& target, int builtInType, Layout layout, std::int64_t index)
{
    // Turns the runtime built-in type into the template argument. Each case instantiates the three
    // writers for that N.
    switch (builtInType) {
    case OpcUaType_Boolean: return write_as<OpcUaType_Boolean>(value, target, layout, index);
    case OpcUaType_SByte: return write_as<OpcUaType_SByte>(value, target, layout, index);
    case OpcUaType_Byte: return write_as<OpcUaType_Byte>(value, target, layout, index);
    case OpcUaType_Int16: return write_as<OpcUaType_Int16>(value, target, layout, index);
    case OpcUaType_UInt16: return write_as<OpcUaType_UInt16>(value, target, layout, index);
    case OpcUaType_Int32: return write_as<OpcUaType_Int32>(value, target, layout, index);
    case OpcUaType_UInt32: return write_as<OpcUaType_UInt32>(value, target, layout, index);
    case OpcUaType_Int64: return write_as<OpcUaType_Int64>(value, target, layout, index);
    case OpcUaType_UInt64: return write_as<OpcUaType_UInt64>(value, target, layout, index);
    case OpcUaType_Float: return write_as<OpcUaType_Float>(value, target, layout, index);
    case OpcUaType_Double: return write_as<OpcUaType_Double>(value, target, layout, index);
    case OpcUaType_String: return write_as<OpcUaType_String>(value, target, layout, index);
    case OpcUaType_DateTime: return write_as<OpcUaType_DateTime>(value, target, layout, index);
    case OpcUaType_Guid: return write_as<OpcUaType_Guid>(value, target, layout, index);
    case OpcUaType_ByteString: return write_as<OpcUaType_ByteString>(value, target, layout, index);
    case OpcUaType_NodeId: return write_as<OpcUaType_NodeId>(value, target, layout, index);
    case OpcUaType_StatusCode: return write_as<OpcUaType_StatusCode>(value, target, layout, index);
    case OpcUaType_QualifiedName: return write_as<OpcUaType_QualifiedName>(value, target, layout, index);
    // A DiagnosticInfo is written as a LocalizedText (its text and locale).
    case OpcUaType_LocalizedText:
    // The DiagnosticInfo node is written with LocalizedText elements, so the index check in
    // write_index compares against LocalizedText.
    case OpcUaType_DiagnosticInfo: return write_as<OpcUaType_LocalizedText>(value, target, layout, index);
    default: return ExtensionResult::NotImplemented;
    }
}

// The elements of nested host vectors in row-major order, when their shape is exactly the
// matrix's dimensions.
bool flatten_rows(const Value& rows, const std::vector<std::int32_t>& dimensions, std::size_t level, Value& flat)
{
    // Descends one dimension per call, checking each level's length. With dimensions [2,3],
    // [[1,2,3],[4,5,6]] appends 1 through 6, while [[1,2],[3,4,5]] fails at the first row. On
    // failure `flat` may be partly filled, and the caller discards it.
    if (!rows.is(ValueType::Vector) || rows.size() != static_cast<std::size_t>(dimensions[level])) {
        return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // At the last dimension, elements are appended as they are; write_vector's converters then
        // judge each one.
        if (level + 1 == dimensions.size()) {
            flat.append(rows[i]);
        } else if (!flatten_rows(rows[i], dimensions, level + 1, flat)) {
            return false;
        }
    }
    return true;
}

} // namespace

// The session is not used. The type check comes first, so an unconverted type returns its own code
// whatever shape the host value has.
ExtensionResult value_to_variant(UaSessionPtr /*session*/, Value value, UaVariant& target, int builtInType,
                                 std::int64_t arrayIndex)
{
    if (const ExtensionResult code = unconverted_code(builtInType); code != ExtensionResult::Success) {
        return code;
    }
    // The shape of the host value must be the node's: a vector for an array, rows of rows for
    // a matrix, a single value for one element or a scalar.
    const bool isVector = value.is(ValueType::Vector);
    // Without array storage, the layout stays Scalar and arrayIndex is ignored.
    Layout layout = Layout::Scalar;
    if (target.has_array_storage()) {
        // An index other than -1 selects a one-element write. A whole-array write needs a host
        // vector; a single value for an array without an index is refused.
        if (arrayIndex != -1) {
            layout = Layout::Index;
        } else if (isVector) {
            layout = Layout::Vector;
        } else {
            return ExtensionResult::InvalidParameter;
        }
        // A vector cannot be written into one element.
        if (layout == Layout::Index && isVector) {
            return ExtensionResult::InvalidParameter;
        }
    } else if (isVector) {
        return ExtensionResult::InvalidParameter;
    }
    // A null array gives write_vector no length to match and write_index no range.
    if (layout != Layout::Scalar && target.is_null_array()) {
        return ExtensionResult::InvalidParameter; // no elements and no length to fill
    }
    // The nested rows are flattened in row-major order. The flat vector then meets write_vector's
    // length check against the array's size, and the dimensions are kept from the target.
    if (layout == Layout::Vector && target.is_matrix()) {
        Value flat(ValueType::Vector);
        if (!flatten_rows(value, target.array_dimensions(), 0, flat)) {
            return ExtensionResult::InvalidParameter;
        }
        return dispatch(flat, target, builtInType, layout, arrayIndex);
    }
    return dispatch(value, target, builtInType, layout, arrayIndex);
}

// Always writes a scalar, whatever shape `element` held before. On success `element` is replaced
// by a scalar of the converted type.
ExtensionResult value_to_variant_by_type(UaSessionPtr /*session*/, const Value& value, UaVariant& element,
                                         int builtInType)
{
    if (const ExtensionResult code = unconverted_code(builtInType); code != ExtensionResult::Success) {
        return code;
    }
    return dispatch(value, element, builtInType, Layout::Scalar, -1);
}

} // namespace ZuvoOpcUa
