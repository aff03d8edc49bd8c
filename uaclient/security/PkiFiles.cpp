// PKI store files with POSIX calls, so that a private key file is never, even briefly,
// readable by others (the mode is given at creation, then forced with fchmod against umask
// and against an older file of wider mode).
#include "uaclient/security/PkiFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UaStack {
namespace {

// Takes strerror's text of the given error number, so callers must save errno before any call that
// could change it.
PkiFileResult failure(UaStatusCode status, const std::string& what, const std::filesystem::path& path, int error)
{
    return {status, what + " '" + path.string() + "': " + std::strerror(error)};
}

PkiFileResult write_with_mode(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode,
                              bool forceMode)
{
    // The mode argument applies only when the file is created, and umask can narrow it; an
    // existing file keeps its mode. O_NOFOLLOW makes the open fail when the last part of the path
    // is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return failure(OpcUa_BadNotWritable, "cannot open", path, errno);
    }
    // fchmod on the open descriptor sets the exact mode, whatever the umask or an older file's
    // mode, before any byte is written.
    if (forceMode && ::fchmod(fd, mode) != 0) {
        // errno is saved first because close can overwrite it.
        const int error = errno;
        ::close(fd);
        return failure(OpcUa_BadNotWritable, "cannot set the mode of", path, error);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked, so the loop resumes at the offset already
        // written. On EINTR the same call is retried.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return failure(OpcUa_BadNotWritable, "cannot write", path, error);
        }
        written += static_cast<std::size_t>(n);
    }
    // Errors from delayed writes can show up only at close, so a failed close is reported too.
    if (::close(fd) != 0) {
        return failure(OpcUa_BadNotWritable, "cannot close", path, errno);
    }
    return {};
}

} // namespace

PkiFileResult create_private_folder(const std::filesystem::path& folder)
{
    // An empty path creates nothing and counts as success.
    if (folder.empty()) {
        return {};
    }
    std::filesystem::path partial;
    // Builds the path one component at a time, for example a/b/c as a, then a/b, then a/b/c.
    // EEXIST is accepted, so existing parents keep their current mode and only the last folder is
    // forced below.
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return failure(OpcUa_BadNotWritable, "cannot create folder", partial, errno);
        }
    }
    struct stat info {};
    // stat follows a symbolic link, so a link to a folder passes as a folder.
    if (::stat(folder.c_str(), &info) != 0) {
        return failure(OpcUa_BadNotWritable, "cannot inspect folder", folder, errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return {OpcUa_BadNotWritable, "not a folder: '" + folder.string() + "'"};
    }
    // The mask 07777 includes the setuid, setgid and sticky bits, so both 0755 and 01700 lead to
    // chmod 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        return failure(OpcUa_BadNotWritable, "cannot set the mode of folder", folder, errno);
    }
    return {};
}

PkiFileResult write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    return write_with_mode(path, bytes, 0600, true);
}

PkiFileResult write_public_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    // Parents are created by create_directories with the default mode, unlike the 0700 of
    // create_private_folder.
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return {OpcUa_BadNotWritable,
                    "cannot create folder '" + path.parent_path().string() + "': " + error.message()};
        }
    }
    // No forced mode: umask narrows 0644 for a new file, and an existing file keeps its mode.
    return write_with_mode(path, bytes, 0644, false);
}

PkiFileResult read_pki_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, std::size_t maxSize)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Only ENOENT maps to BadNotFound; every other open error, such as EACCES, gives
        // BadNotReadable.
        return failure(error == ENOENT ? OpcUa_BadNotFound : OpcUa_BadNotReadable, "cannot open", path, error);
    }
    struct stat info {};
    // fstat checks the file that was opened, so directories, devices and pipes are refused before
    // any read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {OpcUa_BadNotReadable, "not a regular file: '" + path.string() + "'"};
    }
    // The size limit is checked before the buffer is allocated. A file of exactly maxSize bytes is
    // accepted.
    if (static_cast<std::uint64_t>(info.st_size) > maxSize) {
        ::close(fd);
        return {OpcUa_BadEncodingLimitsExceeded, "file too large: '" + path.string() + "'"};
    }
    std::vector<std::uint8_t> content(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 bytes before the recorded size is reached means the file shrank, and it is
        // reported as EIO.
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return failure(OpcUa_BadNotReadable, "cannot read", path, error);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // `bytes` is replaced only on success; on every failure it keeps its previous content.
    bytes = std::move(content);
    return {};
}

} // namespace UaStack
