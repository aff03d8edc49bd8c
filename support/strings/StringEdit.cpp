// In-place text edits and edited copies.
#include "support/strings/StringEdit.h"

#include <algorithm>
#include <cctype>

namespace ZuvoSrv {

namespace {
// The fixed white-space set used by trim_left and trim_right: space, tab, newline, carriage
// return, form feed and vertical tab. It does not depend on the locale.
constexpr std::string_view whiteSpace = " \t\n\r\f\v";
}

void remove_prefix(std::string& text, std::string_view prefix)
{
    if (std::string_view{text}.starts_with(prefix)) {
        text.erase(0, prefix.size());
    }
}

std::string without_prefix(std::string_view text, std::string_view prefix)
{
    return std::string{text.starts_with(prefix) ? text.substr(prefix.size()) : text};
}

void remove_suffix(std::string& text, std::string_view suffix)
{
    if (std::string_view{text}.ends_with(suffix)) {
        // ends_with has already shown that suffix.size() is at most text.size(), so this
        // subtraction cannot wrap.
        text.erase(text.size() - suffix.size());
    }
}

std::string without_suffix(std::string_view text, std::string_view suffix)
{
    return std::string{text.ends_with(suffix) ? text.substr(0, text.size() - suffix.size()) : text};
}

bool replace_first(std::string& text, std::string_view from, std::string_view to)
{
    if (text.empty()) {
        return false;
    }
    // When the text is not empty and `from` is empty, find returns 0, so `to` is inserted at the
    // front and the result is true.
    const auto pos = text.find(from);
    if (pos == std::string::npos) {
        return false;
    }
    text.replace(pos, from.size(), to);
    return true;
}

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    if (text.empty() || from.empty()) {
        return;
    }
    // Each new search starts after the inserted `to`, so a `to` that contains `from` is never
    // scanned again. For example, "aa" with "a" replaced by "ba" becomes "baa", then the search
    // from 2 turns it into "baba" and stops.
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

void replace_char(std::string& text, char from, char to) { std::replace(text.begin(), text.end(), from, to); }

bool replace_first_char(std::string& text, char from, char to)
{
    const auto pos = text.find(from);
    if (pos == std::string::npos) {
        return false;
    }
    text[pos] = to;
    return true;
}

void erase_all(std::string& text, std::string_view part)
{
    if (part.empty()) {
        return;
    }
    // The next search resumes at the position of the last removal, not before it. An occurrence
    // that starts earlier and is formed by joining two parts is left alone: "aabb" with "ab"
    // erased gives "ab".
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos)) {
        text.erase(pos, part.size());
    }
}

void erase_char(std::string& text, char c) { std::erase(text, c); }

std::string to_upper(std::string text)
{
    for (char& c : text) {
        // toupper and tolower take an unsigned char value, so the byte is cast first. The
        // conversion goes byte by byte under the current C locale.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string to_lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// find_first_not_of gives npos for an empty or all-white text. min clamps that to the size, so the
// whole text is erased.
void trim_left(std::string& text) { text.erase(0, std::min(text.find_first_not_of(whiteSpace), text.size())); }

std::size_t trim_right(std::string& text)
{
    const auto last = text.find_last_not_of(whiteSpace);
    // npos means nothing but white space is left, so the erase starts at 0 and clears the text.
    // Otherwise the text is kept up to and including the last other byte.
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text.size();
}

std::size_t trim(std::string& text)
{
    trim_left(text);
    // Returns the final length, which comes from trim_right after both ends are cut.
    return trim_right(text);
}

std::string trimmed(std::string text)
{
    // The parameter is taken by value, so only this copy is trimmed and the caller's string is
    // unchanged.
    trim(text);
    return text;
}

std::string bool_to_string(bool value) { return value ? "true" : "false"; }

} // namespace ZuvoSrv
