// Wildcard matching and quote-aware white-space removal.
#include "support/strings/TextPatterns.h"

#include <cctype>

namespace ZuvoSrv {

bool wildcard_match(std::string_view pattern, std::string_view text)
{
    // Greedy scan with one backtrack point (the last '*'): linear in practice, never recursive.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starPattern = std::string_view::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        // A '*' first matches nothing. Its pattern position and text position are saved as the one
        // backtrack point, and a later '*' replaces them.
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starText = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty rest of the text; any other leftover
    // pattern byte means no match.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

void strip_unquoted_whitespace(std::string& text)
{
    std::string result;
    result.reserve(text.size());
    bool inQuotes = false;
    std::size_t backslashes = 0;
    for (char c : text) {
        // The quote is tested before the backslash count is updated. The count therefore holds
        // only the backslashes directly in front of this quote.
        if (c == '"' && backslashes % 2 == 0) {
            inQuotes = !inQuotes;
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
        // Quote characters are kept, since they are not white space. Only white space outside a
        // quoted run is dropped.
        if (inQuotes || !std::isspace(static_cast<unsigned char>(c))) {
            result.push_back(c);
        }
    }
    text = std::move(result);
}

} // namespace ZuvoSrv
