// The parts a datatype record is made of: array dimensions, members (SubItem), enumeration
// values, properties and methods with their signature texts.
#pragma once

#include "device/symbols/types/SymbolAttributes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoOxa {

struct ArrayDimension {
    std::int32_t lowerBound = 0;
    std::uint64_t elementCount = 0;

    std::int64_t upper_bound() const { return std::int64_t{lowerBound} + static_cast<std::int64_t>(elementCount) - 1; }
};

struct ArrayInfo {
    std::vector<ArrayDimension> dimensions;
    std::string baseType;
    std::uint64_t elementCount = 0; // cached by compute_element_count

    // Product of the dimensions' counts (0 without dimensions); stored as the cached count.
    std::uint64_t compute_element_count();
    std::uint64_t element_count() const { return elementCount; }
    std::int64_t upper_bound(std::size_t index) const { return dimensions.at(index).upper_bound(); }
    bool empty() const { return dimensions.empty(); }
};

inline std::size_t dimension_count(const std::vector<ArrayDimension>& dimensions) { return dimensions.size(); }

struct SubItem {
    std::string name;
    std::string typeName;
    std::int32_t offset = 0; // bytes, or bits when the member's datatype counts bits
    std::int32_t size = 0;
    std::uint32_t extra = 0;
    SymbolAttributes attributes;
};

struct EnumValue {
    std::int64_t value = 0;
    std::string name;
};

namespace ParameterFlag {
constexpr std::uint32_t Input = 0x1;
constexpr std::uint32_t Output = 0x2;
} // namespace ParameterFlag

struct MethodParameter {
    std::string name;
    std::string typeText;
    std::uint32_t flags = 0; // bit 0 input, bit 1 output, both in-out
    std::uint32_t size = 0;
    SymbolAttributes attributes;
};

struct MethodInfo {
    std::string name;
    std::string returnType; // empty for none
    std::string text;
    std::uint64_t number = 0;
    std::vector<MethodParameter> parameters;

    bool has_output_parameter() const;
    // "RET(a : INT, b : OUT REAL, c : IN-OUT X)"; "VOID" for no return type or no parameters.
    std::string signature() const;
};

struct PropertyInfo {
    std::string name;
    std::string typeText;
    std::uint32_t number1 = 0;
    std::uint32_t number2 = 0;
    std::uint32_t number3 = 0;
    SymbolAttributes attributes;
    bool hasGetter = false;
    bool hasSetter = false;

    std::string signature() const;
};

} // namespace ZuvoOxa
