// Changing the file system: creating directories, copying, moving and deleting files and
// directory trees. "/" separates levels. Failures answer false (and, where asked, the errno
// value); nothing throws and nothing done before a failure is rolled back.
#pragma once

#include "support/files/FileHandle.h"

#include <string>
#include <vector>

namespace ZuvoSrv::File {

inline constexpr int directoryCreated = 1;
inline constexpr int directoryExisted = 2;

// directoryCreated, directoryExisted (an existing directory; a file in the way fails), or 0.
int create_directory(const std::string& path, FilePermissions permissions = FilePermissions::Shared);

// Every missing level of the path, from the first; true when all exist afterwards. A level that
// exists as a file fails at the next level. With OwnerOnly the levels created get mode 0700 and
// a level that is a symbolic link fails.
bool create_directories(const std::string& path, FilePermissions permissions = FilePermissions::Shared);

// Copies a file (over an existing target, whose read-only state is cleared first) or a
// directory tree (into the target, created as needed; an entry that is the target itself is
// skipped, so a folder can be copied into its own subfolder). Paths in excluded (exact text)
// are skipped. Symbolic links are copied as links.
bool copy(const std::string& source, const std::string& target, const std::vector<std::string>& excluded,
          int& systemError);
bool copy(const std::string& source, const std::string& target, const std::vector<std::string>& excluded = {});

// Renames the source to the target (a file moved onto an existing directory goes inside it;
// an existing target file is replaced). When that fails and copyFallback is set: copy, then
// remove the source.
bool move(const std::string& source, const std::string& target, bool copyFallback, int& systemError);
bool move(const std::string& source, const std::string& target, bool copyFallback = false);

// Deletes a file (or a symbolic link); a directory is refused.
bool delete_file(const std::string& path, int& systemError);
bool delete_file(const std::string& path);

// Removes the directory and everything below it (one trailing "/" is ignored). Symbolic links
// inside are removed as links, never followed; a path that is itself a link is refused.
bool remove_directory(const std::string& path, int& systemError);
bool remove_directory(const std::string& path);

} // namespace ZuvoSrv::File
