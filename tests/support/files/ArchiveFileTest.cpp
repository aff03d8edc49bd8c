// Archive files: end blocks, plain and gzip output (checked with the gzip tool), header fields.
#include "support/files/ArchiveFile.h"
#include "tests/support/files/RunCommand.h"
#include "tests/support/files/TempDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace ZuvoSrv::File {
namespace archive_file_test {

using Bytes = std::vector<std::uint8_t>;

std::string gunzip(const std::string& path)
{
    return testing::run_command("gzip -dc " + testing::shell_quoted(path) + " 2>/dev/null").output;
}

TEST(ArchiveFile, PlainFileEndsWithTwoZeroBlocks)
{
    testing::TempDirectory dir;
    Bytes archive(512, 'h');
    EXPECT_TRUE(write_archive_file(archive, dir / "a.tar", false));
    ASSERT_EQ(archive.size(), 512U + 1024U);
    EXPECT_EQ(Bytes(archive.begin() + 512, archive.end()), Bytes(1024, 0));
    EXPECT_EQ(dir.read("a.tar"), std::string(archive.begin(), archive.end()));

    Bytes other;
    append_archive_end(other);
    EXPECT_EQ(other, Bytes(1024, 0));
    EXPECT_FALSE(write_archive_file(other, dir / "missing/a.tar", false));
}

TEST(ArchiveFile, CompressedFileIsGzipOfTheWholeArchive)
{
    testing::TempDirectory dir;
    // Several pieces of 4,095 bytes and a short last one, not all alike.
    Bytes archive(3 * 4095 + 100);
    for (std::size_t i = 0; i < archive.size(); ++i) {
        archive[i] = static_cast<std::uint8_t>((i * 7919) % 251);
    }
    EXPECT_TRUE(write_archive_file(archive, FileHandle(dir / "a.tar.gz", true), true));
    const std::string packed = dir.read("a.tar.gz");
    ASSERT_GE(packed.size(), 2U);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8B);
    EXPECT_EQ(gunzip(dir / "a.tar.gz"), std::string(archive.begin(), archive.end()));
}

TEST(ArchiveFile, CompressedFileWhoseLastPieceIsTiny)
{
    testing::TempDirectory dir;
    // With the end blocks 4,096 bytes: a piece of 4,095 bytes, then one of a single byte that
    // must still carry the end of the stream and the gzip trailer.
    for (std::size_t size : {std::size_t{3072}, std::size_t{0}}) {
        Bytes archive(size, 'a');
        EXPECT_TRUE(write_archive_file(archive, dir / "a.tar.gz", true)) << size;
        EXPECT_EQ(gunzip(dir / "a.tar.gz"), std::string(archive.begin(), archive.end())) << size;
    }
}

TEST(ArchiveHeader, SizeFieldAndClearing)
{
    const struct {
        const char* field; // the 11 characters at offset 124
        std::uint64_t size;
    } cases[] = {
        {"00000001750", 1000}, {"00000000000", 0}, {"77777777777", 8589934591ULL},
        {"0 0 0 0 012", 10}, // blanks after the first character are skipped
        {" 0000000012", 10}, // a leading blank counts as its low bits (0)
    };
    std::array<std::uint8_t, 512> block{};
    for (const auto& c : cases) {
        std::memcpy(block.data() + 124, c.field, 11);
        EXPECT_EQ(archive_entry_size(block), c.size) << c.field;
    }
    block.fill(0xAB);
    clear_archive_header(block);
    EXPECT_EQ(block, (std::array<std::uint8_t, 512>{}));
}

} // namespace archive_file_test
} // namespace ZuvoSrv::File
