/*
 * Checks that an array datatype's elements fit into its size. The element count is the
 * overflow-checked product of the dimension counts. The bytes per element come from the element
 * datatype, or, for an unsized string element, from the array size divided by that count.
 */
#include "device/values/ArrayExtent.h"

#include "device/values/OxaValueWriter.h"

namespace ZuvoOxa {

std::optional<std::uint64_t> total_element_count(const ArrayInfo& array)
{
    // An array without dimensions has no elements, so it always fits.
    if (array.dimensions.empty()) {
        return 0;
    }
    std::uint64_t total = 1;
    for (const ArrayDimension& d : array.dimensions) {
        if (__builtin_mul_overflow(total, d.elementCount, &total)) {
            return std::nullopt;
        }
    }
    return total;
}

std::uint64_t array_element_size(const Datatype& arrayType)
{
    const auto total = total_element_count(arrayType.array);
    // An element count of zero, or one that overflows, gives 0 instead of a division.
    return total && *total != 0 ? arrayType.size / *total : 0;
}

bool is_unsized_string_type(const Datatype& datatype)
{
    return datatype.size == 0 && (datatype.id == DatatypeIdValue::String || datatype.id == DatatypeIdValue::WString);
}

std::uint64_t array_element_bytes(const Datatype& arrayType, const Datatype& elementType)
{
    if (is_unsized_string_type(elementType)) {
        return array_element_size(arrayType);
    }
    return bit_size_to_bytes(elementType.propertyFlags, elementType.size);
}

OxaError check_array_extent(const SanitizedUniqueOxaPath& path, const Datatype& arrayType, const Datatype& elementType)
{
    const auto total = total_element_count(arrayType.array);
    const std::uint64_t elementBytes = array_element_bytes(arrayType, elementType);
    std::uint64_t needed = 0;
    // With 3 elements of 4 bytes in a 16-byte array, 12 bytes fit; 5 elements need 20 bytes and
    // are refused. Elements of 0 bytes pass only up to ValueLimit::kMaxEmptyElements.
    const bool fits = total && !__builtin_mul_overflow(*total, elementBytes, &needed) && needed <= arrayType.size &&
                      (elementBytes != 0 || *total <= ValueLimit::kMaxEmptyElements);
    if (fits) {
        return {};
    }
    OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
    s << "Array type ";
    s.append_quoted(arrayType.name) << " of " << arrayType.size << " bytes cannot hold its elements of type ";
    s.append_quoted(elementType.name);
    return s.to_error();
}

} // namespace ZuvoOxa
