// UaVariant: special members (out of line, where the recursive types are complete), shape
// queries and conversions.
#include "uaclient/types/UaVariant.h"

#include "uaclient/types/UaDataValue.h"
#include "uaclient/types/UaDiagnosticInfo.h"

#include <utility>

UaVariant::UaVariant() = default;
UaVariant::UaVariant(const UaVariant&) = default;
UaVariant::UaVariant(UaVariant&&) noexcept = default;
UaVariant& UaVariant::operator=(const UaVariant&) = default;
UaVariant& UaVariant::operator=(UaVariant&&) noexcept = default;
UaVariant::~UaVariant() = default;

bool operator==(const UaVariant& a, const UaVariant& b)
{
    return a.storage_ == b.storage_ && a.arrayDimensions_ == b.arrayDimensions_ && a.nullArray_ == b.nullArray_;
}

void UaVariant::set_data_value(const UaDataValue& v) { set_scalar<OpcUaType_DataValue>(UaStack::Box<UaDataValue>(v)); }

void UaVariant::set_diagnostic_info(const UaDiagnosticInfo& v)
{
    set_scalar<OpcUaType_DiagnosticInfo>(UaStack::Box<UaDiagnosticInfo>(v));
}

void UaVariant::clear()
{
    storage_.emplace<0>();
    arrayDimensions_.clear();
    nullArray_ = false;
}

std::int32_t UaVariant::array_size() const
{
    if (!has_array_storage() || nullArray_) {
        return -1;
    }
    return std::visit(
        [](const auto& value) -> std::int32_t {
            using T = std::decay_t<decltype(value)>;
            if constexpr (requires { value.size(); typename T::value_type; } && !std::is_same_v<T, UaString> &&
                          !std::is_same_v<T, UaByteString>) {
                return static_cast<std::int32_t>(value.size());
            } else {
                return -1;
            }
        },
        storage_);
}

namespace {

template <std::size_t... I>
UaVariant element_at(const UaVariant& array, std::size_t index, std::index_sequence<I...>)
{
    UaVariant out;
    // I runs over the built-in types 1..25 (I + 1).
    (void)((array.storage().index() == 26 + I
                ? ([&] {
                       const auto& values = std::get<26 + I>(array.storage());
                       if (index < values.size()) {
                           out.set_scalar<I + 1>(values[index]);
                       }
                   }(),
                   true)
                : false) ||
           ...);
    return out;
}

} // namespace

UaVariant UaVariant::element(std::size_t i) const
{
    if (!has_array_storage()) {
        return {};
    }
    return element_at(*this, i, std::make_index_sequence<25>{});
}

UaNodeId UaVariant::data_type() const
{
    if (is_empty()) {
        return {};
    }
    if (type() == OpcUaType_ExtensionObject) {
        if (const auto* object = scalar_if<OpcUaType_ExtensionObject>()) {
            return object->data_type_id();
        }
        const auto* objects = array_if<OpcUaType_ExtensionObject>();
        return objects->empty() ? UaNodeId() : objects->front().data_type_id();
    }
    return UaNodeId(static_cast<std::uint32_t>(type()));
}

bool UaVariant::to_int64(std::int64_t& out) const
{
    switch (storage_.index()) {
    case OpcUaType_Boolean: out = std::get<OpcUaType_Boolean>(storage_) ? 1 : 0; return true;
    case OpcUaType_SByte: out = std::get<OpcUaType_SByte>(storage_); return true;
    case OpcUaType_Byte: out = std::get<OpcUaType_Byte>(storage_); return true;
    case OpcUaType_Int16: out = std::get<OpcUaType_Int16>(storage_); return true;
    case OpcUaType_UInt16: out = std::get<OpcUaType_UInt16>(storage_); return true;
    case OpcUaType_Int32: out = std::get<OpcUaType_Int32>(storage_); return true;
    case OpcUaType_UInt32: out = std::get<OpcUaType_UInt32>(storage_); return true;
    case OpcUaType_Int64: out = std::get<OpcUaType_Int64>(storage_); return true;
    case OpcUaType_UInt64: out = static_cast<std::int64_t>(std::get<OpcUaType_UInt64>(storage_)); return true;
    case OpcUaType_StatusCode: out = std::get<OpcUaType_StatusCode>(storage_); return true;
    default: return false;
    }
}

bool UaVariant::to_double(double& out) const
{
    switch (storage_.index()) {
    case OpcUaType_Float: out = std::get<OpcUaType_Float>(storage_); return true;
    case OpcUaType_Double: out = std::get<OpcUaType_Double>(storage_); return true;
    case OpcUaType_UInt64: out = static_cast<double>(std::get<OpcUaType_UInt64>(storage_)); return true;
    case OpcUaType_Boolean:
    case OpcUaType_StatusCode: return false;
    default: {
        std::int64_t whole = 0;
        if (!to_int64(whole)) {
            return false;
        }
        out = static_cast<double>(whole);
        return true;
    }
    }
}

bool UaVariant::to_string(UaString& out) const
{
    if (const auto* s = scalar_if<OpcUaType_String>()) {
        out = *s;
        return true;
    }
    if (const auto* s = scalar_if<OpcUaType_XmlElement>()) {
        out = *s;
        return true;
    }
    return false;
}
