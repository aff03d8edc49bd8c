// Whole-file and ranged reads and writes on POSIX descriptors.
#include "support/files/FileIo.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ZuvoSrv::File {
namespace {

// Reads exactly size bytes at position; false on an error or when the file ends first.
bool read_exact(NativeHandle handle, std::uint8_t* buffer, std::uint64_t size, std::uint64_t position)
{
    // pread leaves the descriptor's file position alone; an interrupted call is retried.
    while (size > 0) {
        const ssize_t count = ::pread(handle, buffer, size, static_cast<off_t>(position));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // pread returning 0 means the file ended before size bytes were read.
        if (count == 0) {
            return false;
        }
        buffer += count;
        size -= static_cast<std::uint64_t>(count);
        position += static_cast<std::uint64_t>(count);
    }
    return true;
}

// A range bound as a byte index; values beyond 2^64 count as "beyond every file".
std::uint64_t to_index(double bound)
{
    // The literal rounds to 2^64 as a double; converting a double at or above it to uint64 is
    // undefined, so such bounds saturate.
    return bound >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(bound);
}

// Start and available length of a ranged read, or false for a range that selects nothing.
bool resolve_range(ReadRange& range, std::uint64_t fileSize, std::uint64_t& start, std::uint64_t& length)
{
    // Both comparisons are false for NaN, so NaN is refused together with negative bounds.
    if (!(range.first >= 0) || !(range.last >= 0)) { // negative or NaN
        return false;
    }
    const std::uint64_t first = to_index(range.first);
    const std::uint64_t last = to_index(range.last);
    if (first >= fileSize) {
        return false;
    }
    start = first;
    // Bounds are inclusive. Example with fileSize 100: first 10, last 19 gives start 10 and length
    // 10; first 5, last 5 gives length 1; first 0, last 0 and first 10, last 200 read to the end
    // (lengths 100 and 90) and set range.last to 100; first 10, last 5 selects nothing.
    if (last > first && last < fileSize) {
        length = last - first + 1;
    } else if (last == first && last > 0) {
        length = 1;
    } else if (last >= fileSize || last == 0) {
        // To the end of the file: only the bytes that exist.
        length = fileSize - first;
        range.last = static_cast<double>(fileSize);
    } else {
        return false;
    }
    return true;
}

bool write_path(const void* data, std::size_t size, const std::string& path, OpenMode mode, FilePermissions permissions)
{
    // Read is refused at once; only Write and Append reach open_file.
    if (mode != OpenMode::Write && mode != OpenMode::Append) {
        return false;
    }
    const NativeHandle handle = open_file(path, mode, permissions);
    if (handle == invalidHandle) {
        return false;
    }
    const bool written = write_all(handle, data, size);
    // errno is kept across the close so that last_error_code reports the write failure.
    const int error = errno;
    close_handle(handle);
    errno = error;
    return written;
}

} // namespace

// offset is a cursor inside the range: with maxCount set, each call reads the next piece and
// advances offset, and offset 0 on return means the rest was read. Example: available 100,
// maxCount 40 reads 0..39 (offset 40), 40..79 (offset 80), then 80..99 (offset 0). maxCount 0
// means no limit.
bool read_file_into(IBinaryContainer& container, NativeHandle handle, std::uint64_t& offset, std::uint64_t maxCount,
                    ReadRange* range)
{
    if (handle == invalidHandle) {
        return false;
    }
    struct stat status {};
    if (::fstat(handle, &status) != 0 || S_ISDIR(status.st_mode)) {
        return false;
    }
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    std::uint64_t start = 0;
    std::uint64_t available = fileSize;
    if (range != nullptr && !resolve_range(*range, fileSize, start, available)) {
        return false;
    }
    // offset equal to available is allowed and reads zero bytes; a text container then holds just
    // the NUL byte.
    if (offset > available) {
        return false;
    }
    const std::uint64_t remaining = available - offset;
    std::uint64_t count = remaining;
    std::uint64_t nextOffset = 0;
    if (maxCount != 0 && maxCount < remaining) {
        count = maxCount;
        nextOffset = offset + maxCount;
    }
    const bool text = container.is_binary() == 0;
    // A text container gets one extra byte for the NUL written after the data.
    const std::uint64_t bufferSize = count + (text ? 1 : 0);
    container.release();
    std::uint8_t* buffer = nullptr;
    if (bufferSize > 0) {
        buffer = container.allocate(bufferSize);
        // A container that cannot supply the full size, such as BinaryUnmanaged whose allocate
        // answers null, fails here; a zero-byte binary read allocates nothing and read_exact
        // returns true at once.
        if (buffer == nullptr || container.size() < bufferSize) {
            container.release();
            return false;
        }
    }
    if (!read_exact(handle, buffer, count, start + offset)) {
        container.release();
        return false;
    }
    if (text) {
        buffer[count] = 0;
    }
    // total_size is the length of the selected range, not of the file; offset changes only on
    // success.
    container.set_total_size(available);
    offset = nextOffset;
    return true;
}

