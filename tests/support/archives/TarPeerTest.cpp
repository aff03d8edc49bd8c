// GNU tar of the machine as the peer: it lists and extracts the archives we write, byte for byte,
// and the ustar archives it writes (plain and gzipped) read back with the same names and bytes.
#include "support/archives/TarArchive.h"
#include "support/archives/TarReader.h"

#include "tests/support/archives/TarBlocks.h"
#include "tests/support/files/RunCommand.h"
#include "tests/support/files/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

namespace ZuvoSrv::File {
namespace tar_peer_test {

using testing::Bytes;
using testing::run_command;
using testing::shell_quoted;

// Names and contents that cross block boundaries in every way.
std::map<std::string, std::string> sample_files()
{
    // The fixed seed makes the random content the same on every run; at 70001 bytes it ends in a
    // partial block.
    std::mt19937 generator(7);
    std::string random(70001, '\0');
    for (char& c : random) {
        c = static_cast<char>(generator());
    }
    // The map iterates by name, so the archive order and the expected listing below follow the
    // same sorted order; the 99-byte name is the longest add_entry accepts.
    return {
        {"a.txt", "hello"},
        {"empty", ""},
        {"block.bin", std::string(512, 'b')},
        {"sub/random.bin", random},
        {"sub/deeper/name with spaces.txt", "spaces\n"},
        {std::string(99, 'n'), "long name"},
    };
}

class TarPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test is skipped unless the version text names GNU tar; errors from a missing tar are
        // discarded.
        if (run_command("tar --version 2>/dev/null").output.find("GNU tar") == std::string::npos) {
            GTEST_SKIP() << "GNU tar is not installed";
        }
    }
    // Each test gets its own temporary directory for archives, sources and extracted trees.
    testing::TempDirectory dir_;
};

TEST_F(TarPeer, GnuTarListsAndExtractsOurArchives)
{
    const auto files = sample_files();
    for (bool compress : {false, true}) {
        TarArchive archive;
        for (const auto& [name, content] : files) {
            ASSERT_TRUE(archive.add_entry(Bytes(content.begin(), content.end()), name)) << name;
        }
        const std::string path = dir_ / (compress ? "ours.tar.gz" : "ours.tar");
        ASSERT_TRUE(write_archive_file(archive.bytes, path, compress));

        // stderr is merged into the output, so any warning from tar breaks the comparison with the
        // exact listing.
        const auto listing = run_command("tar -tf " + shell_quoted(path) + " 2>&1");
        EXPECT_EQ(listing.status, 0) << listing.output;
        std::string expected;
        for (const auto& [name, content] : files) {
            expected += name + "\n";
        }
        // No directory entries are written, so only the file names appear, one per line.
        EXPECT_EQ(listing.output, expected);

        // Each mode extracts into its own directory, so the gzip pass cannot find files left by
        // the plain pass.
        const std::string out = dir_ / (compress ? "out-gz" : "out");
        std::filesystem::create_directory(out);
        const auto extract = run_command("tar -xf " + shell_quoted(path) + " -C " + shell_quoted(out) + " 2>&1");
        EXPECT_EQ(extract.status, 0) << extract.output;
        // Extraction must print nothing, since any complaint about our headers would show up here.
        EXPECT_EQ(extract.output, "");
        for (const auto& [name, content] : files) {
            // tar itself creates sub/ and sub/deeper/ from the file paths, because the archive
            // holds no directory entries for them.
            std::ifstream stream(out + "/" + name, std::ios::binary);
            const std::string read((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            EXPECT_TRUE(read == content) << name << (compress ? " (gzip)" : "");
        }
    }
}

TEST_F(TarPeer, UstarArchivesOfGnuTarReadBack)
{
    const auto files = sample_files();
    // The nested directories must exist before dir_.write places files under them.
    std::filesystem::create_directories(dir_ / "src/sub/deeper");
    std::string names;
    for (const auto& [name, content] : files) {
        dir_.write("src/" + name, content);
        // Names are shell-quoted because one contains spaces.
        names += " " + shell_quoted(name);
    }
    for (bool gzip : {false, true}) {
        const std::string path = dir_ / (gzip ? "theirs.tar.gz" : "theirs.tar");
        // Besides each file by name, "sub" is added as a directory, so tar also writes directory
        // entries and the files under sub a second time.
        const auto created =
            run_command("tar --format=ustar " + std::string(gzip ? "-czf " : "-cf ") + shell_quoted(path) + " -C " +
                        shell_quoted(dir_ / "src") + names + " sub 2>&1");
        ASSERT_EQ(created.status, 0) << created.output;

        TarReadStatus status;
        const auto entries = read_tar_file(path, gzip, status);
        EXPECT_EQ(status, TarReadStatus::Ended) << tar_read_status_text(status);
        std::map<std::string, std::string> read;
        std::vector<std::string> directories;
        for (const auto& e : entries) {
            if ((e.status.kind & kindDirectory) != 0) {
                directories.push_back(e.path);
            } else if (!read.contains(e.path)) { // sub/... comes twice: by name and inside sub
                read[e.path] = std::string(e.bytes.begin(), e.bytes.end());
                // The size in the header must match the bytes actually read for each file.
                EXPECT_EQ(e.status.size, e.bytes.size());
            }
        }
        EXPECT_EQ(read, files) << (gzip ? "gzip" : "plain");
        // GNU tar's directory entries come back with a trailing slash, in the order tar wrote
        // them.
        EXPECT_EQ(directories, (std::vector<std::string>{"sub/", "sub/deeper/"}));
    }
}

} // namespace tar_peer_test
} // namespace ZuvoSrv::File
