/*
 * String helpers for datatype names. They add and remove the " ReadOnly" and " ShowRecursively"
 * suffixes, and peel "REFERENCE TO " and "POINTER TO " prefixes into one-character markers. They
 * also classify accessor and bit type names, rewrite array ranges with parentheses, and strictly
 * read the length in a STRING(n) name. Each function depends only on its arguments.
 */
#include "device/symbols/types/TypeNames.h"

#include "support/strings/StringEdit.h"

#include <string_view>

namespace ZuvoOxa {

namespace {

constexpr std::string_view kReadOnly = " ReadOnly";
constexpr std::string_view kShowRecursively = " ShowRecursively";
constexpr std::string_view kReference = "REFERENCE TO ";
constexpr std::string_view kPointer = "POINTER TO ";

bool remove_suffix_if(std::string& name, std::string_view suffix)
{
    if (!std::string_view(name).ends_with(suffix)) {
        return false;
    }
    name.resize(name.size() - suffix.size());
    return true;
}

} // namespace

std::string decorate_type_name(std::string name, std::uint32_t decoration)
{
    // Stripping first keeps the suffixes from doubling. "MyT ReadOnly" with decoration 2 gives
    // "MyT ShowRecursively", and with both bits it gives "MyT ReadOnly ShowRecursively".
    strip_type_name_decoration(name);
    if (decoration & TypeDecoration::ReadOnly) {
        name += kReadOnly;
    }
    if (decoration & TypeDecoration::ShowRecursively) {
        name += kShowRecursively;
    }
    return name;
}

void strip_type_name_decoration(std::string& name)
{
    // The combined suffix has to go first. From "X ReadOnly ShowRecursively" the single steps
    // alone would skip " ReadOnly", because the name does not end with it yet. They would then
    // drop " ShowRecursively" and leave "X ReadOnly".
    remove_suffix_if(name, " ReadOnly ShowRecursively");
    remove_suffix_if(name, kReadOnly);
    remove_suffix_if(name, kShowRecursively);
}

std::string undecorated_type_name(std::string name)
{
    strip_type_name_decoration(name);
    return name;
}

bool is_pointer_type_name(const std::string& name)
{
    return name.starts_with(kReference) || name.starts_with(kPointer);
}

std::uint32_t pointer_kind_of_type_name(const std::string& name)
{
    if (name.starts_with(kReference)) {
        return 2;
    }
    if (name.starts_with(kPointer)) {
        return 4;
    }
    return 1;
}

PointerPrefixes strip_pointer_prefixes(const std::string& typeText, const std::string& name)
{
    PointerPrefixes result;
    const bool sameText = typeText == name;
    const std::string_view text(typeText);
    std::size_t offset = 0;
    // When the texts differ, prefixes are peeled until the rest starts with name or no prefix is
    // left: "POINTER TO REFERENCE TO INT" against "INT" gives markers "^`" and matched. When both
    // texts are the same, only a prefix at the start is taken, and rest holds what follows it.
    // "POINTER TO INT" gives "^" and rest "INT"; without a prefix, rest is the whole text.
    for (;;) {
        char marker = 0;
        if (!(sameText && offset > 0)) {
            if (text.substr(offset).starts_with(kReference)) {
                offset += kReference.size();
                marker = '`';
            } else if (text.substr(offset).starts_with(kPointer)) {
                offset += kPointer.size();
                marker = '^';
            }
        }
        result.matched = text.substr(offset).starts_with(name);
        if (marker) {
            result.markers += marker;
        }
        if (result.matched || marker == 0) {
            break;
        }
    }
    if (sameText) {
        result.rest = typeText.substr(offset);
    }
    return result;
}

std::string pointer_markers_of_type(const std::string& typeText, const std::string& name)
{
    return strip_pointer_prefixes(typeText, name).markers;
}

std::uint32_t property_accessor_kind(const std::string& name)
{
    if (name.starts_with("__get")) {
        return 3;
    }
    if (name.starts_with("__set")) {
        return 5;
    }
    return 0;
}

bool is_plain_bit_type_name(const std::string& name)
{
    // BIT2 to BIT7 and BITARR4 are not plain; every other name, BIT1 and BIT8 included, is plain.
    if (name.size() == 4 && name.starts_with("BIT") && name[3] >= '2' && name[3] <= '7') {
        return false;
    }
    return name != "BITARR4";
}

std::string array_range_text_to_path_text(const std::string& typeText)
{
    std::string text = typeText;
    // For example "[0..<10>]" becomes "(0..10)": the angle marks go first, then brackets turn into
    // parentheses.
    ZuvoSrv::replace_all(text, "..<", "..");
    ZuvoSrv::replace_all(text, ">]", "]");
    ZuvoSrv::replace_all(text, ">,", ",");
    ZuvoSrv::replace_char(text, '[', '(');
    ZuvoSrv::replace_char(text, ']', ')');
    ZuvoSrv::replace_char(text, '/', '|');
    return text;
}

std::optional<std::uint32_t> parse_bounded_positive(const std::string& text, std::uint32_t limit)
{
    // More than ten digits is refused before summing, so value cannot overflow. Leading zeros pass
    // ("007" is 7), but signs and spaces do not.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value == 0 || value > limit) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> string_type_length(const std::string& name)
{
    const std::size_t open = name.find('(');
    if (open == std::string::npos) {
        return 80;
    }
    const std::size_t close = name.find(')', open);
    // The ")" must end the name. "STRING(10)" gives 10; "STRING(10)x" and "STRING(0)" give none.
    if (close == std::string::npos || close + 1 != name.size()) {
        return std::nullopt;
    }
    return parse_bounded_positive(name.substr(open + 1, close - open - 1), kMaxStringTypeLength);
}

} // namespace ZuvoOxa
