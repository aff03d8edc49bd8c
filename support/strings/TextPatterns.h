// Text patterns: "*" wildcard matching and removal of white space outside double quotes.
#pragma once

#include <string>
#include <string_view>

namespace ZuvoSrv {

// Whole-text match; "*" stands for any run of bytes (also none), every other byte matches
// itself. The empty pattern matches only the empty text.
bool wildcard_match(std::string_view pattern, std::string_view text);

// Removes white space (the C runtime's isspace) except inside double-quoted runs; a quote
// preceded by an odd number of backslashes neither opens nor closes a run.
void strip_unquoted_whitespace(std::string& text);

} // namespace ZuvoSrv
