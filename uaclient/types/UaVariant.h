// UaVariant: a value of any OPC UA built-in type (1-25) as scalar, one-dimensional array or
// matrix (multi-dimensional array with its dimensions), or empty. Built-in types share C++
// representations (String and XmlElement are UaString, UInt32 and StatusCode are uint32), so the
// value is stored by built-in type number: alternative N of the storage is the scalar of type N,
// alternative 25 + N the array of type N. Scalars larger than a string (NodeIds, names, texts,
// extension objects and the recursive types) are held on the heap, so that a variant of the
// common types - numbers, strings, times, arrays - stays small.
#pragma once

#include "uaclient/types/Box.h"
#include "uaclient/types/BuiltInType.h"
#include "uaclient/types/StatusCodes.h"
#include "uaclient/types/UaByteString.h"
#include "uaclient/types/UaDateTime.h"
#include "uaclient/types/UaExtensionObject.h"
#include "uaclient/types/UaGuid.h"
#include "uaclient/types/UaNodeId.h"
#include "uaclient/types/UaString.h"
#include "uaclient/types/UaTextTypes.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

class UaVariant;
class UaDataValue;
class UaDiagnosticInfo;

namespace UaStack {

using VariantStorage =
    std::variant<std::monostate, bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                 std::uint32_t, std::int64_t, std::uint64_t, float, double, UaString, UaDateTime, UaGuid, UaByteString,
                 UaString /* XmlElement */, Box<UaNodeId>, Box<UaExpandedNodeId>, UaStatusCode, Box<UaQualifiedName>,
                 Box<UaLocalizedText>, Box<UaExtensionObject>, Box<UaDataValue>, Box<UaVariant>, Box<UaDiagnosticInfo>,
                 // arrays, index 25 + type
                 std::vector<bool>, std::vector<std::int8_t>, std::vector<std::uint8_t>, std::vector<std::int16_t>,
                 std::vector<std::uint16_t>, std::vector<std::int32_t>, std::vector<std::uint32_t>,
                 std::vector<std::int64_t>, std::vector<std::uint64_t>, std::vector<float>, std::vector<double>,
                 std::vector<UaString>, std::vector<UaDateTime>, std::vector<UaGuid>, std::vector<UaByteString>,
                 std::vector<UaString>, std::vector<UaNodeId>, std::vector<UaExpandedNodeId>, std::vector<UaStatusCode>,
                 std::vector<UaQualifiedName>, std::vector<UaLocalizedText>, std::vector<UaExtensionObject>,
                 std::vector<UaDataValue>, std::vector<UaVariant>, std::vector<UaDiagnosticInfo>>;

template <typename T>
struct Unboxed {
    using type = T;
};
template <typename T>
struct Unboxed<Box<T>> {
    using type = T;
};

// The C++ type of the storage alternative N.
template <int N>
using StoredOf = std::variant_alternative_t<N, VariantStorage>;
// The C++ type of a scalar of built-in type N (Box<T> for DataValue, Variant, DiagnosticInfo).
template <int N>
using ScalarOf = std::conditional_t<(N >= OpcUaType_DataValue), StoredOf<N>, typename Unboxed<StoredOf<N>>::type>;
// The C++ element type of an array of built-in type N.
template <int N>
using ElementOf = typename std::variant_alternative_t<25 + N, VariantStorage>::value_type;

} // namespace UaStack

class UaVariant {
public:
    UaVariant();
    UaVariant(const UaVariant&);
    UaVariant(UaVariant&&) noexcept;
    UaVariant& operator=(const UaVariant&);
    UaVariant& operator=(UaVariant&&) noexcept;
    ~UaVariant();

    // --- Generic access by built-in type number -------------------------------------------
    template <int N>
    void set_scalar(UaStack::ScalarOf<N> value)
    {
        storage_.template emplace<N>(std::move(value));
        arrayDimensions_.reset();
        nullArray_ = false;
    }
    // A one-dimensional array, or a matrix when `dimensions` has two or more entries whose
    // product is the element count (checked by the encoder, not here).
    template <int N>
    void set_array(std::vector<UaStack::ElementOf<N>> values, std::vector<std::int32_t> dimensions = {})
    {
        storage_.template emplace<25 + N>(std::move(values));
        set_array_dimensions(std::move(dimensions));
        nullArray_ = false;
    }
    // A null array (length -1 on the wire) of type N.
    template <int N>
    void set_null_array()
    {
        storage_.template emplace<25 + N>();
        arrayDimensions_.reset();
        nullArray_ = true;
    }
    template <int N>
    [[nodiscard]] const UaStack::ScalarOf<N>* scalar_if() const
    {
        const auto* stored = std::get_if<N>(&storage_);
        if constexpr (std::is_same_v<UaStack::ScalarOf<N>, UaStack::StoredOf<N>>) {
            return stored;
        } else {
            return stored != nullptr ? &stored->get() : nullptr;
        }
    }
    template <int N>
    [[nodiscard]] const std::vector<UaStack::ElementOf<N>>* array_if() const
    {
        return storage_.index() == static_cast<std::size_t>(25 + N) ? &std::get<25 + N>(storage_) : nullptr;
    }

