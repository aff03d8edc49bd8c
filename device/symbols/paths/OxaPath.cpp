/*
 * Holds the out-of-line text operations behind the OxaPath classes: detecting a trailing index,
 * parsing and emptying index lists, and popping the last name or element of a text in place. It
 * also builds paths from uploaded symbol entries and from host commands, and removes reference
 * markers for the native form. Finally it joins "::"-qualified scoped names and splits them into
 * parts, which are computed once and cached.
 */
#include "device/symbols/paths/OxaPath.h"

#include "host/api/Command.h"
#include "support/encoding/Windows1252.h"
#include "support/strings/IntegerParse.h"
#include "support/strings/StringEdit.h"
#include "support/strings/StringSplit.h"

#include <boost/container_hash/hash.hpp>

#include <algorithm>
#include <cstring>

namespace ZuvoOxa {

namespace {
constexpr std::size_t kEntryHeaderSize = 30;
constexpr std::int32_t kPathUtf8CodePage = 65001;
} // namespace

std::size_t path_text_hash(const std::string& text) { return boost::hash<std::string>()(text); }

bool path_text_ends_with_index(std::string_view text)
{
    // Walks back over trailing markers and separators, and the first other character decides. So
    // "a[1]^" and "a[1]." count as ending with an index, while "a[1].b" does not.
    for (std::size_t i = text.size(); i > 0; --i) {
        const char c = text[i - 1];
        if (is_path_marker(c) || c == '.' || c == '#') {
            continue;
        }
        return c == ']';
    }
    return false;
}

std::optional<std::size_t> first_marker_position(std::string_view text)
{
    const std::size_t pos = text.find_first_of("^`");
    if (pos == std::string_view::npos) {
        return std::nullopt;
    }
    return pos;
}

// Reads comma-separated integers, each ended by "," or "]": "1,2]" gives {1, 2}. Parsing stops,
// keeping what was read, at an entry that is not a strict integer or has no "," or "]" after it.
std::vector<std::int64_t> parse_index_list(std::string_view text)
{
    std::vector<std::int64_t> indices;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t end = text.find_first_of(",]", position);
        if (end == std::string_view::npos) {
            break;
        }
        const ZuvoSrv::IntParseResult parsed = ZuvoSrv::parse_int_strict(text.substr(position, end - position));
        if (!parsed.ok) {
            break;
        }
        indices.push_back(parsed.value);
        // next is searched from the entry's start and also stops at "[", so a following index
        // group continues the same list: "1][2]" gives {1, 2}.
        const std::size_t next = text.find_first_of(",[", position);
        if (next == std::string_view::npos) {
            break;
        }
        position = next + 1;
    }
    return indices;
}

std::string sanitize_path_text(std::string_view source)
{
    std::string text(source);
    std::size_t position = 0;
    for (;;) {
        const std::size_t open = text.find('[', position);
        // A "[" as the last character has nothing to empty, and an unclosed "[" ends the work with
        // the rest left as it was.
        if (open == std::string::npos || open + 1 >= text.size()) {
            break;
        }
        const std::size_t close = text.find(']', open + 1);
        if (close == std::string::npos) {
            break;
        }
        text.erase(open + 1, close - open - 1);
        // Resumes just after the now-adjacent "[]", so "a[1][2]" becomes "a[][]".
        position = open + 1;
    }
    return text;
}

PathElement pop_last_name_of(std::string& text)
{
    PathElement result;
    // Indices stay with their name: "a.b[1]" pops "b[1]" with separator ".". A text without "." or
    // "#" is left whole and yields an empty element with separator 0.
    const std::size_t pos = text.find_last_of(".#");
    if (pos == std::string::npos) {
        return result;
    }
    result.separator = text[pos];
    result.text = text.substr(pos + 1);
    text.resize(pos);
    return result;
}

PathElement pop_last_element_of(std::string& text)
{
    PathElement result;
    std::size_t searchEnd = text.size(); // search at or before searchEnd - 1
    while (searchEnd > 0) {
        // "[" counts as a separator, so an index group can be popped on its own: "a.b[1]" pops
        // "1]" with separator "[" and leaves "a.b".
        const std::size_t pos = text.find_last_of(".#[", searchEnd - 1);
        if (pos == std::string::npos) {
            return result;
        }
        // In "a[1][2]", the last "[" follows "]", so the search moves back to the first "[" and
        // pops "1][2]" whole, leaving "a".
        if (pos != 0 && text[pos] != '.' && text[pos - 1] == ']') {
            // An index group directly before this one: keep the groups together.
            searchEnd = pos;
            continue;
        }
        result.separator = text[pos];
        result.text = text.substr(pos + 1);
        text.resize(pos);
        return result;
    }
    return result;
}

