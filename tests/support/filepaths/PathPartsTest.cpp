// Joining, roots, parents, names, extensions, network paths, sanitising and backup names.
#include "support/filepaths/PathParts.h"

#include <gtest/gtest.h>

namespace ZuvoSrv::File {
namespace path_parts_test {

TEST(PathParts, Join)
{
    // Exactly one separator ends up between two non-empty parts. An empty part adds nothing, and a
    // leading separator on the second part is kept when the first is empty.
    EXPECT_EQ(join_path("a/", "/b"), "a/b");
    EXPECT_EQ(join_path("a", "b"), "a/b");
    EXPECT_EQ(join_path("a/", "b"), "a/b");
    EXPECT_EQ(join_path("a", "/b"), "a/b");
    EXPECT_EQ(join_path("", "/b"), "/b");
    EXPECT_EQ(join_path("a", ""), "a");
    // join_paths skips empty pieces: six pieces, three of them empty, give "a/b/c.txt".
    EXPECT_EQ(join_paths("a", "", "b", "", "", "c.txt"), "a/b/c.txt");
    EXPECT_EQ(join_paths("", "", "x"), "x");
    EXPECT_EQ(to_native_separators("a/b/c"), "a\\b\\c");
}

// Expected root lengths: 3 for a drive with separator, 2 for a bare drive, none for "C:x". The
// "\\?\" prefix adds 4 to the drive root. A network root runs through the separator after the
// server: 9 for "\\server\share". A lone "\\" has no root, and "/" gives 1.
TEST(PathParts, RootLength)
{
    const struct {
        const char* path;
        std::optional<std::size_t> root;
    } cases[] = {
        {"", std::nullopt},    {"C:\\x", 3},           {"C:/x", 3},      {"C:", 2},
        {"C:x", std::nullopt}, {"\\\\?\\C:\\x", 6},    {"\\\\?\\C:", 4}, {"\\\\server\\share", 9},
        {"\\\\server", 8},     {"\\\\", std::nullopt}, {"/usr/lib", 1},  {"usr/lib", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(root_length(c.path), c.root) << c.path;
    }
    // With "\\" as the second argument, a leading forward slash is not treated as a root.
    EXPECT_EQ(root_length("/usr", "\\"), std::nullopt);
}

// A parent keeps its root, as with "/" and "C:\". A bare name has an empty parent. The extension
// is the text after the last dot.
TEST(PathParts, ParentNameAndExtension)
{
    const struct {
        const char* path;
        const char* parent;
        const char* name;
        const char* extension;
    } cases[] = {
        {"/usr/lib/libz.so", "/usr/lib", "libz.so", "so"},
        {"/usr", "/", "usr", ""},
        {"dir/file.tar.gz", "dir", "file.tar.gz", "gz"},
        {"file", "", "file", ""},
        {"C:\\data\\x.txt", "C:\\data", "x.txt", "txt"},
        {"C:\\x", "C:\\", "x", ""},
        {"\\\\server\\share", "\\\\server\\", "share", ""},
        {"a.d/file", "a.d", "file", "d/file"},
        {"dir.ext/", "dir.ext", "", "ext"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
        EXPECT_EQ(file_name(c.path), c.name) << c.path;
        EXPECT_EQ(extension(c.path), c.extension) << c.path;
    }
    std::string path = "a/b.txt";
    // An existing extension is replaced, and a path without one gets it appended.
    EXPECT_EQ(replace_extension(path, ".json"), "a/b.json");
    path = "a/b";
    EXPECT_EQ(replace_extension(path, ".json"), "a/b.json");
}

TEST(PathParts, SplitNetworkPath)
{
    // The server name is split off, and the rest follows without the leading separators.
    UncPath unc = split_unc_path("\\\\server\\share\\x");
    EXPECT_EQ(unc.server, "server");
    EXPECT_EQ(unc.path, "share\\x");
    unc = split_unc_path("\\\\server");
    EXPECT_EQ(unc.server, "server");
    EXPECT_EQ(unc.path, "\\\\server");
    unc = split_unc_path("\\\\x");
    EXPECT_EQ(unc.server, "");
    EXPECT_EQ(unc.path, "\\\\x");
    // Text not in network form keeps an empty server and the whole path.
    unc = split_unc_path("relative/path");
    EXPECT_EQ(unc.server, "");
    EXPECT_EQ(unc.path, "relative/path");
}

// Leading "../" and "..\" pieces are removed, drive colons and the root separator are stripped,
// and runs of separators collapse to one.
TEST(PathParts, SanitizeRelativePath)
{
    const struct {
        const char* path;
        const char* sanitized;
    } cases[] = {
        {"../../etc/passwd", "etc/passwd"},
        {"..\\..\\x", "x"},
        {"..././x", "x"}, // nested: a removal forms a new "../"
        {".././../x", "./x"},
        {"C:\\data\\x", "Cdata\\x"},
        {"C:/data//x", "Cdata/x"},
        {"a\\\\\\\\b", "a\\b"},
        {"plain/name.txt", "plain/name.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_relative_path(c.path), c.sanitized) << c.path;
    }
}

TEST(PathParts, RelativeAndBackupNames)
{
    EXPECT_FALSE(is_relative("/etc"));
    EXPECT_TRUE(is_relative("etc/x"));
    EXPECT_TRUE(is_relative("./x"));
    // An empty path counts as relative.
    EXPECT_TRUE(is_relative(""));

    // The name is checked only for its "backup_" start, the absence of ':' and the final "Z".
    const std::string name = backup_name();
    EXPECT_TRUE(name.starts_with("backup_"));
    EXPECT_EQ(name.find(':'), std::string::npos);
    EXPECT_TRUE(name.ends_with("Z"));
    // Only the file name of the argument is kept, so "../" is dropped, and it follows the stamp
    // after a dot.
    const std::string path = backup_path("../config.json");
    EXPECT_TRUE(path.starts_with("backup_"));
    EXPECT_TRUE(path.ends_with("Z.config.json")) << path;
}

} // namespace
} // namespace path_parts_test
