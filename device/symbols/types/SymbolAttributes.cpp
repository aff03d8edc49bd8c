/*
 * Turns attribute names into flag bits and keeps a SymbolAttributes record consistent with them.
 * add appends each name/value pair, ORs in the name's flag and, for the border and encoding names,
 * stores the pair's index in items, through which lower_border and upper_border later read the
 * value. merge and append combine two records and move the other record's indices to where its
 * items land.
 */
#include "device/symbols/types/SymbolAttributes.h"

#include "host/api/Value.h"

#include <algorithm>

namespace ZuvoOxa {

// A linear scan of a fixed table: both "ZuvoSymbol.Hide" and "hide" give Hide, and any name not
// listed gives 0, so add ORs nothing for it.
std::uint16_t symbol_attribute_flag(const std::string& name)
{
    static const struct {
        std::string_view name;
        std::uint16_t flag;
    } kNames[] = {
        {"ZuvoSymbol.Show", SymbolAttributeFlag::Show},
        {"ZuvoSymbol.ShowRecursively", SymbolAttributeFlag::ShowRecursively},
        {"ZuvoSymbol.Hide", SymbolAttributeFlag::Hide},
        {"hide", SymbolAttributeFlag::Hide},
        {"ZuvoSymbol.ReadOnly", SymbolAttributeFlag::ReadOnly},
        {"ZuvoSymbol.BLOB", SymbolAttributeFlag::Blob},
        {"LowerBorder", SymbolAttributeFlag::LowerBorder},
        {"UpperBorder", SymbolAttributeFlag::UpperBorder},
        {"KavSwapWord", SymbolAttributeFlag::SwapWord},
        {"KavSwapDWord", SymbolAttributeFlag::SwapDWord},
        {"KavEncoding", SymbolAttributeFlag::Encoding},
    };
    for (const auto& entry : kNames) {
        if (entry.name == name) {
            return entry.flag;
        }
    }
    return 0;
}

void SymbolAttributes::add(const std::string& name, const std::string& value)
{
    items.push_back({name, value});
    // The new pair's position. A repeated border name moves the index, so the last one wins:
    // adding LowerBorder "0" and then UpperBorder "100" to an empty record gives indices 0 and 1
    // and flags 0xC0.
    const auto index = static_cast<std::uint16_t>(items.size() - 1);
    const std::uint16_t f = symbol_attribute_flag(name);
    if (f == SymbolAttributeFlag::LowerBorder) {
        lowerBorderIndex = index;
    } else if (f == SymbolAttributeFlag::UpperBorder) {
        upperBorderIndex = index;
    } else if (f == SymbolAttributeFlag::Encoding) {
        // Only the exact value "UTF-8" adds EncodingUtf8; any other value still sets Encoding
        // through the OR below.
        if (value == "UTF-8") {
            flags |= SymbolAttributeFlag::Encoding | SymbolAttributeFlag::EncodingUtf8;
        }
        encodingIndex = index;
    }
    flags |= f;
}

bool SymbolAttributes::contains(const std::string& name) const
{
    return std::any_of(items.begin(), items.end(), [&](const SymbolAttribute& a) { return a.name == name; });
}

std::optional<std::reference_wrapper<const std::string>> SymbolAttributes::value_at(std::uint16_t index) const
{
    // kNoIndex means the attribute was never added. The returned reference points into items.
    if (index == kNoIndex || index >= items.size()) {
        return std::nullopt;
    }
    return std::cref(items[index].value);
}

void SymbolAttributes::merge(const SymbolAttributes& other)
{
    for (std::size_t i = 0; i < other.items.size(); ++i) {
        // Names already present are skipped, including ones taken earlier in this loop, so the
        // first occurrence wins. The other's border indices move only when their item was taken,
        // while its flags are ORed in even for skipped items.
        if (contains(other.items[i].name)) {
            continue;
        }
        items.push_back(other.items[i]);
        const auto index = static_cast<std::uint16_t>(items.size() - 1);
        if (i == other.lowerBorderIndex) {
            lowerBorderIndex = index;
        } else if (i == other.upperBorderIndex) {
            upperBorderIndex = index;
        }
    }
    flags |= other.flags;
}

void SymbolAttributes::append(const SymbolAttributes& other)
{
    // Every item of other moves up by the current count: with 3 items here, other's
    // lowerBorderIndex 1 becomes 4. An index that other lacks leaves this record's index as it
    // was.
    const std::size_t shift = items.size();
    items.insert(items.end(), other.items.begin(), other.items.end());
    flags |= other.flags;
    const auto shifted = [&](std::uint16_t index, std::uint16_t& target) {
        if (index != kNoIndex) {
            target = static_cast<std::uint16_t>(index + shift);
        }
    };
    shifted(other.lowerBorderIndex, lowerBorderIndex);
    shifted(other.upperBorderIndex, upperBorderIndex);
    shifted(other.encodingIndex, encodingIndex);
}

ZuvoSrv::Value SymbolAttributes::to_value(const std::function<bool(const std::string&)>& isListed) const
{
    ZuvoSrv::Value map;
    map.set_type(ZuvoSrv::ValueType::Map);
    for (const SymbolAttribute& item : items) {
        // An empty isListed leaves no name out.
        if (!isListed || !isListed(item.name)) {
            map.insert(item.name, ZuvoSrv::Value(item.value.c_str()));
        }
    }
    return map;
}

// base is taken by value, so the caller's record is unchanged.
SymbolAttributes merge_symbol_attributes(const SymbolAttributes& other, SymbolAttributes base)
{
    base.merge(other);
    return base;
}

SymbolAttributes concat_symbol_attributes(const SymbolAttributes& second, SymbolAttributes first)
{
    first.append(second);
    return first;
}

} // namespace ZuvoOxa
