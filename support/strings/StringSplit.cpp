// Splitting and joining texts.
#include "support/strings/StringSplit.h"

#include <algorithm>

namespace ZuvoSrv {

void split_append(std::vector<std::string>& pieces, std::string_view text, std::string_view separator,
                  std::size_t offset)
{
    if (text.empty() || separator.empty()) {
        return;
    }
    std::size_t pos = offset;
    // An offset past the end skips the loop and leaves pos greater than the size, so neither
    // branch below adds a piece.
    if (pos <= text.size()) {
        for (auto found = text.find(separator, pos); found != std::string_view::npos;
             found = text.find(separator, pos)) {
            // Two separators next to each other give an empty piece here, because found equals
            // pos.
            pieces.emplace_back(text.substr(pos, found - pos));
            pos = found + separator.size();
        }
    }
    // pos equals the size when the text ends with a separator or the offset equals the length. For
    // example, "a,b," split at "," gives a, b and "".
    if (pos == text.size()) {
        pieces.emplace_back();
    } else if (pos < text.size()) {
        pieces.emplace_back(text.substr(pos));
    }
}

std::vector<std::string> split(std::string_view text, std::string_view separator, std::size_t offset)
{
    std::vector<std::string> pieces;
    split_append(pieces, text, separator, offset);
    return pieces;
}

std::vector<std::string> split_path(const char* path)
{
    std::vector<std::string> pieces;
    if (path == nullptr || path[0] == '\0') {
        return pieces;
    }
    const std::string_view text{path};
    std::size_t start = 0;
    char previous = '\0';
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A piece is closed at the second of two neighbouring colons. Trace for "a:::b": at i=2
        // the end is max(0,1)=1, giving "a" and start=3; at i=3 the end is max(3,2)=3, giving ""
        // and start=4; the tail then gives "b".
        if (text[i] == ':' && previous == ':') {
            // The piece ends before the previous ':'; it is empty when that ':' opened it.
            const std::size_t end = std::max(start, i - 1);
            pieces.emplace_back(text.substr(start, end - start));
            start = i + 1;
        }
        previous = text[i];
    }
    // The tail after the last "::" is always added, so "a::" gives "a" and "" and a path with no
    // "::" gives itself.
    pieces.emplace_back(text.substr(std::min(start, text.size())));
    return pieces;
}

std::vector<std::string> split_path_indices(const char* path)
{
    std::vector<std::string> result;
    for (std::string& piece : split_path(path)) {
        // ']' is dropped first, so "b[3][4]" becomes "b[3[4" and splits at '[' into b, 3 and 4. An
        // empty path piece adds nothing here, because split_append ignores empty text.
        std::erase(piece, ']');
        split_append(result, piece, "[", 0);
    }
    return result;
}

std::string join(const std::vector<std::string>& items, std::string_view separator)
{
    return join_range(items.begin(), items.end(), separator);
}

} // namespace ZuvoSrv
