// Windows path syntax: names, root names and whole paths.
#include "support/filepaths/PathValidation.h"

#include "support/filepaths/PathParts.h"
#include "support/strings/StringSplit.h"
#include "text/strings/GuidText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ZuvoSrv::File {
namespace {

// Both prefixes are four characters long, which the substr(4) below relies on.
constexpr std::string_view longPathPrefix = "\\\\?\\";
constexpr std::string_view devicePrefix = "\\\\.\\";

bool is_strict_char(char c)
{
    return c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_strict_text(std::string_view text) { return std::all_of(text.begin(), text.end(), is_strict_char); }

enum class PathForm { Network, Drive, Other };

// nested is true only for the text after a long-path or device prefix: it refuses a second prefix
// and lets a network root be a volume name.
bool is_valid_path_at(std::string_view path, bool strict, bool nested)
{
    if (path.empty()) {
        return true;
    }
    if (path.starts_with(longPathPrefix) || path.starts_with(devicePrefix)) {
        if (nested) {
            return false;
        }
        // Example: in "\\?\top\C:\x" the piece "top" is a valid root name and "C:" starts with a
        // letter, so "top\" is dropped and "C:\x" is checked as a drive path; otherwise the whole
        // rest is checked.
        std::string_view rest = path.substr(4);
        const std::vector<std::string> pieces = split(rest, "\\");
        if (pieces.size() >= 2 && is_valid_root_name(pieces[0], strict, false) && !pieces[1].empty() &&
            is_letter(pieces[1][0])) {
            rest.remove_prefix(pieces[0].size() + 1);
        }
        return is_valid_path_at(rest, strict, true);
    }
    PathForm form = PathForm::Other;
    std::string_view rest = path;
    if (path.starts_with("\\\\")) {
        form = PathForm::Network;
        rest = path.substr(2);
    } else if (path.size() >= 2 && path[1] == ':' && is_letter(path[0])) {
        form = PathForm::Drive;
        rest = path.substr(2);
    }
    const std::vector<std::string> pieces = split(rest, "\\");
    if (pieces.empty()) {
        // A bare drive ("C:") is valid; a network path needs a server name.
        return form == PathForm::Drive;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        const bool first = i == 0;
        // One trailing empty piece is allowed, and a leading one outside a network path ("\dir",
        // "C:\dir"); any other empty piece, such as the middle one of "a\\b" or the first of
        // "\\\x", reaches the name check, which refuses empty names.
        if (piece.empty() && (i + 1 == pieces.size() || (first && form != PathForm::Network))) {
            continue;
        }
        // Only the server piece of a network path is a root name, and a volume name is accepted
        // there only when nested.
        const bool valid = first && form == PathForm::Network ? is_valid_root_name(piece, strict, nested)
                                                              : is_valid_name(piece, strict);
        if (!valid) {
            return false;
        }
    }
    return true;
}

} // namespace

bool contains_char(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

bool is_valid_plain_name(std::string_view name)
{
    if (name.empty() || name.front() == ' ' || name.back() == ' ') {
        return false;
    }
    if (std::any_of(name.begin(), name.end(), [](char c) { return contains_char(c, InvalidFileNameChars); })) {
        return false;
    }
    return name.back() != '.' || name == "." || name == "..";
}

bool is_valid_name(std::string_view name, bool strict)
{
    if (strict && !is_strict_text(name)) {
        return false;
    }
    return is_valid_plain_name(name);
}

// Example: "Vol{...}" fails the name rules in strict mode because of the braces. With allowVolume
// the brace splits it into "Vol", which must pass both the strict and the plain rules whatever
// strict says, and the braced rest, which parse_guid must accept.
bool is_valid_root_name(std::string_view name, bool strict, bool allowVolume)
{
    if (is_valid_name(name, strict)) {
        return true;
    }
    if (!allowVolume || !name.ends_with('}')) {
        return false;
    }
    // Only "<name>{GUID}" is a volume name; a "}" without "{" makes nothing valid that the name
    // rules refused.
    const std::size_t brace = name.find('{');
    // A brace at 0 leaves an empty prefix, so a bare braced GUID is not a root name.
    if (brace == std::string_view::npos || brace == 0) {
        return false;
    }
    const std::string_view prefix = name.substr(0, brace);
    return is_strict_text(prefix) && is_valid_plain_name(prefix) &&
           parse_guid(name.substr(brace), GuidBraces::EachOptional).ok;
}

bool is_valid_path(std::string_view path, bool strict) { return is_valid_path_at(path, strict, false); }

bool is_valid_relative_path(std::string_view path, bool strict)
{
    const std::optional<std::size_t> root = root_length(path, "\\");
    if (root && *root == path.size()) {
        return true;
    }
    // Without a root, value_or(0) makes the whole path split.
    std::vector<std::string> pieces = split(path.substr(root.value_or(0)), "\\");
    // Only one trailing empty piece is dropped: "a\b\" passes, while "a\\b" fails because
    // is_valid_name refuses the empty piece.
    if (!pieces.empty() && pieces.back().empty()) {
        pieces.pop_back();
    }
    return std::all_of(pieces.begin(), pieces.end(),
                       [strict](const std::string& piece) { return is_valid_name(piece, strict); });
}

} // namespace ZuvoSrv::File
