// Questions about a path (exists, file, directory, read-only, status) and the read-only
// attribute. A path that cannot be queried counts as missing; nothing throws.
#pragma once

#include "support/files/FileContent.h"

#include <cstdint>
#include <string>

namespace ZuvoSrv::File {

// The path's attribute bits (attributeDirectory, attributeReadOnly, else attributeNormal),
// following symbolic links; invalidAttributes when the path cannot be queried.
std::uint32_t file_attributes(const std::string& path);

bool exists(const std::string& path);
// Exists and is not a directory.
bool is_file(const std::string& path);
bool is_directory(const std::string& path);
// Exists and has no write permission bit.
bool is_read_only(const std::string& path);

// Modification time, size, attribute bits and kind; every number 0 and kindMissing when the
// path cannot be queried.
FileStatus file_status(const std::string& path);

// Sets (every write bit cleared) or clears (owner write bit set) the read-only state; false
// when the path does not exist or its mode cannot be changed, true without a change when the
// state is already as asked.
bool set_read_only(const std::string& path, bool readOnly);
// Applies the status's read-only attribute bit to the path.
bool set_attributes(const std::string& path, const FileStatus& status);

} // namespace ZuvoSrv::File
