// Building and cutting symbol path texts.
#include "support/paths/PathText.h"

#include "support/numbers/IntegerText.h"
#include "support/strings/StringEdit.h"
#include "support/strings/StringSplit.h"

#include <algorithm>

namespace ZuvoSrv {

// A vector element is wrapped in brackets; a map or struct member is joined with "::" unless the
// path is empty. Other container types append nothing: "a" + "b" as Struct gives "a::b", "3" as
// Vector gives "a[3]".
void append_path_element(std::string& path, const std::string& element, ValueType container)
{
    switch (container) {
    case ValueType::Vector: path.append("[").append(element).append("]"); break;
    case ValueType::Map:
    case ValueType::Struct:
        if (!path.empty()) {
            path.append("::");
        }
        path.append(element);
        break;
    default: break;
    }
}

void append_path_index(std::string& path, std::uint64_t index)
{
    path.append("[").append(index_to_string(index)).append("]");
}

std::string schema_pointer_to_path(const std::string& pointer)
{
    std::string path = pointer;
    replace_all(path, "/additionalProperties/", "/*/");
    replace_all(path, "/properties/", "/");
    replace_all(path, "/items/", "/*/");
    replace_all(path, "/", "::");
    erase_all(path, "#::");
    return path;
}

std::string path_from_tokens(SymbolPathTokenizer tokenizer)
{
    std::string path;
    while (tokenizer.next()) {
        if (tokenizer.is_index()) {
            std::int64_t index = 0;
            path.append("[");
            // An index that parses is written back in normalised form; one that does not keeps its
            // token text.
            path.append(tokenizer.try_index(index) ? int_to_string(index) : tokenizer.token());
            path.append("]");
        } else {
            if (!path.empty()) {
                path.append("::");
            }
            path.append(tokenizer.name());
        }
    }
    return path;
}

std::string first_path_name(const char* path)
{
    std::string_view text = path == nullptr ? std::string_view{} : std::string_view{path};
    // The text is cut at the first "::" and then at the first '[': "a[2]::b" gives "a"; a null
    // path gives "".
    text = text.substr(0, text.find("::"));
    return std::string{text.substr(0, text.find('['))};
}

std::vector<std::string> path_names_as_written(const char* path)
{
    std::vector<std::string> names;
    for (std::string& part : split_path(path)) {
        // Each part loses its index suffix, and a part that was only an index is dropped.
        part.erase(std::min(part.find('['), part.size()));
        if (!part.empty()) {
            names.push_back(std::move(part));
        }
    }
    return names;
}

std::vector<PathTokenAsWritten> path_tokens_as_written(const char* path)
{
    std::vector<PathTokenAsWritten> tokens;
    SymbolPathTokenizer tokenizer(path);
    // The tokenizer drops a ']' at the end of a name as if it closed an index: names are taken
    // as written instead.
    const std::vector<std::string> names = path_names_as_written(path);
    std::size_t nextName = 0;
    while (tokenizer.next()) {
        if (tokenizer.is_index()) {
            tokens.push_back({tokenizer.token(), true, tokenizer.index()});
        } else {
            // Name tokens take the written names in order; if the names run out, the tokenizer's
            // token is used.
            tokens.push_back({nextName < names.size() ? names[nextName++] : tokenizer.token(), false, 0});
        }
    }
    // An invalid path yields no tokens at all, not the ones read before the error.
    if (!tokenizer.is_valid()) {
        tokens.clear();
    }
    return tokens;
}

std::string path_tail(const char* path)
{
    std::string tail = path == nullptr ? std::string{} : std::string{path};
    const std::string first = first_path_name(path);
    // The first name is erased where it first occurs, then a leading "::" is removed: "a::b[1]"
    // gives "b[1]".
    if (const auto pos = tail.find(first); pos != std::string::npos) {
        tail.erase(pos, first.size());
    }
    remove_prefix(tail, "::");
    return tail;
}

std::string path_token_at(const char* path, std::uint64_t position)
{
    // Positions count from 1; 0, or a position past the last token, gives the empty string.
    if (position == 0) {
        return {};
    }
    SymbolPathTokenizer tokenizer(path);
    for (std::uint64_t i = 0; i < position; ++i) {
        if (!tokenizer.next()) {
            return {};
        }
    }
    return tokenizer.token();
}

std::string path_separator() { return "::"; }

void split_last_path_element(std::string& path, std::string& last)
{
    // The path is split at whichever separator comes last. "a::b::c" leaves "a::b" and "c"; "x[2]"
    // leaves "x" and "2".
    const auto colons = path.rfind("::");
    const auto bracket = path.rfind('[');
    // With no separator at all, the whole path becomes the last element and the path is left
    // empty.
    if (colons == std::string::npos && bracket == std::string::npos) {
        last = path;
        path.clear();
    } else if (colons == std::string::npos) {
        last = path.substr(bracket + 1);
        remove_suffix(last, "]");
        path.erase(bracket);
    } else if (bracket == std::string::npos) {
        last = path.substr(colons + 2);
        path.erase(colons);
    } else {
        last = path.substr(std::max(colons + 2, bracket));
        path.erase(std::max(colons, bracket));
    }
}

} // namespace ZuvoSrv
