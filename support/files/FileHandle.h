// Opening files for reading, writing or appending (POSIX descriptors), and FileHandle: a path
// with an append handle that is either kept open or opened for each write.
#pragma once

#include "host/api/Binary.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvoSrv::File {

// A POSIX file descriptor; invalidHandle when nothing is open.
using NativeHandle = int;
inline constexpr NativeHandle invalidHandle = -1;

enum class OpenMode : int {
    Read = 0,   // existing file, read only
    Write = 1,  // created when missing, truncated otherwise
    Append = 2, // created when missing, every write goes to the end
};

// How files and directories are created.
enum class FilePermissions {
    // 0666 for files and 0777 for directories, less the process's umask; links are followed.
    Shared,
    // Files 0600 (an existing file is narrowed to 0600 when opened), directories 0700; a
    // symbolic link in the place of the file or of a directory level is refused, not followed.
    // For private keys and their folders.
    OwnerOnly,
};

// Opens the path (UTF-8). Reading refuses a directory. A failed open leaves an existing file
// as it is (nothing is deleted to make room) and answers invalidHandle with errno set.
NativeHandle open_file(const std::string& path, OpenMode mode, FilePermissions permissions = FilePermissions::Shared);
// Closes a descriptor; invalidHandle is ignored.
void close_handle(NativeHandle handle);
// Writes every byte, continuing after short writes and interruptions; false on the first error.
bool write_all(NativeHandle handle, const void* data, std::size_t size);

// A path and, unless it opens per write, an append handle opened at construction and kept until
// destruction. Used by one thread at a time.
class FileHandle {
public:
    FileHandle() = default;
    // Without openPerWrite the file is opened for appending at once (and created when missing).
    FileHandle(std::string path, bool openPerWrite, FilePermissions permissions = FilePermissions::Shared);
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;

    // A new descriptor for the path in the given mode; the caller closes it. Not stored.
    [[nodiscard]] NativeHandle open(OpenMode mode) const;
    // Closes the stored handle and stores a new one opened for appending.
    NativeHandle reopen();
    void close();
    bool is_open() const { return handle_ != invalidHandle; }
    // The size of the open file; 0 without a handle.
    std::uint64_t size() const;

    // One write of all bytes to the end of the file; true when every byte was written. With
    // open per write the file is opened before and closed after. An empty text or vector is
    // true at once without opening anything; the Binary form always opens.
    bool write(std::string_view text);
    bool write(const std::vector<std::uint8_t>& bytes);
    bool write(const Binary& binary);

    const std::string& path() const { return path_; }
    bool opens_per_write() const { return openPerWrite_; }
    NativeHandle native_handle() const { return handle_; }

private:
    bool write_bytes(const void* data, std::size_t size);

    std::string path_;
    NativeHandle handle_ = invalidHandle;
    bool openPerWrite_ = false;
    FilePermissions permissions_ = FilePermissions::Shared;
};

} // namespace ZuvoSrv::File
