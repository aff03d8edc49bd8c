// Splitting texts at a separator (also the "::" split of symbol paths) and joining them.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvoSrv {

// Pieces between separators, starting at offset. An empty text or separator gives none; a
// separator at the end gives a final empty piece; an offset equal to the length gives one
// empty piece and an offset beyond it gives none.
std::vector<std::string> split(std::string_view text, std::string_view separator, std::size_t offset = 0);
void split_append(std::vector<std::string>& pieces, std::string_view text, std::string_view separator,
                  std::size_t offset = 0);

// Pieces between "::" separators. In a run of colons every further ':' closes one more, empty,
// piece, so "a:::b" gives a, "", b; a single ':' belongs to the name; the empty path gives none.
std::vector<std::string> split_path(const char* path);
// split_path, then '[' splits and ']' is dropped: "a::b[3][4]" gives a, b, 3, 4.
std::vector<std::string> split_path_indices(const char* path);

// Items with the separator between consecutive ones.
template <std::forward_iterator It>
std::string join_range(It first, It last, std::string_view separator)
{
    if (first == last) {
        return {};
    }
    std::size_t total = 0;
    std::size_t count = 0;
    for (It it = first; it != last; ++it, ++count) {
        total += std::string_view{*it}.size();
    }
    std::string text;
    text.reserve(total + (count - 1) * separator.size());
    for (It it = first; it != last; ++it) {
        if (it != first) {
            text.append(separator);
        }
        text.append(std::string_view{*it});
    }
    return text;
}

std::string join(const std::vector<std::string>& items, std::string_view separator);

} // namespace ZuvoSrv
