// Reading and writing whole files (or ranges of them) in one step, and the mapping of the
// last system error to a host error code. Nothing here throws for file-system failures.
#pragma once

#include "host/api/Binary.h"
#include "host/api/ErrorValue.h"
#include "support/files/BinaryContainer.h"
#include "support/files/FileHandle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoSrv::File {

// The bytes first..last of a file (last inclusive). A last byte at or beyond the end of the file,
// or a range of (0, 0), reads from first to the end; last then becomes the file size.
struct ReadRange {
    double first = 0;
    double last = 0;
};

// Reads from an open descriptor into the container: the whole file, or the range, from the
// in/out offset on, at most maxCount bytes (0 = no limit). offset advances by the count read, or
// returns to 0 when the read reached the end. The container gets the bytes (a text container
// one NUL byte more) and the available length as its total size. Only bytes that exist are
// read. False for an invalid handle, a bad range or offset, a container that cannot provide a
// buffer, or a failed or short read.
bool read_file_into(IBinaryContainer& container, NativeHandle handle, std::uint64_t& offset, std::uint64_t maxCount,
                    ReadRange* range = nullptr);

// Open the path for reading, read_file_into, close.
bool read_file(IBinaryContainer& container, const std::string& path);
bool read_file(IBinaryContainer& container, const FileHandle& handle);
bool read_file(IBinaryContainer& container, const FileHandle& handle, std::uint64_t& offset, std::uint64_t maxCount,
               ReadRange* range);

// The whole file into the vector (replacing its contents); in text mode a NUL byte follows.
bool read_all(std::vector<std::uint8_t>& bytes, const std::string& path, bool binary);
bool read_all(std::vector<std::uint8_t>& bytes, const FileHandle& handle, bool binary);

// The whole file as text without a leading UTF-8 byte-order mark. False when the file cannot be
// opened, is empty or is read short (then the text is not to be used).
bool read_text(std::string& text, const std::string& path);
bool read_text(std::string& text, const FileHandle& handle);

// Open with the mode (Write truncates, Append appends; Read is refused), one write of all bytes,
// close. True when every byte was written, also for none. A partial write leaves the partial file.
bool write_file(std::string_view text, const std::string& path, OpenMode mode,
                FilePermissions permissions = FilePermissions::Shared);
bool write_file(const std::vector<std::uint8_t>& bytes, const std::string& path, OpenMode mode,
                FilePermissions permissions = FilePermissions::Shared);
bool write_file(const Binary& binary, const std::string& path, OpenMode mode,
                FilePermissions permissions = FilePermissions::Shared);
bool write_file(std::string_view text, const FileHandle& handle, OpenMode mode);
bool write_file(const std::vector<std::uint8_t>& bytes, const FileHandle& handle, OpenMode mode);
bool write_file(const Binary& binary, const FileHandle& handle, OpenMode mode);

// One write to a descriptor that is already open; false for invalidHandle.
bool write_handle(NativeHandle handle, const Binary& binary);

// The size of an open file; 0 for an invalid handle.
std::uint64_t handle_size(NativeHandle handle);

// The path names a file (not a directory) that can be opened for reading.
bool can_open_for_reading(const std::string& path);

// The calling thread's errno as a host code: not found 264 (FILE_NOT_FOUND), access denied 4101
// (INSUFFICIENT_ACCESS), busy 277 (FILE_IN_USE); anything else the given default.
ErrorValue last_error_code(ErrorValue defaultCode);
// The same mapping of a given system error number.
ErrorValue error_code_of(int systemError, ErrorValue defaultCode);

} // namespace ZuvoSrv::File
