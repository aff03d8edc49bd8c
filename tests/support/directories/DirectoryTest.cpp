// Directory creation, copying, moving, removal, listing and queries in a temporary directory.
#include "support/directories/DirectoryListing.h"
#include "support/directories/DirectoryOperations.h"
#include "support/directories/FileQueries.h"
#include "support/directories/Folders.h"
#include "tests/support/files/TempDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ZuvoSrv::File {
namespace directory_test {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Returns only the permission bits of the path itself: setuid, setgid, sticky, and rwx for owner,
// group and others. lstat does not follow a final symbolic link. If the call fails, the
// zero-initialised struct is left as it was, so a missing path yields 0.
unsigned mode_of(const std::string& path)
{
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Runs in the directory and returns to the previous working directory afterwards.
class WorkingDirectory {
public:
    // previous_ is initialised before the body runs, so the old directory is captured before the
    // switch. If fs::current_path(path) throws, the object is never built and there is nothing to
    // restore.
    explicit WorkingDirectory(const std::string& path) : previous_(fs::current_path()) { fs::current_path(path); }
    // Restoring happens here, so the switch is undone even when an EXPECT fails or the test body
    // returns early; the working directory is process-wide state shared by every test.
    ~WorkingDirectory() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// Each row pairs a path with its expected exists, file and directory answers. "f/below" uses a
// regular file as a folder component, and the test expects that to read as absent rather than as
// an error.
TEST(FileQueries, KindsOfPaths)
{
    testing::TempDirectory dir;
    dir.write("f", "12345");
    const struct {
        std::string path;
        bool exists, file, directory;
    } cases[] = {
        {dir / "f", true, true, false},
        {dir.path(), true, false, true},
        {dir / "missing", false, false, false},
        {dir / "f/below", false, false, false},
    };
    for (const auto& c : cases) {
        // Streaming c.path labels a failure with the row that produced it.
        EXPECT_EQ(exists(c.path), c.exists) << c.path;
        EXPECT_EQ(is_file(c.path), c.file) << c.path;
        EXPECT_EQ(is_directory(c.path), c.directory) << c.path;
    }
    const FileStatus status = file_status(dir / "f");
    EXPECT_EQ(status.kind, kindFile);
    // 5 is the byte count of "12345" written above.
    EXPECT_EQ(status.size, 5U);
    // Both times are converted to double so EXPECT_NEAR can allow 60 seconds of slack between
    // writing the file and reading the clock.
    EXPECT_NEAR(static_cast<double>(status.modificationTime), static_cast<double>(::time(nullptr)), 60.0);
    EXPECT_EQ(file_status(dir.path()).kind, kindDirectory);
    // A missing path is expected to report kindMissing with zero size and zero time rather than
    // fail.
    const FileStatus missing = file_status(dir / "missing");
    EXPECT_EQ(missing.kind, kindMissing);
    EXPECT_EQ(missing.size, 0U);
    EXPECT_EQ(missing.modificationTime, 0);
}

TEST(FileQueries, ReadOnlyAttribute)
{
    testing::TempDirectory dir;
    dir.write("f", "x");
    EXPECT_FALSE(is_read_only(dir / "f"));
    EXPECT_TRUE(set_read_only(dir / "f", true));
    EXPECT_TRUE(is_read_only(dir / "f"));
    // The read-only flag is combined with the kind by addition, so a read-only file reads as
    // kindFile + kindReadOnly.
    EXPECT_EQ(file_status(dir / "f").kind, kindFile + kindReadOnly);
    EXPECT_TRUE(set_read_only(dir / "f", true)); // no change needed
    // Writing attributeNormal through set_attributes is expected to clear the read-only flag set
    // above.
    EXPECT_TRUE(set_attributes(dir / "f", make_file_status(attributeNormal, 0, 0)));
    EXPECT_FALSE(is_read_only(dir / "f"));
    // A missing file makes set_read_only return false rather than create anything.
    EXPECT_FALSE(set_read_only(dir / "missing", true));
    // set_attributes is expected to reject invalidAttributes and return false.
    EXPECT_FALSE(set_attributes(dir / "f", make_file_status(invalidAttributes, 0, 0)));
}

TEST(CreateDirectories, RelativeLevelsBelowWorkingDirectory)
{
    testing::TempDirectory dir;
    // Relative paths below resolve against the working directory, which this switches into the
    // temporary directory. Because it is declared after dir, it is destroyed first, so the
    // previous directory is back before the temporary one is removed.
    const WorkingDirectory inside(dir.path());
    EXPECT_TRUE(create_directories("./ZuvoOpcUa/Sec1/PKI/private"));
    EXPECT_TRUE(fs::is_directory(dir / "ZuvoOpcUa/Sec1/PKI/private"));
    EXPECT_TRUE(create_directories("./ZuvoOpcUa/Sec1/PKI/private")); // all exist already
    // Doubled separators and a trailing separator are accepted, and the levels are still created.
    EXPECT_TRUE(create_directories("ZuvoOpcUa//Sec1/PKI/trusted/"));
    EXPECT_TRUE(fs::is_directory(dir / "ZuvoOpcUa/Sec1/PKI/trusted"));
    // An empty path is expected to succeed with nothing to create.
    EXPECT_TRUE(create_directories(""));

    // create_directory tells a new folder from an existing one through distinct return values.
    EXPECT_EQ(create_directory("single"), directoryCreated);
    EXPECT_EQ(create_directory("single"), directoryExisted);
    dir.write("plain", "x");
    EXPECT_EQ(create_directory("plain"), 0); // a file in the way is no directory
}

TEST(CreateDirectories, FileInTheWayFailsAtTheNextLevel)
{
    testing::TempDirectory dir;
    fs::create_directory(dir / "a");
    dir.write("a/f", "x");
    // a/f is a regular file, so the level a/f/b cannot be made. The test expects failure, ENOTDIR
    // in errno, and nothing left behind.
    EXPECT_FALSE(create_directories(dir / "a/f/b/c"));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(fs::exists(dir / "a/f/b"));
    EXPECT_TRUE(create_directories(dir / "a/g/h")); // absolute path
    EXPECT_TRUE(fs::is_directory(dir / "a/g/h"));
}

TEST(CreateDirectories, OwnerOnlyLevelsAre0700AndLinksRefused)
{
    testing::TempDirectory dir;
    // Clearing the umask keeps the default mode of shared folders from being masked, so 0777 can
    // be checked; the old mask is put back before the checks run.
    const mode_t previous = ::umask(0);
    EXPECT_TRUE(create_directories(dir / "pki/private", FilePermissions::OwnerOnly));
    EXPECT_TRUE(create_directories(dir / "open/folder"));
    ::umask(previous);
    // The intermediate level pki gets 0700 too, not just the last folder created.
    EXPECT_EQ(mode_of(dir / "pki"), 0700U);
    EXPECT_EQ(mode_of(dir / "pki/private"), 0700U);
    EXPECT_EQ(mode_of(dir / "open/folder"), 0777U);

    fs::create_directory(dir / "elsewhere");
    // linked is a symbolic link to elsewhere, used to check whether owner-only creation goes
    // through links.
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    // Owner-only creation refuses to pass through the link, and the next line checks that nothing
    // appeared at the link's target.
    EXPECT_FALSE(create_directories(dir / "linked/private", FilePermissions::OwnerOnly));
    EXPECT_FALSE(fs::exists(dir / "elsewhere/private"));
    // Owner-only create_directory on the link itself returns 0, the same result as for a file in
    // the way.
    EXPECT_EQ(create_directory(dir / "linked", FilePermissions::OwnerOnly), 0);
    // Shared creation follows the link as usual.
    EXPECT_TRUE(create_directories(dir / "linked/shared"));
    EXPECT_TRUE(fs::is_directory(dir / "elsewhere/shared"));
}

TEST(CopyAndMove, CopyTreeIntoItsOwnSubfolder)
{
    testing::TempDirectory dir;
    fs::create_directories(dir / "src/sub");
    dir.write("src/a.txt", "A");
    dir.write("src/sub/b.txt", "B");
    dir.write("src/skip.txt", "S");
    int error = 0;
    // The copy target lies inside the source, and the exclusion list holds full paths, so only
    // src/skip.txt is left out.
    EXPECT_TRUE(copy(dir / "src", dir / "src/copy", {dir / "src/skip.txt"}, error));
    EXPECT_EQ(dir.read("src/copy/a.txt"), "A");
    EXPECT_EQ(dir.read("src/copy/sub/b.txt"), "B");
    EXPECT_FALSE(fs::exists(dir / "src/copy/skip.txt"));
    // The copy does not descend into its own freshly made target, so no copy/copy level appears.
    EXPECT_FALSE(fs::exists(dir / "src/copy/copy"));
    // The same with the target spelt differently.
    EXPECT_TRUE(copy(dir / "src", dir / "src/./again/", {}));
    EXPECT_EQ(dir.read("src/again/sub/b.txt"), "B");
    EXPECT_FALSE(fs::exists(dir / "src/again/again"));

    // A file over a read-only file.
    dir.write("target.txt", "old");
    // The target is made owner-read-only; the copy is still expected to succeed and replace its
    // content.
    fs::permissions(dir / "target.txt", fs::perms::owner_read);
    EXPECT_TRUE(copy(dir / "src/a.txt", dir / "target.txt"));
    EXPECT_EQ(dir.read("target.txt"), "A");
    // A missing source returns false and reports ENOENT through the error out-parameter, which was
    // zeroed earlier.
    EXPECT_FALSE(copy(dir / "missing", dir / "x", {}, error));
    EXPECT_EQ(error, ENOENT);
}

TEST(CopyAndMove, MoveOntoFolderAndFallback)
{
    testing::TempDirectory dir;
    fs::create_directory(dir / "folder");
    dir.write("file.txt", "F");
    // Moving a file onto an existing folder places it inside the folder under its own name.
    EXPECT_TRUE(move(dir / "file.txt", dir / "folder"));
    EXPECT_EQ(dir.read("folder/file.txt"), "F");
    EXPECT_FALSE(fs::exists(dir / "file.txt"));

    // An existing target file is replaced (write-to-temporary-then-rename).
    dir.write("new.tmp", "new");
    dir.write("current", "old");
    EXPECT_TRUE(move(dir / "new.tmp", dir / "current"));
    EXPECT_EQ(dir.read("current"), "new");

    // A directory onto a non-empty directory: refused, unless copying is allowed.
    fs::create_directories(dir / "from/inner");
    dir.write("from/inner/x", "X");
    fs::create_directories(dir / "to/other");
    int error = 0;
    // With the third argument false, moving a folder onto a non-empty folder fails and leaves a
    // nonzero error.
    EXPECT_FALSE(move(dir / "from", dir / "to", false, error));
    EXPECT_NE(error, 0);
    // With the third argument true, the move falls back to copying: the contents of from end up in
    // to, and from is removed.
    EXPECT_TRUE(move(dir / "from", dir / "to", true, error));
    EXPECT_EQ(dir.read("to/inner/x"), "X");
    EXPECT_FALSE(fs::exists(dir / "from"));
    // A missing source fails even when copying is allowed.
    EXPECT_FALSE(move(dir / "missing", dir / "to", true, error));
}

TEST(RemoveDirectory, TreeWithTrailingSeparatorAndLinksNotFollowed)
{
    testing::TempDirectory dir;
    fs::create_directories(dir / "tree/a/b");
    dir.write("tree/a/b/f", "x");
    dir.write("tree/g", "y");
    fs::create_directory(dir / "outside");
    dir.write("outside/keep", "k");
    // The link inside the tree points outside it, to check whether removal deletes through links.
    fs::create_directory_symlink(dir / "outside", dir / "tree/a/link");
    // The trailing separator is accepted. The link is removed without deleting its target, as the
    // read of outside/keep confirms.
    EXPECT_TRUE(remove_directory(dir / "tree/"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(dir.read("outside/keep"), "k");

    fs::create_directory_symlink(dir / "outside", dir / "toplink");
    int error = 0;
    // A symbolic link to a folder, given as the folder to remove, is refused with ENOTDIR, and its
    // target stays untouched.
    EXPECT_FALSE(remove_directory(dir / "toplink", error));
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_EQ(dir.read("outside/keep"), "k");

    EXPECT_FALSE(remove_directory(dir / "missing", error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(delete_file(dir / "outside/keep"));
    // delete_file refuses a folder.
    EXPECT_FALSE(delete_file(dir / "outside", error));
    // The file was already deleted two lines above, so this call fails with ENOENT.
    EXPECT_FALSE(delete_file(dir / "outside/keep", error));
    EXPECT_EQ(error, ENOENT);
}

TEST(ListDirectory, FlagsExtensionsAndOrder)
{
    testing::TempDirectory dir;
    // root refers to the temporary directory's own path, and p builds the expected entries by
    // joining root and a name with "/".
    const std::string& root = dir.path();
    fs::create_directories(dir / "b/deep");
    dir.write("a.json", "");
    dir.write("c.txt", "");
    dir.write("b/x.json", "");
    dir.write("b/deep/y.json", "");
    dir.write("my.Config.json", "");
    const auto p = [&](const char* name) { return root + "/" + name; };

    // Flag 0 lists only top-level files, sorted by name; "*" matches every name.
    EXPECT_EQ(list_directory(root, "*", 0), (Paths{p("a.json"), p("c.txt"), p("my.Config.json")}));
    // A trailing separator on the folder does not double the separator in the results;
    // listDirectories adds folders in name order.
    EXPECT_EQ(list_directory(root + "/", "*", listDirectories),
              (Paths{p("a.json"), p("b"), p("c.txt"), p("my.Config.json")}));
    EXPECT_EQ(list_directory(root, "*", listDirectories | listDirectoriesOnly), (Paths{p("b")}));
    // In a recursive listing, a folder's contents come before the folder itself: b/deep/y.json
    // precedes b/deep, and both precede b/x.json and then b.
    EXPECT_EQ(
        list_directory(root, "*", listDirectories | listRecursive),
        (Paths{p("a.json"), p("b/deep/y.json"), p("b/deep"), p("b/x.json"), p("b"), p("c.txt"), p("my.Config.json")}));
    // "json" matches names ending in .json, including the multi-dot my.Config.json. b/x.json is
    // missing because the listing is not recursive.
    EXPECT_EQ(list_directory(root, "json", 0), (Paths{p("a.json"), p("my.Config.json")}));
    EXPECT_EQ(list_directory(root, "Config.json", 0), (Paths{p("my.Config.json")}));
    // Given a file instead of a folder, with false as the last argument, the result is that file
    // alone.
    EXPECT_EQ(list_directory(p("c.txt"), "txt", 0, false), (Paths{p("c.txt")}));
    // A missing folder yields an empty list rather than an error.
    EXPECT_TRUE(list_directory(p("missing"), "*", 0).empty());
}

TEST(ListDirectory, RemoveObsoleteExtensionFolders)
{
    testing::TempDirectory dir;
    // Creates the folder, including missing parents, and writes one empty file for each name.
    const auto make = [&](const std::string& folder, std::initializer_list<const char*> files) {
        fs::create_directories(dir / folder);
        for (const char* file : files) {
            dir.write(folder + "/" + file, "");
        }
    };
    make("OldExt", {"OldExt.Config.json", "OldExt.Schema.json", "libOldExt.so"});
    make("WinExt", {"WinExt.Config.json", "WinExt.Schema.json", "WinExt.dll"});
    make("KeptExt", {"KeptExt.Config.json", "KeptExt.Schema.json", "libKeptExt.so"});
    make("NoSchema", {"NoSchema.Config.json", "libNoSchema.so"});
    make("historize/x", {"data"});
    make("www", {"index.html"});
    dir.write("logger.db", "");
    dir.write("logger.db-journal", "");
    dir.write("other.db", "");

    // The test expects these to be removed: folders holding both <name>.Config.json and
    // <name>.Schema.json, whether with a .so or a .dll, unless kept; historize and www; and
    // logger.db with its journal. NoSchema and other.db survive.
    EXPECT_EQ(remove_obsolete_extension_folders(dir.path(), {dir / "KeptExt"}), HMI_E_SUCCESS);
    EXPECT_FALSE(fs::exists(dir / "OldExt"));
    EXPECT_FALSE(fs::exists(dir / "WinExt"));
    EXPECT_TRUE(fs::exists(dir / "KeptExt"));
    EXPECT_TRUE(fs::exists(dir / "NoSchema"));
    EXPECT_FALSE(fs::exists(dir / "historize"));
    EXPECT_FALSE(fs::exists(dir / "www"));
    EXPECT_FALSE(fs::exists(dir / "logger.db"));
    EXPECT_FALSE(fs::exists(dir / "logger.db-journal"));
    EXPECT_TRUE(fs::exists(dir / "other.db"));
    // With an empty keep list, KeptExt is removed as well.
    EXPECT_EQ(remove_obsolete_extension_folders(dir.path(), {}), HMI_E_SUCCESS);
    EXPECT_FALSE(fs::exists(dir / "KeptExt"));
}

TEST(Folders, ModuleTemporaryAndWorkingFolders)
{
    const std::string module = module_folder();
    // ASSERT ends the test here, because the checks below build paths from module.
    ASSERT_FALSE(module.empty());
    EXPECT_TRUE(module.ends_with("/"));
    EXPECT_TRUE(fs::exists(module + "test_support"));
    // A second call returns the same text.
    EXPECT_EQ(module_folder(), module);

    const std::string temp = temp_folder();
    EXPECT_TRUE(temp.ends_with("/"));
    EXPECT_TRUE(fs::is_directory(temp));

    testing::TempDirectory dir;
    const std::u16string previous = working_directory_u16();
    ASSERT_FALSE(previous.empty());
    // The temporary path is widened byte by byte into UTF-16 units before the call.
    EXPECT_EQ(change_directory(std::u16string(dir.path().begin(), dir.path().end())), 0);
    // The path is compared in canonical form, so a temporary directory reached through a symbolic
    // link still compares equal.
    EXPECT_EQ(fs::path(working_directory()), fs::canonical(dir.path()));
    // Restores the directory recorded before the switch, so later tests start where they expect.
    EXPECT_EQ(change_directory(previous), 0);
    // A nonexistent folder gives a nonzero result.
    EXPECT_NE(change_directory(u"/no/such/folder"), 0);
}

} // namespace directory_test
} // namespace ZuvoSrv::File
