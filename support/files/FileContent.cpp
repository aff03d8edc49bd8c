// File status records and whole-file content.
#include "support/files/FileContent.h"

#include "support/files/FileIo.h"

namespace ZuvoSrv::File {

FileStatus make_file_status(std::uint32_t attributes, std::int64_t modificationTime, std::uint64_t size)
{
    FileStatus status;
    status.modificationTime = modificationTime;
    status.size = size;
    status.attributes = attributes;
    // Tested first because all bits set would otherwise read as a read-only directory.
    if (attributes == invalidAttributes) {
        status.kind = kindMissing;
        return status;
    }
    // Example: attributes 0x11 give kindDirectory + kindReadOnly = 9; 0x80 alone gives kindFile.
    status.kind = (attributes & attributeDirectory) != 0 ? kindDirectory : kindFile;
    if ((attributes & attributeReadOnly) != 0) {
        status.kind += kindReadOnly;
    }
    return status;
}

void FileContent::clear()
{
    status = FileStatus{};
    path.clear();
    bytes.clear();
}

// path is stored even when the read fails; read_all then leaves bytes empty and status.size keeps
// its old value.
bool FileContent::load(const std::string& filePath, bool binary)
{
    path = filePath;
    if (!read_all(bytes, filePath, binary)) {
        return false;
    }
    status.size = bytes.size();
    return true;
}

bool FileContent::load(const FileHandle& handle, bool binary) { return load(handle.path(), binary); }

} // namespace ZuvoSrv::File
