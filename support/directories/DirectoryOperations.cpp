// Creating, copying, moving and deleting on POSIX.
#include "support/directories/DirectoryOperations.h"

#include "support/directories/DirectoryListing.h"
#include "support/directories/FileQueries.h"
#include "support/filepaths/PathParts.h"
#include "support/strings/StringSplit.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ZuvoSrv::File {
namespace {

// Shared asks for 0777, which the process umask then narrows; OwnerOnly asks for 0700.
mode_t directory_mode(FilePermissions permissions) { return permissions == FilePermissions::OwnerOnly ? 0700 : 0777; }

bool lstat_path(const std::string& path, struct stat& status) { return ::lstat(path.c_str(), &status) == 0; }

// An existing directory; with OwnerOnly a symbolic link does not count.
bool is_directory_level(const std::string& path, FilePermissions permissions)
{
    // With OwnerOnly, lstat is used so a link to a directory is not taken as an existing level;
    // otherwise is_directory follows links.
    if (permissions == FilePermissions::OwnerOnly) {
        struct stat status {};
        return lstat_path(path, status) && S_ISDIR(status.st_mode);
    }
    return is_directory(path);
}

std::string without_trailing_separator(std::string path)
{
    // The size check keeps a lone "/" intact as the root.
    if (path.size() > 1 && path.back() == pathSeparator) {
        path.pop_back();
    }
    return path;
}

// Recreates the link with the same target text. An existing non-directory target is removed first,
// since create_symlink fails on an existing path; an existing directory is left, and
// create_symlink then fails.
bool copy_symlink(const std::string& source, const std::string& target, int& systemError)
{
    std::error_code error;
    const std::filesystem::path linkTarget = std::filesystem::read_symlink(source, error);
    if (!error) {
        struct stat status {};
        if (lstat_path(target, status) && !S_ISDIR(status.st_mode)) {
            std::filesystem::remove(target, error);
        }
    }
    if (!error) {
        std::filesystem::create_symlink(linkTarget, target, error);
    }
    // An error from any of the three steps ends here and is passed out as systemError.
    if (error) {
        systemError = error.value();
        return false;
    }
    return true;
}

bool remove_tree(const std::string& path, int& systemError)
{
    struct stat status {};
    // lstat keeps a link to a directory from being descended into; such a path, like a plain file,
    // goes straight to rmdir, which refuses it.
    if (lstat_path(path, status) && S_ISDIR(status.st_mode)) {
        // The names first, then the removals: the directory does not change while it is read.
        std::vector<std::pair<std::string, bool>> entries;
        // If opendir fails, the entry list stays empty and rmdir then reports the failure.
        if (DIR* directory = ::opendir(path.c_str())) {
            // readdir returns null both at the end and on error, so errno is cleared before each
            // call and only a nonzero value afterwards marks an error.
            errno = 0;
            while (const dirent* entry = ::readdir(directory)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    struct stat entryStatus {};
                    // Checked without following links, so a link is unlinked, never recursed into.
                    const bool isDirectory =
                        ::fstatat(::dirfd(directory), entry->d_name, &entryStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(entryStatus.st_mode);
                    entries.emplace_back(name, isDirectory);
                }
                errno = 0;
            }
            const int readError = errno;
            ::closedir(directory);
            if (readError != 0) {
                systemError = readError;
                return false;
            }
        }
        for (const auto& [name, isDirectory] : entries) {
            const std::string child = path + pathSeparator + name;
            // The first failure stops the walk; whatever was already removed stays removed.
            if (isDirectory ? !remove_tree(child, systemError) : !delete_file(child, systemError)) {
                return false;
            }
        }
    }
    if (::rmdir(path.c_str()) != 0) {
        systemError = errno;
        return false;
    }
    return true;
}

} // namespace

int create_directory(const std::string& path, FilePermissions permissions)
{
    // A file in the way makes mkdir fail with EEXIST, but is_directory_level rejects it, giving 0.
    if (::mkdir(path.c_str(), directory_mode(permissions)) == 0) {
        return directoryCreated;
    }
    if (errno == EEXIST && is_directory_level(path, permissions)) {
        return directoryExisted;
    }
    return 0;
}