bool read_file(IBinaryContainer& container, const FileHandle& handle, std::uint64_t& offset, std::uint64_t maxCount,
               ReadRange* range)
{
    // A separate read descriptor is opened; the handle's stored append descriptor is not used.
    const NativeHandle native = handle.open(OpenMode::Read);
    if (native == invalidHandle) {
        return false;
    }
    const bool read = read_file_into(container, native, offset, maxCount, range);
    close_handle(native);
    return read;
}

bool read_file(IBinaryContainer& container, const std::string& path)
{
    const NativeHandle native = open_file(path, OpenMode::Read);
    if (native == invalidHandle) {
        return false;
    }
    std::uint64_t offset = 0;
    const bool read = read_file_into(container, native, offset, 0, nullptr);
    close_handle(native);
    return read;
}

bool read_file(IBinaryContainer& container, const FileHandle& handle) { return read_file(container, handle.path()); }

bool read_all(std::vector<std::uint8_t>& bytes, const std::string& path, bool binary)
{
    bytes.clear();
    // In text mode the container's NUL byte is counted in size(), so it is copied into the vector
    // too.
    BinaryManaged container(binary ? 1 : 0);
    if (!read_file(container, path)) {
        return false;
    }
    bytes.assign(container.data(), container.data() + container.size());
    return true;
}

bool read_all(std::vector<std::uint8_t>& bytes, const FileHandle& handle, bool binary)
{
    return read_all(bytes, handle.path(), binary);
}

bool read_text(std::string& text, const std::string& path)
{
    const NativeHandle handle = open_file(path, OpenMode::Read);
    if (handle == invalidHandle) {
        return false;
    }
    const std::uint64_t size = handle_size(handle);
    bool read = false;
    // An empty file reads as failure.
    if (size > 0 && size <= text.max_size()) {
        text.resize(size);
        read = read_exact(handle, reinterpret_cast<std::uint8_t*>(text.data()), size, 0);
    }
    close_handle(handle);
    if (!read) {
        return false;
    }
    // A UTF-8 byte order mark is removed.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    return true;
}

bool read_text(std::string& text, const FileHandle& handle) { return read_text(text, handle.path()); }

bool write_file(std::string_view text, const std::string& path, OpenMode mode, FilePermissions permissions)
{
    return write_path(text.data(), text.size(), path, mode, permissions);
}

bool write_file(const std::vector<std::uint8_t>& bytes, const std::string& path, OpenMode mode,
                FilePermissions permissions)
{
    return write_path(bytes.data(), bytes.size(), path, mode, permissions);
}

bool write_file(const Binary& binary, const std::string& path, OpenMode mode, FilePermissions permissions)
{
    return write_path(binary.data(), binary.size(), path, mode, permissions);
}

bool write_file(std::string_view text, const FileHandle& handle, OpenMode mode)
{
    if (mode != OpenMode::Write && mode != OpenMode::Append) {
        return false;
    }
    // A new descriptor is opened and closed per call with the handle's permissions, whatever
    // openPerWrite says; close_handle ignores a failed open.
    const NativeHandle native = handle.open(mode);
    const bool written = native != invalidHandle && write_all(native, text.data(), text.size());
    close_handle(native);
    return written;
}

bool write_file(const std::vector<std::uint8_t>& bytes, const FileHandle& handle, OpenMode mode)
{
    return write_file(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), handle, mode);
}

bool write_file(const Binary& binary, const FileHandle& handle, OpenMode mode)
{
    return write_file(std::string_view(reinterpret_cast<const char*>(binary.data()), binary.size()), handle, mode);
}

bool write_handle(NativeHandle handle, const Binary& binary)
{
    return handle != invalidHandle && write_all(handle, binary.data(), binary.size());
}

std::uint64_t handle_size(NativeHandle handle)
{
    struct stat status {};
    if (handle == invalidHandle || ::fstat(handle, &status) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

bool can_open_for_reading(const std::string& path)
{
    // open_file refuses directories, so a directory answers false.
    const NativeHandle handle = open_file(path, OpenMode::Read);
    close_handle(handle);
    return handle != invalidHandle;
}

ErrorValue error_code_of(int systemError, ErrorValue defaultCode)
{
    switch (systemError) {
    case ENOENT: return HMI_E_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return HMI_E_INSUFFICIENT_ACCESS;
    case EBUSY:
    case ETXTBSY: return HMI_E_FILE_IN_USE;
    default: return defaultCode;
    }
}

// errno must still hold the failing call's value, which is why write_path and open_file restore it
// after close.
ErrorValue last_error_code(ErrorValue defaultCode) { return error_code_of(errno, defaultCode); }

} // namespace ZuvoSrv::File
