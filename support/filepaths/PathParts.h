// Path texts taken apart and put together: separators, joining, root, parent, name and
// extension, network paths, sanitising relative paths, and names of backup files. Text only;
// nothing touches the file system.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ZuvoSrv::File {

// The separator that joining puts between parts; the file system of this platform uses "/".
inline constexpr char pathSeparator = '/';
// The separators that the splitting operations recognise.
inline constexpr std::string_view anySeparator = "\\/";

// A network path taken apart: the server name and the rest of the path.
struct UncPath {
    std::string server;
    std::string path;
};

// Every "/" replaced by a backslash: the form that is_valid_path checks.
std::string to_native_separators(std::string path);

// An empty part gives the other; a "/" at the end of the first and at the start of the second
// is kept once; without one, one is put between.
std::string join_path(std::string_view first, std::string_view second);
// Joined from the right (fifth with sixth, fourth with that, ...), so empty parts vanish.
std::string join_paths(std::string_view p1, std::string_view p2, std::string_view p3 = {}, std::string_view p4 = {},
                       std::string_view p5 = {}, std::string_view p6 = {});

// The length of the path's root with the given separators: "C:\" 3, "C:" 2, "\\?\C:" up to
// the next separator after the prefix, "\\server\" through the separator after the server
// name, "\" 1; nothing for the empty path, exactly two separators or a path without a root.
std::optional<std::size_t> root_length(std::string_view path, std::string_view separators = anySeparator);

// The text before the last separator when it lies after the root, otherwise the root.
std::string parent_path(std::string_view path);
// The text after the last separator (or after the root).
std::string file_name(std::string_view path);
// The text after the last "." of the path, without one trailing separator; empty without ".".
std::string extension(std::string_view path);
// Replaces everything from the last "." by the new extension (which brings its own dot);
// without a "." it is appended.
std::string& replace_extension(std::string& path, std::string_view newExtension);

// "\\server\rest": server and rest; any other path: empty server and the whole path.
UncPath split_unc_path(std::string_view path);

// Repeatedly collapses doubled separators and removes ":/", ":\", "../" and "..\" until the
// text stops shrinking.
std::string sanitize_relative_path(std::string path);

// Relative unless it is absolute on this platform (begins with "/").
bool is_relative(std::string_view path);

// "backup_" and the current UTC time in ISO 8601, every ":" replaced by "_".
std::string backup_name();
// backup_name(), ".", and the sanitised name.
std::string backup_path(std::string_view name);

} // namespace ZuvoSrv::File
