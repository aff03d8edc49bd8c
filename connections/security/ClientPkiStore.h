// The PKI store of one security entry, below the process's working directory:
// "ZuvoOpcUa/<entry>/PKI" with the folders private (the client key), public (the client
// certificate), trusted and revoked (server certificates and revocation lists), and the store's
// file operations: folders with the private one kept to its owner, files replaced through a
// temporary name and a rename, size-capped reads, and one lock per store that serialises the
// creation and loading of the client's key and certificate within the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvoOpcUa {

// The files of a store are small; a larger one is refused before it is read.
constexpr std::size_t kMaxStoreFileSize = 1024 * 1024;

struct ClientPkiStore {
    std::string root; // "ZuvoOpcUa/<entry>/PKI"
    std::string privateFolder;
    std::string publicFolder;
    std::string trustedFolder;
    std::string revokedFolder;
    std::string privateKeyFile;  // PEM (PKCS #1), mode 0600
    std::string certificateFile; // DER

    // The store of a security entry; the name must have passed is_plain_entry_name.
    static ClientPkiStore for_entry(std::string_view entryName);

    // Creates the four folders with their missing parents: private first, with mode 0700 for it
    // and for every level created on the way (a symbolic link among them is refused, and an
    // existing private folder is narrowed to 0700), then public, trusted and revoked. False
    // with a text naming the folder and the system error on the first failure.
    [[nodiscard]] bool create_folders(std::string& error) const;
};

// A security entry name that can stand as one folder name: not empty, no "/", "\", "..", NUL
// or other control character.
bool is_plain_entry_name(std::string_view name);

// Replaces the file at `path` by `bytes`: written to a temporary file beside it (mode 0600 when
// `ownerOnly`, never through a symbolic link) and renamed over it, so a reader sees the old or
// the new content and never a part. A failure leaves the old file as it was and removes the
// temporary one; false with a text naming the path and the system error.
[[nodiscard]] bool replace_store_file(const std::string& path, std::span<const std::uint8_t> bytes, bool ownerOnly,
                                      std::string& error);

// Reads a whole store file of at most kMaxStoreFileSize bytes; false when it is missing,
// unreadable or too large.
[[nodiscard]] bool read_store_file(const std::string& path, std::vector<std::uint8_t>& bytes);

// The lock of one store, held from lock_store until unlock() or its end. The process keeps a
// store's mutex only while a StoreLock holds it or waits for it: stores of entries renamed or
// removed leave nothing behind.
class StoreLock {
public:
    StoreLock(StoreLock&& other) noexcept = default;
    StoreLock& operator=(StoreLock&&) = delete; // would let go of a mutex still held
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock() { unlock(); }

    // Lets go of the store; later calls do nothing.
    void unlock() noexcept;

private:
    friend StoreLock lock_store(const ClientPkiStore& store);
    StoreLock(std::string key, std::shared_ptr<std::mutex> mutex);

    std::string key_;                   // the store's absolute path
    std::shared_ptr<std::mutex> mutex_; // before lock_: outlives it
    std::unique_lock<std::mutex> lock_;
};

// Holds the store of one root locked for the caller's scope (waits while another thread holds
// it). Stores are told apart by their absolute path, so two connections that share a security
// entry share the lock.
[[nodiscard]] StoreLock lock_store(const ClientPkiStore& store);

// For tests: the stores whose lock is held or waited for now.
std::size_t stores_locked();

} // namespace ZuvoOpcUa
