// Listing a directory's entries (by extension, with or without directories, recursively) and
// clearing obsolete extension folders out of an installation folder.
#pragma once

#include "host/api/ErrorValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoSrv::File {

// Flags of list_directory.
inline constexpr std::uint32_t listDirectories = 1;     // include directories
inline constexpr std::uint32_t listRecursive = 2;       // descend into listed directories
inline constexpr std::uint32_t listDirectoriesOnly = 4; // only directories

// The entries of the folder (or, without folderGiven, of the folder that holds the path) whose
// names match "*.<extension>" ("*" matches every name), each as the folder text with a "/"
// and the entry's name, in name order per folder. With listRecursive a listed directory's own
// results come before the directory. Symbolic links count as files and are never descended
// into. "." and ".." are skipped; an empty folder text means the working directory and gives
// bare names. A folder that cannot be read gives no entries.
std::vector<std::string> list_directory(const std::string& folder, const std::string& extension, std::uint32_t flags,
                                        bool folderGiven = true);

// Removes, from the installation folder, every subfolder that is not in keptPaths and holds a
// "*.Config.json", a "*.Schema.json" and a "*.dll" or "*.so" file, the files "logger.db" and
// "logger.db-journal", and the trees "historize" and "www". 0 when everything present was
// removed, else 4101 (INSUFFICIENT_ACCESS); a failure does not stop the rest.
ErrorValue remove_obsolete_extension_folders(const std::string& installationFolder,
                                             const std::vector<std::string>& keptPaths);

} // namespace ZuvoSrv::File
