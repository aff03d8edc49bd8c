// Text helpers on datatype names: decorations (" ReadOnly", " ShowRecursively"), pointer and
// reference prefixes, property accessors, bit types and array ranges as reference-safe names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ZuvoOxa {

namespace TypeDecoration {
constexpr std::uint32_t ReadOnly = 0x1;
constexpr std::uint32_t ShowRecursively = 0x2;
} // namespace TypeDecoration

std::string decorate_type_name(std::string name, std::uint32_t decoration);
void strip_type_name_decoration(std::string& name);
std::string undecorated_type_name(std::string name);

bool is_pointer_type_name(const std::string& name);
// 2 reference, 4 pointer, else 1 (the entry-flag bits).
std::uint32_t pointer_kind_of_type_name(const std::string& name);

struct PointerPrefixes {
    std::string markers; // "`" per "REFERENCE TO ", "^" per "POINTER TO ", in order
    bool matched = false;
    std::string rest;
};
PointerPrefixes strip_pointer_prefixes(const std::string& typeText, const std::string& name);
std::string pointer_markers_of_type(const std::string& typeText, const std::string& name);

// 3 for "__get...", 5 for "__set...", else 0.
std::uint32_t property_accessor_kind(const std::string& name);
bool is_plain_bit_type_name(const std::string& name);
std::string array_range_text_to_path_text(const std::string& typeText);

// Largest string length a type name may give (STRING(n), WSTRING(n)); larger ones are refused.
constexpr std::uint32_t kMaxStringTypeLength = 1u << 20;
// Strict reading of a bounded positive number: digits only, 1 .. limit.
std::optional<std::uint32_t> parse_bounded_positive(const std::string& text, std::uint32_t limit);
// The character count of STRING(n) / WSTRING(n): 80 without "(", n when the text between the
// parentheses is a bounded positive number; none otherwise ("STRING(abc)", "STRING(-5)").
std::optional<std::uint32_t> string_type_length(const std::string& name);

} // namespace ZuvoOxa
