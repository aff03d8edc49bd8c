// Regular-expression searches of the schema engine ("pattern", "patternProperties", formats):
// ECMAScript grammar, searched rather than fully matched; compiled expressions are kept per
// thread, by pattern text.
#pragma once

#include <cstddef>
#include <string>

namespace ZuvoSrv {

// Longest subject text searched; a longer text counts as a failure of the expression library.
inline constexpr std::size_t maxRegexSubjectLength = 65536;

// True when the expression matches somewhere in the subject (anchors honoured). A pattern the
// library rejects, a search it gives up on (complexity or stack limits) and a subject longer
// than maxRegexSubjectLength throw general_exception (path, 1555 "REGEX").
bool regex_search_text(const std::string& pattern, const std::string& subject, const std::string& path);

// True when the text compiles as an ECMAScript expression (texts longer than
// maxRegexSubjectLength are refused).
bool regex_compiles(const std::string& pattern);

} // namespace ZuvoSrv