    // --- Shape -------------------------------------------------------------------------------
    [[nodiscard]] bool is_empty() const { return storage_.index() == 0; }
    [[nodiscard]] OpcUa_BuiltInType type() const
    {
        const std::size_t i = storage_.index();
        return static_cast<OpcUa_BuiltInType>(i > 25 ? i - 25 : i);
    }
    [[nodiscard]] bool is_scalar() const { return storage_.index() >= 1 && storage_.index() <= 25; }
    // Any array value: one-dimensional, null or matrix.
    [[nodiscard]] bool has_array_storage() const { return storage_.index() > 25; }
    // A one-dimensional array (including a null array): not a scalar, not a matrix.
    [[nodiscard]] bool is_array() const { return has_array_storage() && array_dimensions().size() <= 1; }
    [[nodiscard]] bool is_matrix() const { return has_array_storage() && array_dimensions().size() > 1; }
    [[nodiscard]] bool is_null_array() const { return has_array_storage() && nullArray_; }
    // Element count of an array value; -1 for a null array and for a non-array value.
    [[nodiscard]] std::int32_t array_size() const;
    // Dimensions as received or set; empty for scalars and plain one-dimensional arrays.
    [[nodiscard]] const std::vector<std::int32_t>& array_dimensions() const
    {
        return arrayDimensions_ ? *arrayDimensions_ : kNoDimensions;
    }
    // ns=0;i=<type> for built-in types; for ExtensionObjects the DataType of a decoded body (of the
    // first element for arrays), else the null NodeId. Empty variant: null NodeId.
    [[nodiscard]] UaNodeId data_type() const;
    // Element i of an array value as a scalar variant; empty variant when out of range.
    [[nodiscard]] UaVariant element(std::size_t i) const;

    // --- Typed convenience setters and getters ---------------------------------------------------
    void set_boolean(bool v) { set_scalar<OpcUaType_Boolean>(v); }
    void set_sbyte(std::int8_t v) { set_scalar<OpcUaType_SByte>(v); }
    void set_byte(std::uint8_t v) { set_scalar<OpcUaType_Byte>(v); }
    void set_int16(std::int16_t v) { set_scalar<OpcUaType_Int16>(v); }
    void set_uint16(std::uint16_t v) { set_scalar<OpcUaType_UInt16>(v); }
    void set_int32(std::int32_t v) { set_scalar<OpcUaType_Int32>(v); }
    void set_uint32(std::uint32_t v) { set_scalar<OpcUaType_UInt32>(v); }
    void set_int64(std::int64_t v) { set_scalar<OpcUaType_Int64>(v); }
    void set_uint64(std::uint64_t v) { set_scalar<OpcUaType_UInt64>(v); }
    void set_float(float v) { set_scalar<OpcUaType_Float>(v); }
    void set_double(double v) { set_scalar<OpcUaType_Double>(v); }
    void set_string(UaString v) { set_scalar<OpcUaType_String>(std::move(v)); }
    void set_date_time(UaDateTime v) { set_scalar<OpcUaType_DateTime>(v); }
    void set_guid(UaGuid v) { set_scalar<OpcUaType_Guid>(v); }
    void set_byte_string(UaByteString v) { set_scalar<OpcUaType_ByteString>(std::move(v)); }
    void set_xml_element(UaString v) { set_scalar<OpcUaType_XmlElement>(std::move(v)); }
    void set_node_id(UaNodeId v) { set_scalar<OpcUaType_NodeId>(std::move(v)); }
    void set_expanded_node_id(UaExpandedNodeId v) { set_scalar<OpcUaType_ExpandedNodeId>(std::move(v)); }
    void set_status_code(UaStatusCode v) { set_scalar<OpcUaType_StatusCode>(v); }
    void set_qualified_name(UaQualifiedName v) { set_scalar<OpcUaType_QualifiedName>(std::move(v)); }
    void set_localized_text(UaLocalizedText v) { set_scalar<OpcUaType_LocalizedText>(std::move(v)); }
    void set_extension_object(UaExtensionObject v) { set_scalar<OpcUaType_ExtensionObject>(std::move(v)); }
    void set_data_value(const UaDataValue& v);
    void set_diagnostic_info(const UaDiagnosticInfo& v);
    void clear();

    // Whole-number value of any integer, Boolean or StatusCode scalar; false for anything else.
    [[nodiscard]] bool to_int64(std::int64_t& out) const;
    // Numeric value of any integer, Float or Double scalar; false for anything else.
    [[nodiscard]] bool to_double(double& out) const;
    // String or XmlElement scalar; false for anything else.
    [[nodiscard]] bool to_string(UaString& out) const;

    friend bool operator==(const UaVariant& a, const UaVariant& b);

    // For the codec: direct access to the storage (scalars of the larger types are boxed there).
    [[nodiscard]] const UaStack::VariantStorage& storage() const { return storage_; }
    UaStack::VariantStorage& storage() { return storage_; }
    void set_array_dimensions(std::vector<std::int32_t> dimensions);
    void set_null_array_flag(bool isNull) { nullArray_ = isNull; }

private:
    static inline const std::vector<std::int32_t> kNoDimensions{};

    UaStack::VariantStorage storage_;
    // Null unless dimensions were received or set (matrices are rare).
    std::unique_ptr<std::vector<std::int32_t>> arrayDimensions_;
    bool nullArray_ = false;
};

using UaVariantArray = std::vector<UaVariant>;
