// SymbolAttributes: the name/value attributes of a symbol or datatype in the order received,
// with the steering names condensed into flags and the positions of the border and encoding
// attributes. A value record: built while an entry is parsed, then copied into shared records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvoSrv {
class Value;
}

namespace ZuvoOxa {

namespace SymbolAttributeFlag {
constexpr std::uint16_t Show = 0x1;
constexpr std::uint16_t ShowRecursively = 0x2;
constexpr std::uint16_t Hide = 0x4;
constexpr std::uint16_t ReadOnly = 0x8;
constexpr std::uint16_t Blob = 0x10;
constexpr std::uint16_t LowerBorder = 0x40;
constexpr std::uint16_t UpperBorder = 0x80;
constexpr std::uint16_t SwapWord = 0x100;
constexpr std::uint16_t SwapDWord = 0x200;
constexpr std::uint16_t Encoding = 0x400;
constexpr std::uint16_t EncodingUtf8 = 0x800;
} // namespace SymbolAttributeFlag

// The flag an attribute name sets (exact, case-sensitive); 0 for any other name.
std::uint16_t symbol_attribute_flag(const std::string& name);

struct SymbolAttribute {
    std::string name;
    std::string value;
};

class SymbolAttributes {
public:
    static constexpr std::uint16_t kNoIndex = 0xFFFF;

    void add(const std::string& name, const std::string& value);
    bool has_flag(std::uint16_t mask) const { return (flags & mask) == mask; }
    bool contains(const std::string& name) const;
    bool empty() const { return items.empty(); }
    std::size_t size() const { return items.size(); }
    void reserve(std::size_t n) { items.reserve(n); }
    std::optional<std::reference_wrapper<const std::string>> lower_border() const { return value_at(lowerBorderIndex); }
    std::optional<std::reference_wrapper<const std::string>> upper_border() const { return value_at(upperBorderIndex); }
    // Takes the other's items whose names are not present yet; ORs its flags.
    void merge(const SymbolAttributes& other);
    // Appends all of the other's items; its border and encoding positions win.
    void append(const SymbolAttributes& other);
    // A host map of name -> string value, leaving out the names isListed accepts.
    ZuvoSrv::Value to_value(const std::function<bool(const std::string&)>& isListed) const;

    std::vector<SymbolAttribute> items;
    std::uint16_t flags = 0;
    std::uint16_t lowerBorderIndex = kNoIndex;
    std::uint16_t upperBorderIndex = kNoIndex;
    std::uint16_t encodingIndex = kNoIndex;
    std::string text;

private:
    std::optional<std::reference_wrapper<const std::string>> value_at(std::uint16_t index) const;
};

SymbolAttributes merge_symbol_attributes(const SymbolAttributes& other, SymbolAttributes base);
SymbolAttributes concat_symbol_attributes(const SymbolAttributes& second, SymbolAttributes first);

} // namespace ZuvoOxa
