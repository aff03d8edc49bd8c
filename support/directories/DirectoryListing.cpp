// Directory listing with opendir/readdir, and the clean-up of an installation folder.
#include "support/directories/DirectoryListing.h"

#include "support/directories/DirectoryOperations.h"
#include "support/directories/FileQueries.h"
#include "support/filepaths/PathParts.h"
#include "support/strings/TextPatterns.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace ZuvoSrv::File {
namespace {

// One directory entry as read_entries reports it; isDirectory stays false for symbolic links and
// for entries fstatat cannot read.
struct Entry {
    std::string name;
    bool isDirectory = false;
};

// The folder's entries without "." and "..", sorted by name; a symbolic link is not a directory.
std::vector<Entry> read_entries(const std::string& folder)
{
    std::vector<Entry> entries;
    // An empty folder text opens "." so that list_directory's empty prefix lists the working
    // directory; a folder that cannot be opened gives an empty list, not an error.
    DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) {
        return entries;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems leave d_type as DT_UNKNOWN; then fstatat, relative to the open
        // directory and without following links, decides, so a link to a directory still counts as
        // a file.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            isDirectory = ::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISDIR(status.st_mode);
        }
        entries.push_back({name, isDirectory});
    }
    ::closedir(directory);
    // readdir gives no fixed order; sorting by byte value makes each folder's order stable, with
    // "B" before "a".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

void list_into(std::vector<std::string>& results, const std::string& prefix, const std::string& pattern,
               std::uint32_t flags)
{
    // prefix is both the folder to read and the text put before each name, so it must be empty or
    // end with the separator.
    for (const Entry& entry : read_entries(prefix)) {
        // The pattern is checked before recursion, so only directories whose own names match are
        // descended into: with "*.txt" a subfolder "docs" is skipped.
        if (pattern != "*" && !wildcard_match(pattern, entry.name)) {
            continue;
        }
        const std::string path = prefix + entry.name;
        if (entry.isDirectory && (flags & listRecursive) != 0) {
            list_into(results, path + pathSeparator, pattern, flags);
        }
        // With listDirectoriesOnly alone (4), a directory fails the first clause and a file fails
        // the second, so nothing is taken; directories-only listing needs listDirectories |
        // listDirectoriesOnly.
        const bool taken = ((flags & listDirectories) != 0 || !entry.isDirectory) &&
                           ((flags & listDirectoriesOnly) == 0 || entry.isDirectory);
        if (taken) {
            results.push_back(path);
        }
    }
}

} // namespace

std::vector<std::string> list_directory(const std::string& folder, const std::string& extension, std::uint32_t flags,
                                        bool folderGiven)
{
    // Without folderGiven the text names a path inside the folder, so its parent is listed
    // instead.
    std::string prefix = folderGiven ? folder : parent_path(folder);
    if (!prefix.empty() && prefix.back() != pathSeparator) {
        prefix.push_back(pathSeparator);
    }
    std::vector<std::string> results;
    // "*" lists every name; any other extension, such as "so", becomes the pattern "*.so".
    list_into(results, prefix, extension == "*" ? std::string("*") : "*." + extension, flags);
    return results;
}

ErrorValue remove_obsolete_extension_folders(const std::string& installationFolder,
                                             const std::vector<std::string>& keptPaths)
{
    ErrorValue result = HMI_E_SUCCESS;
    // True when the folder holds at least one non-directory entry named "*.<extension>", so
    // "Config.json" matches "x.Config.json".
    const auto holds = [](const std::string& folder, const char* extension) {
        return !list_directory(folder, extension, 0).empty();
    };
    // Each result carries the installationFolder prefix, and keptPaths is compared by exact text,
    // so kept paths must be spelled the same way.
    for (const std::string& folder : list_directory(installationFolder, "*", listDirectories | listDirectoriesOnly)) {
        if (std::find(keptPaths.begin(), keptPaths.end(), folder) != keptPaths.end()) {
            continue;
        }
        // Short-circuiting removes a folder only when all three kinds of file are present.
        if (holds(folder, "Config.json") && holds(folder, "Schema.json") &&
            (holds(folder, "dll") || holds(folder, "so")) && !remove_directory(folder)) {
            // A failure is recorded but the loop goes on, so the other folders are still tried.
            result = HMI_E_INSUFFICIENT_ACCESS;
        }
    }
    for (const char* name : {"logger.db", "logger.db-journal"}) {
        const std::string path = join_path(installationFolder, name);
        if (is_file(path) && !delete_file(path)) {
            result = HMI_E_INSUFFICIENT_ACCESS;
        }
    }
    for (const char* name : {"historize", "www"}) {
        const std::string path = join_path(installationFolder, name);
        if (is_directory(path) && !remove_directory(path)) {
            result = HMI_E_INSUFFICIENT_ACCESS;
        }
    }
    return result;
}

} // namespace ZuvoSrv::File
