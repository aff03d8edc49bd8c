// The PKI store's layout and file operations: entry names that may become a folder, the folder
// modes, file replacement through a temporary name (never through a symbolic link, never losing
// the old file), capped reads and the per-store lock.
#include "connections/security/ClientPkiStore.h"
#include "tests/connections/security/SecurityTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace ZuvoOpcUa {
namespace client_pki_store_test {

namespace fs = std::filesystem;
using ZuvoTest::mode_of;

// Names are accepted only as a single folder level. Rejected here: empty, the dot entries, any
// "..", either slash, and NUL or control bytes (newline, tab, DEL). The UTF-8 case shows that
// bytes above 0x7F still pass.
TEST(ClientPkiStoreTest, EntryNamesThatMayBecomeAFolder)
{
    const struct {
        const char* label;
        std::string name;
        bool plain;
    } cases[] = {
        {"ordinary", "Sec1", true},
        {"spaces and dots", "Line 2.secure", true},
        {"UTF-8", "Sicherheit \xC3\xBC", true},
        {"empty", "", false},
        {"dot", ".", false},
        {"parent", "..", false},
        {"parent inside", "a..b", false},
        {"slash", "a/b", false},
        {"leading slash", "/etc", false},
        {"backslash", "a\\b", false},
        {"NUL", std::string("a\0b", 3), false},
        {"newline", "a\nb", false},
        {"tab", "a\tb", false},
        {"DEL", "a\x7F", false},
    };
    // The label goes into each failure message, because the table gives no other way to tell which
    // row failed.
    for (const auto& c : cases) {
        EXPECT_EQ(is_plain_entry_name(c.name), c.plain) << c.label;
    }
}

// for_entry only builds relative path strings and creates nothing, so this test needs no scratch
// directory. The key and certificate file names are the same for every entry; only the entry level
// differs.
TEST(ClientPkiStoreTest, LayoutBelowTheWorkingDirectory)
{
    const ClientPkiStore store = ClientPkiStore::for_entry("Sec1");
    EXPECT_EQ(store.root, "ZuvoOpcUa/Sec1/PKI");
    EXPECT_EQ(store.privateFolder, "ZuvoOpcUa/Sec1/PKI/private");
    EXPECT_EQ(store.publicFolder, "ZuvoOpcUa/Sec1/PKI/public");
    EXPECT_EQ(store.trustedFolder, "ZuvoOpcUa/Sec1/PKI/trusted");
    EXPECT_EQ(store.revokedFolder, "ZuvoOpcUa/Sec1/PKI/revoked");
    EXPECT_EQ(store.privateKeyFile, "ZuvoOpcUa/Sec1/PKI/private/self_hmi_key.pem");
    EXPECT_EQ(store.certificateFile, "ZuvoOpcUa/Sec1/PKI/public/self_hmi_cert.der");
}

TEST(ClientPkiStoreTest, FoldersWithThePrivateOneKeptToItsOwner)
{
    // Every relative store path below resolves inside the directory this guard provides, so ok()
    // must hold before any of them is used.
    ZuvoTest::ScopedWorkingDirectory cwd;
    ASSERT_TRUE(cwd.ok());
    const ClientPkiStore store = ClientPkiStore::for_entry("Sec1");
    std::string error;
    ASSERT_TRUE(store.create_folders(error)) << error;
    for (const auto& folder : {store.privateFolder, store.publicFolder, store.trustedFolder, store.revokedFolder}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    EXPECT_EQ(mode_of(store.privateFolder), 0700u);
    // "ZuvoOpcUa" did not exist before this call, so it was made on the way down. It gets the same
    // 0700 as the private folder, which closes off the path above the key as well.
    EXPECT_EQ(mode_of("ZuvoOpcUa"), 0700u) << "levels made on the way to the private folder";

    {
        SCOPED_TRACE("an existing private folder open to others is narrowed");
        // create_folders has to narrow a folder that already exists, not just set the mode when it
        // creates one; a 0755 left from earlier is pulled back to 0700.
        ASSERT_EQ(::chmod(store.privateFolder.c_str(), 0755), 0);
        ASSERT_TRUE(store.create_folders(error)) << error;
        EXPECT_EQ(mode_of(store.privateFolder), 0700u);
    }
    {
        SCOPED_TRACE("a symbolic link in place of the private folder is refused");
        const ClientPkiStore linked = ClientPkiStore::for_entry("Linked");
        // Only the PKI level is made as a real folder, so the private level is the one and only
        // link. The link points at an absolute folder inside the scratch directory.
        fs::create_directories("ZuvoOpcUa/Linked/PKI");
        fs::create_directories("elsewhere");
        fs::create_directory_symlink(cwd.path() / "elsewhere", linked.privateFolder);
        // The call must fail rather than follow the link, and the error must name the private
        // folder.
        EXPECT_FALSE(linked.create_folders(error));
        EXPECT_NE(error.find("private"), std::string::npos) << error;
    }
}

TEST(ClientPkiStoreTest, FilesAreReplacedWholeAndNeverThroughALink)
{
    ZuvoTest::ScopedWorkingDirectory cwd;
    ASSERT_TRUE(cwd.ok());
    const std::vector<std::uint8_t> first{'o', 'l', 'd'};
    const std::vector<std::uint8_t> second{'n', 'e', 'w', '!'};
    std::string error;

    // The third argument picks the mode: true gives 0600 for the key, false gives 0644 for the
    // certificate.
    ASSERT_TRUE(replace_store_file("key.pem", first, true, error)) << error;
    EXPECT_EQ(ZuvoTest::file_bytes("key.pem"), first);
    EXPECT_EQ(mode_of("key.pem"), 0600u);
    ASSERT_TRUE(replace_store_file("cert.der", first, false, error)) << error;
    EXPECT_EQ(mode_of("cert.der"), 0644u);

    {
        SCOPED_TRACE("a link at the target is replaced, its target left alone");
        {
            std::ofstream("victim") << "keep";
        }
        // linked.pem is a symbolic link to victim. Replacing linked.pem must swap out the link
        // entry itself, leaving a regular file, while victim keeps "keep".
        fs::create_symlink(cwd.path() / "victim", "linked.pem");
        ASSERT_TRUE(replace_store_file("linked.pem", second, true, error)) << error;
        EXPECT_FALSE(fs::is_symlink("linked.pem"));
        EXPECT_EQ(ZuvoTest::file_bytes("linked.pem"), second);
        EXPECT_EQ(ZuvoTest::file_bytes("victim"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    }
    {
        SCOPED_TRACE("a failed replacement keeps the old file and leaves no temporary file");
        fs::create_directory("folder");
        // A folder at the target path makes the replacement fail, and the error names that path.
        EXPECT_FALSE(replace_store_file("folder", second, true, error));
        EXPECT_NE(error.find("folder"), std::string::npos) << error;
        // A missing parent folder also fails.
        EXPECT_FALSE(replace_store_file("missing/key.pem", second, true, error));
        std::size_t entries = 0;
        // There are exactly five entries after two failed and three successful replacements. So no
        // temporary file was left behind by any of them.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(cwd.path())) {
            ++entries;
        }
        EXPECT_EQ(entries, 5u) << "key.pem, cert.der, victim, linked.pem, folder";
        EXPECT_EQ(ZuvoTest::file_bytes("key.pem"), first);
    }
}

TEST(ClientPkiStoreTest, ReadsAreCappedAndMissingFilesFail)
{
    ZuvoTest::ScopedWorkingDirectory cwd;
    ASSERT_TRUE(cwd.ok());
    std::vector<std::uint8_t> bytes{1, 2, 3};
    // On failure the output vector keeps its earlier three bytes; it is neither cleared nor
    // resized.
    EXPECT_FALSE(read_store_file("missing", bytes));
    EXPECT_EQ(bytes.size(), 3u) << "untouched on failure";
    fs::create_directory("folder");
    EXPECT_FALSE(read_store_file("folder", bytes));

    std::string error;
    const std::vector<std::uint8_t> small(100, 7);
    ASSERT_TRUE(replace_store_file("small", small, false, error));
    ASSERT_TRUE(read_store_file("small", bytes));
    EXPECT_EQ(bytes, small);
    // Writing is not capped: a file one byte over kMaxStoreFileSize is written successfully, and
    // only the read of it is refused.
    const std::vector<std::uint8_t> large(kMaxStoreFileSize + 1, 7);
    ASSERT_TRUE(replace_store_file("large", large, false, error));
    EXPECT_FALSE(read_store_file("large", bytes));
}

// The lock is keyed by the store's entry, not by the object. A second for_entry("A") object waits
// on A's lock, while B's lock is taken at once.
TEST(ClientPkiStoreTest, OneLockPerStore)
{
    const ClientPkiStore a = ClientPkiStore::for_entry("A");
    const ClientPkiStore b = ClientPkiStore::for_entry("B");
    auto lockA = lock_store(a);
    std::atomic<bool> otherStoreLocked{false};
    std::atomic<bool> sameStoreLocked{false};
    std::thread other([&] {
        auto lockB = lock_store(b);
        otherStoreLocked = true;
    });
    std::thread same([&] {
        auto again = lock_store(ClientPkiStore::for_entry("A"));
        sameStoreLocked = true;
    });
    other.join();
    EXPECT_TRUE(otherStoreLocked);
    // The 50 ms gives the second A locker time to get through if the lock were shared. The check
    // only holds if it is still blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(sameStoreLocked);
    // Once A is released, the waiting thread gets the lock and join returns.
    lockA.unlock();
    same.join();
    EXPECT_TRUE(sameStoreLocked);
}

// The process keeps a store's lock only while it is held or waited for: the stores of entries
// renamed or removed (each name its own store) leave nothing behind, however many names come.
TEST(ClientPkiStoreTest, AStoreLockIsKeptOnlyWhileItIsHeld)
{
    // Other tests may leave stores counted, so the test measures against this baseline rather than
    // zero.
    const std::size_t before = stores_locked();
    {
        auto held = lock_store(ClientPkiStore::for_entry("Held"));
        // Each lock ends with its loop pass, so its entry should be dropped right away.
        for (int i = 0; i < 20; ++i) {
            auto renamed = lock_store(ClientPkiStore::for_entry("Renamed" + std::to_string(i)));
        }
        // Only "Held" is still counted; none of the 20 released names remain.
        EXPECT_EQ(stores_locked(), before + 1) << "the stores let go of are still kept";
        // A waiter keeps the store's lock until it has had it and let go.
        std::atomic<bool> waited{false};
        std::thread waiter([&] {
            auto again = lock_store(ClientPkiStore::for_entry("Held"));
            waited = true;
        });
        // The waiter now blocks on Held. It shares Held's record instead of adding a second one,
        // so the count stays at before + 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(stores_locked(), before + 1);
        held.unlock();
        waiter.join();
        EXPECT_TRUE(waited);
    }
    // After the holder and the waiter have both let go, the count returns to the baseline.
    EXPECT_EQ(stores_locked(), before);
}

} // namespace client_pki_store_test
} // namespace ZuvoOpcUa
