// UaVariant: shape queries (array size, one element, DataType).
#include "uaclient/types/UaVariant.h"

#include "uaclient/types/UaDataValue.h"
#include "uaclient/types/UaDiagnosticInfo.h"

#include <type_traits>
#include <utility>

std::int32_t UaVariant::array_size() const
{
    // A null array holds an empty vector, so it must be caught here to report -1 instead of 0.
    if (!has_array_storage() || nullArray_) {
        return -1;
    }
    return std::visit(
        [](const auto& value) -> std::int32_t {
            using T = std::decay_t<decltype(value)>;
            // Only vectors pass this check; the else branch exists so the lambda also compiles for
            // the scalar alternatives, which the test above keeps from being visited.
            if constexpr (requires {
                              value.size();
                              typename T::value_type;
                          } &&
                          !std::is_same_v<T, UaString> && !std::is_same_v<T, UaByteString>) {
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
    (void)((array.storage().index() == 26 + I ? (
                                                    [&] {
                                                        const auto& values = std::get<26 + I>(array.storage());
                                                        // An out-of-range index leaves out empty, which is
                                                        // how the caller reports it.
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

// Scalars and the empty variant give an empty variant; a matrix is indexed by flat element
// position.
UaVariant UaVariant::element(std::size_t i) const
{
    if (!has_array_storage()) {
        return {};
    }
    return element_at(*this, i, std::make_index_sequence<25>{});
}

UaNodeId UaVariant::data_type() const
{
    // The empty variant has no DataType and gives the null NodeId.
    if (is_empty()) {
        return {};
    }
    if (type() == OpcUaType_ExtensionObject) {
        if (const auto* object = scalar_if<OpcUaType_ExtensionObject>()) {
            return object->data_type_id();
        }
        // type() is ExtensionObject and the value is not a scalar, so the storage is the
        // ExtensionObject array and objects is not null; an empty array gives the null NodeId.
        const auto* objects = array_if<OpcUaType_ExtensionObject>();
        return objects->empty() ? UaNodeId() : objects->front().data_type_id();
    }
    // Built-in types use their type number as the identifier, e.g. 11 for Double.
    return UaNodeId(static_cast<std::uint32_t>(type()));
}
