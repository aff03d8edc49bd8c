#include "connections/security/ClientPkiStore.h"

#include "support/directories/DirectoryOperations.h"
#include "support/directories/FileQueries.h"
#include "support/files/FileContent.h"
#include "support/files/FileHandle.h"
#include "support/filepaths/PathParts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <utility>

namespace ZuvoOpcUa {

namespace {

constexpr const char* kStoreBase = "ZuvoOpcUa";

std::string system_error_text(int error) { return std::strerror(error); }

// A temporary name beside `path` that no other writer of this process uses.
std::string temporary_name(const std::string& path)
{
    static std::atomic<std::uint64_t> counter{0};
    return path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
}

} // namespace

ClientPkiStore ClientPkiStore::for_entry(std::string_view entryName)
{
    ClientPkiStore store;
    store.root = ZuvoSrv::File::join_paths(kStoreBase, entryName, "PKI");
    store.privateFolder = ZuvoSrv::File::join_path(store.root, "private");
    store.publicFolder = ZuvoSrv::File::join_path(store.root, "public");
    store.trustedFolder = ZuvoSrv::File::join_path(store.root, "trusted");
    store.revokedFolder = ZuvoSrv::File::join_path(store.root, "revoked");
    store.privateKeyFile = ZuvoSrv::File::join_path(store.privateFolder, "self_hmi_key.pem");
    store.certificateFile = ZuvoSrv::File::join_path(store.publicFolder, "self_hmi_cert.der");
    return store;
}

bool ClientPkiStore::create_folders(std::string& error) const
{
    errno = 0;
    if (!ZuvoSrv::File::create_directories(privateFolder, ZuvoSrv::File::FilePermissions::OwnerOnly)) {
        error = "cannot create the folder " + privateFolder + ": " + system_error_text(errno);
        return false;
    }
    // A folder made earlier by someone else may be open to others; the key inside must not be.
    struct stat status {};
    if (::lstat(privateFolder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = "the folder " + privateFolder + " is not a directory";
        return false;
    }
    if ((status.st_mode & 077) != 0 && ::chmod(privateFolder.c_str(), 0700) != 0) {
        error = "cannot restrict the folder " + privateFolder + ": " + system_error_text(errno);
        return false;
    }
    for (const std::string* folder : {&publicFolder, &trustedFolder, &revokedFolder}) {
        errno = 0;
        if (!ZuvoSrv::File::create_directories(*folder)) {
            error = "cannot create the folder " + *folder + ": " + system_error_text(errno);
            return false;
        }
    }
    return true;
}

bool is_plain_entry_name(std::string_view name)
{
    if (name.empty() || name.find("..") != std::string_view::npos) {
        return false;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return name != ".";
}

bool replace_store_file(const std::string& path, std::span<const std::uint8_t> bytes, bool ownerOnly,
                        std::string& error)
{
    const std::string temporary = temporary_name(path);
    // OwnerOnly in every case: 0600 from the start and never through a symbolic link.
    const ZuvoSrv::File::NativeHandle handle =
        ZuvoSrv::File::open_file(temporary, ZuvoSrv::File::OpenMode::Write, ZuvoSrv::File::FilePermissions::OwnerOnly);
    if (handle == ZuvoSrv::File::invalidHandle) {
        error = "cannot create " + temporary + ": " + system_error_text(errno);
        return false;
    }
    bool written = ZuvoSrv::File::write_all(handle, bytes.data(), bytes.size());
    int failure = written ? 0 : errno;
    if (written && !ownerOnly && ::fchmod(handle, 0644) != 0) {
        written = false;
        failure = errno;
    }
    if (written && ::fsync(handle) != 0) {
        written = false;
        failure = errno;
    }
    ZuvoSrv::File::close_handle(handle);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        failure = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        error = "cannot write " + path + ": " + system_error_text(failure);
    }
    return written;
}

bool read_store_file(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    const ZuvoSrv::File::FileStatus status = ZuvoSrv::File::file_status(path);
    if (status.kind != ZuvoSrv::File::kindFile &&
        status.kind != ZuvoSrv::File::kindFile + ZuvoSrv::File::kindReadOnly) {
        return false;
    }
    if (status.size > kMaxStoreFileSize) {
        return false;
    }
    ZuvoSrv::File::FileContent content;
    if (!content.load(path, true) || content.bytes.size() > kMaxStoreFileSize) {
        return false;
    }
    bytes = std::move(content.bytes);
    return true;
}

namespace {

// The mutexes of the stores locked now, by absolute path: an entry lives while a StoreLock holds
// its mutex, and goes with the last one. Made once and never destroyed (a worker may let go of a
// lock while the process exits); empty whenever no store is locked, so it holds no memory then.
struct StoreMutexes {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<std::mutex>> byPath;
};

StoreMutexes& store_mutexes()
{
    alignas(StoreMutexes) static unsigned char storage[sizeof(StoreMutexes)];
    static StoreMutexes* const instance = new (storage) StoreMutexes();
    return *instance;
}

} // namespace

StoreLock::StoreLock(std::string key, std::shared_ptr<std::mutex> mutex)
    : key_(std::move(key)), mutex_(std::move(mutex)), lock_(*mutex_)
{
}

void StoreLock::unlock() noexcept
{
    if (lock_.owns_lock()) {
        lock_.unlock();
    }
    if (!mutex_) {
        return;
    }
    StoreMutexes& mutexes = store_mutexes();
    std::lock_guard registryLock(mutexes.mutex);
    mutex_.reset();
    // The last holder takes the entry out (a later lock_store makes a new one).
    if (const auto entry = mutexes.byPath.find(key_); entry != mutexes.byPath.end() && entry->second.expired()) {
        mutexes.byPath.erase(entry);
    }
}

StoreLock lock_store(const ClientPkiStore& store)
{
    std::error_code error;
    std::filesystem::path key = std::filesystem::absolute(store.root, error);
    std::string keyText = error ? store.root : key.lexically_normal().string();
    std::shared_ptr<std::mutex> storeMutex;
    {
        StoreMutexes& mutexes = store_mutexes();
        std::lock_guard registryLock(mutexes.mutex);
        std::weak_ptr<std::mutex>& slot = mutexes.byPath[keyText];
        storeMutex = slot.lock();
        if (!storeMutex) {
            try {
                storeMutex = std::make_shared<std::mutex>();
            } catch (...) {
                mutexes.byPath.erase(keyText); // the empty entry made above
                throw;
            }
            slot = storeMutex;
        }
    }
    // Waits outside the registry's lock; the entry lives while this lock holds its mutex.
    return StoreLock(std::move(keyText), std::move(storeMutex));
}

std::size_t stores_locked()
{
    StoreMutexes& mutexes = store_mutexes();
    std::lock_guard registryLock(mutexes.mutex);
    return mutexes.byPath.size();
}

} // namespace ZuvoOpcUa
