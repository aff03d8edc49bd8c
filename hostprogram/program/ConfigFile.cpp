#include "hostprogram/program/ConfigFile.h"
#include "hostprogram/program/Utf8Text.h"

#include "hostprogram/common/ConfigStore.h"
#include "hostprogram/common/JsonValue.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZuvoSrv::ConfigFile {

namespace {

std::string directory_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

bool write_all(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// What tells one version of the file from another: a save that renames a new file over it
// changes the inode, a save in place the size or the time of the last change.
struct ConfigFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    explicit ConfigFileIdentity(const struct stat& st)
        : device(st.st_dev), inode(st.st_ino), size(st.st_size), modified(st.st_mtim)
    {
    }
    ConfigFileIdentity() = default;
    bool operator==(const ConfigFileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The file a path names, through every symbolic link: a write replaces that file, in its own
// folder, so that the link stays. A path that does not resolve is its own target (and fails
// when it is read).
std::string config_file_target(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string target = resolved;
    std::free(resolved);
    return target;
}

// Reads the file at target (named path in messages) and the identity of what was read.
// Whether a failed call's errno is a shortage of the process (or the system), not of the file.
bool is_resource_shortage(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
}

std::optional<Value> load_config_file(const std::string& target, const std::string& path, std::string& error,
                                      ConfigFileIdentity* identity, bool* outOfResources = nullptr)
{
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int openErrno = errno;
        error = "cannot open configuration file '" + path + "': " + std::strerror(openErrno);
        if (outOfResources != nullptr) {
            *outOfResources = is_resource_shortage(openErrno);
        }
        return std::nullopt;
    }
    std::string text;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    char chunk[65536];
    while (ok) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    const int savedErrno = errno;
    ::close(fd);
    if (!ok) {
        error = "cannot read configuration file '" + path + "': " + std::strerror(savedErrno);
        if (outOfResources != nullptr) {
            *outOfResources = is_resource_shortage(savedErrno);
        }
        return std::nullopt;
    }
    if (identity != nullptr) {
        *identity = ConfigFileIdentity(st);
    }
    // A UTF-8 byte-order mark is not part of the JSON text.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    if (const std::string problem = Utf8Text::first_invalid_byte(text); !problem.empty()) {
        error = "configuration file '" + path + "' is not UTF-8 text: " + problem + "; save it as UTF-8";
        return std::nullopt;
    }
    std::string why;
    auto root = ConfigStore::from_json_text(text, why);
    if (!root) {
        error = "configuration file '" + path + "': " + why;
        return std::nullopt;
    }
    return root;
}

// Writes the configuration to a new temporary file beside target (mode 0600) and flushes it;
// its name in tmp.
bool write_temporary_config(const std::string& target, const std::string& path, const Value& root, std::string& tmp,
                            std::string& error)
{
    std::string text = HostJson::to_json(root, true);
    text.push_back('\n');
    tmp = target + ".tmp-XXXXXX";
    // mkstemp creates the file with mode 0600.
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = "cannot create a temporary file in '" + directory_of(target) + "': " + std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        error = "cannot write configuration file '" + path + "': " + std::strerror(savedErrno);
    }
    return ok;
}

// Renames tmp over target and makes the rename durable; tmp is gone afterwards either way.
bool rename_config_over(const std::string& tmp, const std::string& target, const std::string& path, std::string& error)
{
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        error = "cannot write configuration file '" + path + "': " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    int dirFd = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// Tries to merge a member this many times while the file keeps changing under the write.
constexpr int kConfigMergeAttempts = 5;

} // namespace

std::optional<Value> load(const std::string& path, std::string& error, bool* outOfResources)
{
    if (outOfResources != nullptr) {
        *outOfResources = false;
    }
    return load_config_file(path, path, error, nullptr, outOfResources);
}

bool save(const std::string& path, const Value& root, std::string& error)
{
    const std::string target = config_file_target(path);
    std::string tmp;
    return write_temporary_config(target, path, root, tmp, error) && rename_config_over(tmp, target, path, error);
}

bool merge_member(const std::string& path, const std::string& memberPath, const Value& value, std::string& error,
                  const std::function<void()>& beforeRename)
{
    const std::string target = config_file_target(path);
    for (int attempt = 0; attempt < kConfigMergeAttempts; ++attempt) {
        ConfigFileIdentity read;
        auto root = load_config_file(target, path, error, &read);
        if (!root) {
            return false;
        }
        ConfigStore merged(std::move(*root));
        if (ErrorValue result = merged.write(memberPath, value); result != HMI_E_SUCCESS) {
            error = "configuration file '" + path + "': the member '" + memberPath + "' cannot be stored in it (" +
                    std::to_string(result) + ")";
            return false;
        }
        std::string tmp;
        if (!write_temporary_config(target, path, merged.snapshot(), tmp, error)) {
            return false;
        }
        if (beforeRename) {
            beforeRename();
        }
        // Saved meanwhile (by an editor): the rename would lose that save, so merge into it again.
        struct stat now {};
        if (::stat(target.c_str(), &now) != 0 || !(ConfigFileIdentity(now) == read)) {
            ::unlink(tmp.c_str());
            continue;
        }
        return rename_config_over(tmp, target, path, error);
    }
    error = "configuration file '" + path + "' changed at each of " + std::to_string(kConfigMergeAttempts) +
            " tries to write the member '" + memberPath + "' into it";
    return false;
}

} // namespace ZuvoSrv::ConfigFile
