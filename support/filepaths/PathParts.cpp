// Path texts: joining, root, parent, name, extension, network paths, sanitising, backups.
#include "support/filepaths/PathParts.h"

#include "host/api/Time.h"
#include "support/strings/StringEdit.h"
#include "text/time/Iso8601Time.h"

#include <filesystem>

namespace ZuvoSrv::File {
namespace {

bool is_separator(char c, std::string_view separators) { return separators.find(c) != std::string_view::npos; }

} // namespace

std::string to_native_separators(std::string path)
{
    // path is taken by value, so the caller's string is not modified.
    replace_char(path, '/', '\\');
    return path;
}

std::string join_path(std::string_view first, std::string_view second)
{
    if (first.empty()) {
        return std::string(second);
    }
    if (second.empty()) {
        return std::string(first);
    }
    // Only '/' is checked here. A trailing backslash counts as no separator, so ("a\\", "b") gives
    // "a\\/b".
    const bool firstEnds = first.back() == pathSeparator;
    const bool secondBegins = second.front() == pathSeparator;
    std::string joined(first);
    if (firstEnds && secondBegins) {
        // Only one leading '/' is dropped: "a/" with "//b" gives "a//b".
        second.remove_prefix(1);
    } else if (!firstEnds && !secondBegins) {
        // Example: ("a", "b") gives "a/b", and ("a/", "/b") also gives "a/b".
        joined.push_back(pathSeparator);
    }
    joined.append(second);
    return joined;
}

std::string join_paths(std::string_view p1, std::string_view p2, std::string_view p3, std::string_view p4,
                       std::string_view p5, std::string_view p6)
{
    // Example: join_paths("a", "", "b") joins the empty tail to "", then "b" with "" to "b", ""
    // with "b" to "b", and finally "a" with "b" to "a/b".
    return join_path(p1, join_path(p2, join_path(p3, join_path(p4, join_path(p5, p6)))));
}

std::optional<std::size_t> root_length(std::string_view path, std::string_view separators)
{
    // Indexes at or past the end count as no separator, so the checks below need no size tests of
    // their own.
    const auto separatorAt = [&](std::size_t i) { return i < path.size() && is_separator(path[i], separators); };
    if (path.empty()) {
        return std::nullopt;
    }
    // Any character before ':' counts as a drive. "C:x", with no separator after the colon, has no
    // root.
    if (path.size() >= 2 && path[1] == ':') {
        if (path.size() == 2) {
            return 2;
        }
        if (separatorAt(2)) {
            return 3;
        }
        return std::nullopt;
    }
    if (separatorAt(0) && separatorAt(1)) {
        // For the "\\?\" prefix the result is the index of the next separator, not counting it.
        // "\\?\C:\dir" gives 6 (root "\\?\C:"), and with no further separator the result is 4.
        if (path.size() > 4 && path[2] == '?' && separatorAt(3)) {
            for (std::size_t i = 4; i < path.size(); ++i) {
                if (separatorAt(i)) {
                    return i;
                }
            }
            return 4;
        }
        // For a server path the result includes the separator after the server name.
        // "\\server\share" gives 9, and "\\server" gives its whole length, 8.
        if (path.size() > 2 && !separatorAt(2)) {
            for (std::size_t i = 2; i < path.size(); ++i) {
                if (separatorAt(i)) {
                    return i + 1;
                }
            }
            return path.size();
        }
        // Exactly two separators have no root. Three or more, such as "\\\x", fall through to the
        // single-separator root of 1.
        if (path.size() == 2) {
            return std::nullopt;
        }
    }
    if (separatorAt(0)) {
        return 1;
    }
    return std::nullopt;
}

std::string parent_path(std::string_view path)
{
    // A path without a root counts as root length 0.
    const std::size_t root = root_length(path).value_or(0);
    const std::size_t last = path.find_last_of(anySeparator);
    // "/a/b" gives "/a". For "/a" the last separator lies inside the root, so the root "/" is
    // returned. For "C:\x" the result is "C:\". For "a" the result is "".
    if (last != std::string_view::npos && last >= root) {
        return std::string(path.substr(0, last));
    }
    return std::string(path.substr(0, root));
}

std::string file_name(std::string_view path)
{
    const std::size_t root = root_length(path).value_or(0);
    const std::size_t last = path.find_last_of(anySeparator);
    if (last == std::string_view::npos) {
        return std::string(path.substr(root));
    }
    // Here the only separators lie in the root. "C:\x" gives "x". "\\server" ends its root with
    // 'r', not a separator, so it gives "".
    if (last < root) {
        return is_separator(path[root - 1], anySeparator) ? std::string(path.substr(root)) : std::string();
    }
    return std::string(path.substr(last + 1));
}

std::string extension(std::string_view path)
{
    // Searches from the end of the path: "x.tar.gz" gives "gz", and "dir.ext/" gives "ext" once
    // the trailing separator is dropped.
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    std::string_view text = path.substr(dot + 1);
    if (!text.empty() && is_separator(text.back(), anySeparator)) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string& replace_extension(std::string& path, std::string_view newExtension)
{
    // Example: "a.txt" with ".md" gives "a.md". "a" with ".md" gives "a.md" by appending.
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos) {
        path.erase(dot);
    }
    path.append(newExtension);
    return path;
}

UncPath split_unc_path(std::string_view path)
{
    // Only backslashes count here. "\\srv\share\x" gives server "srv" and path "share\x". "\\srv"
    // gives server "srv" and keeps the whole text as path.
    if (path.size() > 3 && path.starts_with("\\\\")) {
        const std::size_t end = path.find('\\', 2);
        if (end == std::string_view::npos) {
            return {std::string(path.substr(2)), std::string(path)};
        }
        return {std::string(path.substr(2, end - 2)), std::string(path.substr(end + 1))};
    }
    return {std::string(), std::string(path)};
}

std::string sanitize_relative_path(std::string path)
{
    std::size_t length;
    // Passes repeat until one leaves the length unchanged. Matches that appear only after an
    // earlier removal are removed on a later pass, and every repeated pass has shrunk the text, so
    // the loop ends.
    do {
        length = path.size();
        replace_all(path, "//", "/");
        replace_all(path, "\\\\", "\\");
        erase_all(path, ":/");
        erase_all(path, ":\\");
        erase_all(path, "../");
        erase_all(path, "..\\");
    } while (path.size() != length);
    return path;
}

// Decided by std::filesystem for this platform.
bool is_relative(std::string_view path) { return !std::filesystem::path(path).is_absolute(); }

std::string backup_name()
{
    std::string name = "backup_" + format_iso8601_time(Timestamp::now().nanoseconds());
    // The formatted time contains ':' separators, which are replaced so the result can serve as
    // part of a file name.
    replace_char(name, ':', '_');
    return name;
}

std::string backup_path(std::string_view name)
{
    // The given name goes through sanitize_relative_path first, so its "../" parts and doubled
    // separators are removed before it is appended.
    return backup_name() + "." + sanitize_relative_path(std::string(name));
}

} // namespace ZuvoSrv::File
