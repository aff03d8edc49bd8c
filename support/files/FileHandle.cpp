// POSIX file opening and the FileHandle.
#include "support/files/FileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ZuvoSrv::File {

NativeHandle open_file(const std::string& path, OpenMode mode, FilePermissions permissions)
{
    const bool ownerOnly = permissions == FilePermissions::OwnerOnly;
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    // A mode value outside the three cases fails with EINVAL before anything is opened.
    default: errno = EINVAL; return invalidHandle;
    }
    if (ownerOnly) {
        // O_NOFOLLOW makes open fail when the last path component is a symbolic link.
        flags |= O_NOFOLLOW;
    }
    // The create mode is used only when O_CREAT makes a new file, and the umask can still narrow
    // it.
    const mode_t createMode = ownerOnly ? 0600 : 0666;
    NativeHandle handle;
    do {
        handle = ::open(path.c_str(), flags, createMode);
    } while (handle == invalidHandle && errno == EINTR);
    if (handle == invalidHandle) {
        return invalidHandle;
    }
    // The checks run on the opened descriptor, so they see the file actually opened, not one that
    // replaced the path later.
    struct stat status {};
    if (::fstat(handle, &status) != 0) {
        // errno is saved because close may change it, and callers read the open error from errno.
        const int error = errno;
        ::close(handle);
        errno = error;
        return invalidHandle;
    }
    // POSIX lets a directory be opened read-only, so this check is what refuses it.
    if (S_ISDIR(status.st_mode)) {
        ::close(handle);
        errno = EISDIR;
        return invalidHandle;
    }
    // Example: an existing file with mode 0644 opened for Write or Append is set to 0600; the
    // 07777 mask also counts the set-ID and sticky bits, so any of them forces the change. Read
    // leaves the mode as it is.
    if (ownerOnly && mode != OpenMode::Read && (status.st_mode & 07777) != 0600 && ::fchmod(handle, 0600) != 0) {
        const int error = errno;
        ::close(handle);
        errno = error;
        return invalidHandle;
    }
    return handle;
}

void close_handle(NativeHandle handle)
{
    if (handle != invalidHandle) {
        ::close(handle);
    }
}

bool write_all(NativeHandle handle, const void* data, std::size_t size)
{
    if (handle == invalidHandle) {
        errno = EBADF;
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(handle, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A write that returns 0 makes no progress, so it fails with EIO instead of looping
        // forever.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// If the open fails, handle_ stays invalidHandle and writes fail until reopen() succeeds.
FileHandle::FileHandle(std::string path, bool openPerWrite, FilePermissions permissions)
    : path_(std::move(path)), openPerWrite_(openPerWrite), permissions_(permissions)
{
    if (!openPerWrite_) {
        handle_ = open(OpenMode::Append);
    }
}

FileHandle::~FileHandle() { close(); }

// The moved-from object is left with invalidHandle, so its destructor closes nothing.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, invalidHandle)),
      openPerWrite_(other.openPerWrite_), permissions_(other.permissions_)
{
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    // Without this guard a self-move would close the handle it then keeps.
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, invalidHandle);
        openPerWrite_ = other.openPerWrite_;
        permissions_ = other.permissions_;
    }
    return *this;
}

NativeHandle FileHandle::open(OpenMode mode) const { return open_file(path_, mode, permissions_); }

NativeHandle FileHandle::reopen()
{
    close();
    handle_ = open(OpenMode::Append);
    return handle_;
}

void FileHandle::close() { close_handle(std::exchange(handle_, invalidHandle)); }

std::uint64_t FileHandle::size() const
{
    struct stat status {};
    if (handle_ == invalidHandle || ::fstat(handle_, &status) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

// With openPerWrite the file is closed again after each write, even a failed one, so size()
// answers 0 between writes.
bool FileHandle::write_bytes(const void* data, std::size_t size)
{
    if (openPerWrite_ && handle_ == invalidHandle) {
        handle_ = open(OpenMode::Append);
    }
    if (handle_ == invalidHandle) {
        return false;
    }
    const bool written = write_all(handle_, data, size);
    if (openPerWrite_) {
        close();
    }
    return written;
}

bool FileHandle::write(std::string_view text) { return text.empty() || write_bytes(text.data(), text.size()); }

bool FileHandle::write(const std::vector<std::uint8_t>& bytes)
{
    return bytes.empty() || write_bytes(bytes.data(), bytes.size());
}

bool FileHandle::write(const Binary& binary) { return write_bytes(binary.data(), binary.size()); }

} // namespace ZuvoSrv::File