UniqueOxaPath UniqueOxaPath::from_entry(const std::uint8_t* entry, std::size_t length, std::int32_t codePage)
{
    // An entry no longer than the 30-byte header carries no name and gives an empty path.
    if (entry == nullptr || length <= kEntryHeaderSize) {
        return {};
    }
    const char* name = reinterpret_cast<const char*>(entry + kEntryHeaderSize);
    const std::size_t available = length - kEntryHeaderSize;
    // strnlen bounds the name by the given bytes, so a name without a NUL ends at the end of the
    // buffer.
    const std::size_t nameLength = strnlen(name, available);
    if (codePage == kPathUtf8CodePage) {
        return UniqueOxaPath(std::string(name, nameLength));
    }
    return UniqueOxaPath(ZuvoSrv::windows1252_to_utf8(name, nameLength));
}

NativeOxaPath::NativeOxaPath(const UniqueOxaPath& path) : OxaPath(path.str())
{
    // Every reference marker is removed, not only the trailing ones; pointer markers stay.
    ZuvoSrv::erase_char(text_, kReferenceMarker);
}

UnqualifiedOxaPath UnqualifiedOxaPath::from_command_mapping(const ZuvoSrv::Command& command)
{
    return UnqualifiedOxaPath(command.mapping());
}

std::optional<UniqueOxaPath> UnqualifiedOxaPath::to_unique() const
{
    if (has_index()) {
        return std::nullopt;
    }
    return UniqueOxaPath(text_);
}

const std::vector<std::string>& ScopedName::parts() const
{
    // parts_ is filled on first use and reused afterwards. text_ is set only by the constructor,
    // so the cached parts stay valid.
    if (!parts_) {
        parts_ = ZuvoSrv::split_path(text_.c_str());
    }
    return *parts_;
}

std::size_t ScopedName::part_count() const { return parts().size(); }

const std::string& ScopedName::part(std::size_t index) const
{
    if (index >= parts().size()) {
        throw std::out_of_range("invalid vector subscript");
    }
    return parts()[index];
}

bool ScopedName::starts_with_parts(std::initializer_list<const std::string*> expected) const
{
    const auto& p = parts();
    // A name with fewer parts than expected never matches. Otherwise each expected part must equal
    // the part at the same position, and extra trailing parts are allowed.
    if (p.size() < expected.size()) {
        return false;
    }
    std::size_t i = 0;
    for (const std::string* e : expected) {
        if (p[i++] != *e) {
            return false;
        }
    }
    return true;
}

bool ScopedName::type_name_starts_with1(const std::string& a) const { return starts_with_parts({&a}); }
bool ScopedName::type_name_starts_with2(const std::string& a, const std::string& b) const
{
    return starts_with_parts({&a, &b});
}
bool ScopedName::type_name_starts_with3(const std::string& a, const std::string& b, const std::string& c) const
{
    return starts_with_parts({&a, &b, &c});
}
bool ScopedName::type_name_starts_with4(const std::string& a, const std::string& b, const std::string& c,
                                        const std::string& d) const
{
    return starts_with_parts({&a, &b, &c, &d});
}

// The join functions only concatenate with "::", so ("a", "") gives the text "a::".
ScopedName join_scoped_name2(const std::string& a, const std::string& b) { return ScopedName(a + "::" + b); }
ScopedName join_scoped_name3(const std::string& a, const std::string& b, const std::string& c)
{
    return ScopedName(a + "::" + b + "::" + c);
}
ScopedName join_scoped_name4(const std::string& a, const std::string& b, const std::string& c, const std::string& d)
{
    return ScopedName(a + "::" + b + "::" + c + "::" + d);
}

std::string scoped_name_to_path(std::string text)
{
    // Each "::" becomes ".", so "A::B::c" gives "A.B.c"; a single ":" stays.
    ZuvoSrv::replace_all(text, "::", ".");
    return text;
}

} // namespace ZuvoOxa
