// Byte-wise text tests and comparisons.
#include "support/strings/StringCompare.h"

#include <cstring>

namespace ZuvoSrv {

namespace {

// A null pointer becomes the empty view, so the functions here that take a const char* through
// this helper treat null like the empty text.
std::string_view view_of(const char* text) { return text == nullptr ? std::string_view{} : std::string_view{text}; }

// Only A-Z are folded, so bytes above 127 and all other characters compare exactly.
char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals_views(std::string_view a, std::string_view b)
{
    // Different lengths can never match, since ASCII folding keeps one byte per character.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_ascii(a[i]) != fold_ascii(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

bool equals(const char* a, const char* b) { return view_of(a) == view_of(b); }

bool iequals(std::string_view text, const char* other)
{
    // The C runtime compares up to the first NUL of either text.
    const auto nul = text.find('\0');
    // find returns npos when there is no NUL, and substr then keeps the whole text.
    return iequals_views(text.substr(0, nul), view_of(other));
}

bool iequals_text(const char* a, const char* b) { return iequals_views(view_of(a), view_of(b)); }

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

bool starts_with_char(std::string_view text, char c) { return !text.empty() && text.front() == c; }

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

bool ends_with_char(std::string_view text, char c) { return !text.empty() && text.back() == c; }

bool istarts_with(std::string_view text, std::string_view prefix)
{
    return prefix.size() <= text.size() && iequals_views(text.substr(0, prefix.size()), prefix);
}

bool is_empty_text(const char* text) { return text == nullptr || text[0] == '\0'; }

bool is_digits(std::string_view text)
{
    // A NUL as the first byte counts as empty, so "\0" alone fails, while "12" followed by a NUL
    // and other bytes passes.
    if (text.empty() || text[0] == '\0') {
        return false;
    }
    for (char c : text) {
        if (c == '\0') {
            break;
        }
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool contains_char(std::string_view text, char c, std::size_t offset)
{
    return offset < text.size() && text.find(c, offset) != std::string_view::npos;
}

bool contains_text(std::string_view text, const char* part, std::size_t offset)
{
    // Unlike contains_char there is no offset test: find with an empty part returns the offset
    // itself whenever it is at most the size.
    return text.find(view_of(part), offset) != std::string_view::npos;
}

bool contains(std::string_view text, std::string_view part, std::size_t offset)
{
    return text.find(part, offset) != std::string_view::npos;
}

bool cstr_contains_char(const char* text, char c)
{
    return c != '\0' && view_of(text).find(c) != std::string_view::npos;
}

std::size_t count_char(std::string_view text, char c)
{
    std::size_t count = 0;
    for (char b : text) {
        count += b == c ? 1 : 0;
    }
    return count;
}

std::size_t count_text(std::string_view text, std::string_view part)
{
    if (part.empty()) {
        return 0;
    }
    std::size_t count = 0;
    // Each search resumes after the previous match, so "aaaa" with "aa" counts 2, not 3.
    for (auto pos = text.find(part); pos != std::string_view::npos; pos = text.find(part, pos + part.size())) {
        ++count;
    }
    return count;
}

Mismatch first_mismatch(const void* a, const void* b, std::size_t n)
{
    const auto* left = static_cast<const unsigned char*>(a);
    const auto* right = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < n; ++i) {
        if (left[i] != right[i]) {
            return {i, static_cast<int>(left[i]) - static_cast<int>(right[i])};
        }
    }
    // Equal runs and n = 0 both give {0, 0}. A real mismatch at position 0 is told apart by its
    // nonzero difference.
    return {0, 0};
}

} // namespace ZuvoSrv