bool create_directories(const std::string& path, FilePermissions permissions)
{
    std::vector<std::string> pieces = split(path, std::string_view(&pathSeparator, 1));
    if (pieces.empty()) {
        return true;
    }
    // The leading separator is put back on the first piece so the walk starts at the root and not
    // at the working directory.
    if (path.front() == pathSeparator) {
        pieces.front().insert(0, 1, pathSeparator);
    }
    std::string level;
    for (const std::string& piece : pieces) {
        level = join_path(level, piece);
        if (level.empty() || is_directory_level(level, permissions)) {
            continue;
        }
        struct stat status {};
        // errno is set to ELOOP so a caller reading errno sees why the level was refused.
        if (permissions == FilePermissions::OwnerOnly && lstat_path(level, status) && S_ISLNK(status.st_mode)) {
            errno = ELOOP;
            return false;
        }
        // EEXIST is tolerated, for example a level made by another process in between; a file in
        // the way then makes the next level's mkdir fail.
        if (::mkdir(level.c_str(), directory_mode(permissions)) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool copy(const std::string& source, const std::string& target, const std::vector<std::string>& excluded,
          int& systemError)
{
    // Exact text compare against source as the recursion spells it, so an excluded path must be
    // written as list_directory builds it from the top source.
    if (std::find(excluded.begin(), excluded.end(), source) != excluded.end()) {
        return true;
    }
    struct stat status {};
    if (!lstat_path(source, status)) {
        systemError = errno;
        return false;
    }
    // lstat runs first so a link is copied as a link and never followed.
    if (S_ISLNK(status.st_mode)) {
        return copy_symlink(source, target, systemError);
    }
    if (S_ISDIR(status.st_mode)) {
        if (!create_directories(target)) {
            systemError = errno;
            return false;
        }
        // The target itself is skipped when it lies inside the source, however it is spelt.
        struct stat targetStatus {};
        // stat runs after create_directories, so the target exists; device and inode catch the
        // target when it is reached through another spelling or a link.
        const bool haveTarget = ::stat(target.c_str(), &targetStatus) == 0;
        const std::string targetEntry = without_trailing_separator(target);
        for (const std::string& entry : list_directory(source, "*", listDirectories)) {
            struct stat entryStatus {};
            if (entry == targetEntry ||
                (haveTarget && lstat_path(entry, entryStatus) && entryStatus.st_dev == targetStatus.st_dev &&
                 entryStatus.st_ino == targetStatus.st_ino)) {
                continue;
            }
            // Cuts the source text from the entry to get the part below it: source "src" and entry
            // "src/a.txt" give "/a.txt", which is joined under the target.
            std::string remainder = entry;
            if (const std::size_t at = remainder.find(source); at != std::string::npos) {
                remainder.erase(at, source.size());
            }
            // The first failing child stops the copy; what was copied so far stays.
            if (!copy(entry, join_paths(target, remainder), excluded, systemError)) {
                return false;
            }
        }
        return true;
    }
    // copy_file must open an existing target for writing, so the owner write bit is set first.
    if (exists(target)) {
        set_read_only(target, false);
    }
    std::error_code error;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        systemError = error.value();
        return false;
    }
    return true;
}

bool copy(const std::string& source, const std::string& target, const std::vector<std::string>& excluded)
{
    int systemError = 0;
    return copy(source, target, excluded, systemError);
}

bool move(const std::string& source, const std::string& target, bool copyFallback, int& systemError)
{
    std::string destination = target;
    // A file moved onto an existing directory goes inside it under its own name.
    if (!is_directory(source) && is_directory(target)) {
        destination = join_path(target, file_name(source));
    }
    if (::rename(source.c_str(), destination.c_str()) == 0) {
        return true;
    }
    // rename's errno is kept; without a fallback it is what the caller sees.
    systemError = errno;
    if (!copyFallback || !copy(source, destination, {}, systemError)) {
        return false;
    }
    struct stat status {};
    // Checked again after the copy: a source directory is removed as a tree, anything else, links
    // included, is unlinked.
    const bool isTree = lstat_path(source, status) && S_ISDIR(status.st_mode);
    return isTree ? remove_directory(source, systemError) : delete_file(source, systemError);
}

bool move(const std::string& source, const std::string& target, bool copyFallback)
{
    int systemError = 0;
    return move(source, target, copyFallback, systemError);
}

bool delete_file(const std::string& path, int& systemError)
{
    // unlink refuses a directory, so directories must go through remove_directory.
    if (::unlink(path.c_str()) != 0) {
        systemError = errno;
        return false;
    }
    return true;
}

bool delete_file(const std::string& path)
{
    int systemError = 0;
    return delete_file(path, systemError);
}

bool remove_directory(const std::string& path, int& systemError)
{
    // Dropping one trailing separator lets lstat see a link itself; "link/" would resolve through
    // the link.
    return remove_tree(without_trailing_separator(path), systemError);
}

bool remove_directory(const std::string& path)
{
    int systemError = 0;
    return remove_directory(path, systemError);
}

} // namespace ZuvoSrv::File
