// In-place text edits and edited copies: prefixes and suffixes, replacing and erasing,
// trimming of white space (" \t\n\r\f\v") and byte-wise case conversion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ZuvoSrv {

void remove_prefix(std::string& text, std::string_view prefix);
std::string without_prefix(std::string_view text, std::string_view prefix);
void remove_suffix(std::string& text, std::string_view suffix);
std::string without_suffix(std::string_view text, std::string_view suffix);

// False for an empty text or when `from` does not occur; an empty `from` matches at 0.
bool replace_first(std::string& text, std::string_view from, std::string_view to);
// Every occurrence; the search resumes after each inserted text. Nothing for an empty text
// or an empty `from`.
void replace_all(std::string& text, std::string_view from, std::string_view to);
void replace_char(std::string& text, char from, char to);
bool replace_first_char(std::string& text, char from, char to);
// Removes occurrences one by one, each search resuming where the last removal took place.
void erase_all(std::string& text, std::string_view part);
void erase_char(std::string& text, char c);

std::string to_upper(std::string text);
std::string to_lower(std::string text);

void trim_left(std::string& text);
std::size_t trim_right(std::string& text);
std::size_t trim(std::string& text);
std::string trimmed(std::string text);

std::string bool_to_string(bool value);

} // namespace ZuvoSrv
