// Syntax check of Windows path texts (long-path and device prefixes, drive letters, network
// paths, volume GUIDs, name rules). Pure text checks: nothing touches the file system. Used,
// for example, for the JSON schema format "filename" on every platform.
#pragma once

#include <string_view>

namespace ZuvoSrv::File {

// The characters a file name may not contain: 0x01..0x1F, < > : " / \ | * ?, and NUL last.
inline constexpr std::string_view InvalidFileNameChars{
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F"
    "<>:\"/\\|*?\0",
    41};

// The character is one of the set's bytes (NUL included when the set holds it).
bool contains_char(char c, std::string_view set);

// Name rules: not empty, no leading or trailing space, none of InvalidFileNameChars, and no
// trailing "." except for "." and "..".
bool is_valid_plain_name(std::string_view name);
// One path component; strict allows only - . 0-9 A-Z _ a-z, then the name rules apply.
bool is_valid_name(std::string_view name, bool strict);
// The first component of a network or prefixed path: a valid name, or, with allowVolume, a
// strict name followed by a GUID in braces ("Volume{...}").
bool is_valid_root_name(std::string_view name, bool strict, bool allowVolume);
// A whole path with backslash separators; the empty path is valid. An empty component inside
// the path is invalid; one trailing backslash is allowed.
bool is_valid_path(std::string_view path, bool strict);
// The components after the root (backslash separators) are valid names; a path that is only a
// root is valid.
bool is_valid_relative_path(std::string_view path, bool strict);

} // namespace ZuvoSrv::File
