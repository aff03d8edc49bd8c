// Byte-wise text tests and comparisons: equality (also ASCII case-insensitive), prefixes and
// suffixes, containment and counting, and the first mismatch of two byte runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ZuvoSrv {

// Byte-wise equality of two NUL-terminated texts (a null pointer counts as the empty text).
bool equals(const char* a, const char* b);
// Equality with only the ASCII letters folded (A-Z equal a-z).
bool iequals(std::string_view text, const char* other);
bool iequals_text(const char* a, const char* b);

bool starts_with(std::string_view text, std::string_view prefix);
bool starts_with_char(std::string_view text, char c);
bool ends_with(std::string_view text, std::string_view suffix);
bool ends_with_char(std::string_view text, char c);
bool istarts_with(std::string_view text, std::string_view prefix);

// True when the first byte is NUL (or the pointer is null).
bool is_empty_text(const char* text);
// Not empty, and every byte up to the end or an embedded NUL is '0'..'9'.
bool is_digits(std::string_view text);

// Occurrence at or after offset; an offset at or past the end finds no character.
bool contains_char(std::string_view text, char c, std::size_t offset = 0);
// Substring search from offset; an empty part is found whenever offset is not past the end.
bool contains_text(std::string_view text, const char* part, std::size_t offset = 0);
bool contains(std::string_view text, std::string_view part, std::size_t offset = 0);
// The character occurs before the terminating NUL; NUL itself is never found.
bool cstr_contains_char(const char* text, char c);

std::size_t count_char(std::string_view text, char c);
// Non-overlapping occurrences; an empty part gives 0.
std::size_t count_text(std::string_view text, std::string_view part);

struct Mismatch {
    std::size_t position;
    int difference; // a[position] - b[position] on unsigned bytes
};
// First index below n where the bytes differ; {0, 0} when the first n bytes are equal.
Mismatch first_mismatch(const void* a, const void* b, std::size_t n);

} // namespace ZuvoSrv
