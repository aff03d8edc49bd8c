// Path queries and the read-only attribute on POSIX.
#include "support/directories/FileQueries.h"

#include <sys/stat.h>

namespace ZuvoSrv::File {
namespace {

// Read-only means none of the three write bits is set; a file writable only by its group is not
// read-only.
constexpr mode_t anyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

std::uint32_t attributes_of(const struct stat& status)
{
    std::uint32_t attributes = 0;
    if (S_ISDIR(status.st_mode)) {
        attributes |= attributeDirectory;
    }
    if ((status.st_mode & anyWriteBit) == 0) {
        attributes |= attributeReadOnly;
    }
    // attributeNormal appears only when neither bit applies: a writable file gives
    // attributeNormal, a read-only directory gives both bits.
    return attributes == 0 ? attributeNormal : attributes;
}

} // namespace

std::uint32_t file_attributes(const std::string& path)
{
    struct stat status {};
    // stat follows links, so a dangling link counts as missing.
    if (::stat(path.c_str(), &status) != 0) {
        return invalidAttributes;
    }
    return attributes_of(status);
}

bool exists(const std::string& path) { return file_attributes(path) != invalidAttributes; }

bool is_file(const std::string& path)
{
    const std::uint32_t attributes = file_attributes(path);
    return attributes != invalidAttributes && (attributes & attributeDirectory) == 0;
}

bool is_directory(const std::string& path)
{
    const std::uint32_t attributes = file_attributes(path);
    return attributes != invalidAttributes && (attributes & attributeDirectory) != 0;
}

bool is_read_only(const std::string& path)
{
    const std::uint32_t attributes = file_attributes(path);
    return attributes != invalidAttributes && (attributes & attributeReadOnly) != 0;
}

FileStatus file_status(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // An unreadable path gives invalidAttributes with time and size 0.
        return make_file_status(invalidAttributes, 0, 0);
    }
    return make_file_status(attributes_of(status), static_cast<std::int64_t>(status.st_mtime),
                            static_cast<std::uint64_t>(status.st_size));
}

bool set_read_only(const std::string& path, bool readOnly)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    const bool isReadOnly = (status.st_mode & anyWriteBit) == 0;
    // No chmod when the state already matches, so a file the caller does not own can still
    // succeed.
    if (isReadOnly == readOnly) {
        return true;
    }
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type bits. Clearing read-only sets only the owner write bit; group and other stay
    // unwritable.
    const mode_t mode = status.st_mode & 07777;
    return ::chmod(path.c_str(), readOnly ? (mode & ~anyWriteBit) : (mode | S_IWUSR)) == 0;
}

bool set_attributes(const std::string& path, const FileStatus& status)
{
    // A status from a missing path is refused rather than read as bits.
    if (status.attributes == invalidAttributes) {
        return false;
    }
    return set_read_only(path, (status.attributes & attributeReadOnly) != 0);
}

} // namespace ZuvoSrv::File
