// Tar archives in memory: the header we write, name limits, files with a prefix, entries read
// back (directories, PaxHeader entries, the end of the bytes), and the octal helpers.
#include "support/archives/TarArchive.h"
#include "support/archives/TarHeader.h"
#include "support/archives/TarReader.h"

#include "tests/support/archives/TarBlocks.h"
#include "tests/support/files/TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace ZuvoSrv::File {
namespace tar_archive_test {

using testing::append;
using testing::Bytes;
using testing::header;
using testing::text_bytes;

// Copies length bytes from offset as a string, NUL bytes included, so a fixed-width header field
// compares whole; offset plus length must stay within the archive.
std::string field(const Bytes& archive, std::size_t offset, std::size_t length)
{
    return std::string(archive.begin() + static_cast<std::ptrdiff_t>(offset),
                       archive.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

TEST(TarArchive, EntryIsAHeaderAndPaddedDataBlocks)
{
    TarArchive archive;
    ASSERT_TRUE(archive.add_entry(text_bytes("hello"), "a.txt"));
    // One 512-byte header plus "hello" padded to one 512-byte data block gives 1024; add_entry
    // writes no end blocks, which append_archive_end adds separately.
    ASSERT_EQ(archive.bytes.size(), 1024U);
    EXPECT_EQ(archive.entryCount, 1U);
    const Bytes& b = archive.bytes;
    // The name field is 100 bytes, with the name NUL-padded to its full width.
    EXPECT_EQ(field(b, 0, 100), "a.txt" + std::string(95, '\0'));
    // The mode field is eight octal digits with no NUL terminator.
    EXPECT_EQ(field(b, 100, 8), "00100777");
    // uid and gid at 108 and 116 are both eight zero digits, again with no terminator.
    EXPECT_EQ(field(b, 108, 16), "0000000000000000");
    // The size field is 11 octal digits then a NUL, so 5 bytes of data read "00000000005".
    EXPECT_EQ(field(b, 124, 12), std::string("00000000005") + '\0');
    // Byte 147 is the last byte of the mtime field at 136, which holds 11 digits then a NUL.
    EXPECT_EQ(b[147], 0);
    // add_entry stamps the current time, so the parsed mtime must lie within 5 seconds of now.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(static_cast<double>(parse_octal(reinterpret_cast<const char*>(b.data()) + 136, 11)),
                static_cast<double>(now), 5.0);
    // The type flag at 156 is '0', a regular file.
    EXPECT_EQ(b[156], '0');
    // Everything from the link name to the end of the block is zero, so neither ustar magic nor a
    // prefix is written.
    EXPECT_EQ(field(b, 157, 355), std::string(355, '\0'));
    // "hello" fills 5 bytes of its data block and 507 zeros pad it to 512.
    EXPECT_EQ(field(b, 512, 512), "hello" + std::string(507, '\0'));

    // Data of a whole block needs no padding; no data, no data block.
    ASSERT_TRUE(archive.add_entry(Bytes(512, 'x'), "block"));
    ASSERT_TRUE(archive.add_entry({}, "empty"));
    // "block" adds a header and exactly one data block (1024 bytes), and "empty" adds only its
    // header (512).
    EXPECT_EQ(archive.bytes.size(), 1024U + 1024U + 512U);
    EXPECT_EQ(archive.entryCount, 3U);
    FileContent entry;
    // parse_tar_entry returns the bytes the entry takes up: the header at 1024 plus one data
    // block, 1024 in all.
    EXPECT_EQ(parse_tar_entry(archive.bytes.data() + 1024, archive.bytes.data() + archive.bytes.size(), entry), 1024U);
    EXPECT_EQ(entry.path, "block");
}

// A 99-byte name is accepted but 100 is not, which leaves room for a NUL in the 100-byte field;
// "../up" and "/abs/path" are written unchanged.
TEST(TarArchive, RefusesNamesTheHeaderCannotCarry)
{
    const struct {
        const char* label;
        std::string name;
        bool added;
    } cases[] = {
        {"99 bytes", std::string(99, 'n'), true},           {"100 bytes", std::string(100, 'n'), false},
        {"a NUL inside", std::string("a\0b", 3), false},    {"dot-dot kept as given", "../up", true},
        {"leading slash kept as given", "/abs/path", true},
    };
    for (const auto& c : cases) {
        TarArchive archive;
        EXPECT_EQ(archive.add_entry(text_bytes("x"), c.name), c.added) << c.label;
        // A refused name leaves both the bytes and the count untouched.
        EXPECT_EQ(archive.bytes.size(), c.added ? 1024U : 0U) << c.label;
        EXPECT_EQ(archive.entryCount, c.added ? 1U : 0U) << c.label;
        if (c.added) {
            // The end blocks are appended so that the reader sees a complete archive before
            // reading the entry back.
            append_archive_end(archive.bytes);
            const auto entries = read_tar_entries(archive.bytes);
            ASSERT_EQ(entries.size(), 1U) << c.label;
            EXPECT_EQ(entries[0].path, c.name) << c.label;
        }
    }
}

TEST(TarArchive, AddsFilesNamedWithoutThePrefix)
{
    testing::TempDirectory dir;
    dir.write("data.bin", std::string("\0\1\2abc", 6));
    TarArchive archive;
    // The prefix is stripped only when the path starts with it, so here the entry is named
    // "data.bin"; an unrelated or empty prefix keeps the full path.
    ASSERT_TRUE(archive.add_file(dir / "data.bin", dir.path() + "/"));
    ASSERT_TRUE(archive.add_file(dir / "data.bin", "/elsewhere/"));
    ASSERT_TRUE(archive.add_file(dir / "data.bin", ""));
    // A file that cannot be read makes add_file return false and adds no entry, so the count stays
    // at 3.
    EXPECT_FALSE(archive.add_file(dir / "missing", ""));
    EXPECT_EQ(archive.entryCount, 3U);
    append_archive_end(archive.bytes);
    const auto entries = read_tar_entries(archive.bytes);
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].path, "data.bin");
    EXPECT_EQ(entries[1].path, dir / "data.bin");
    EXPECT_EQ(entries[2].path, dir / "data.bin");
    for (const auto& e : entries) {
        // The explicit length keeps the leading NUL and control bytes, which must read back
        // unchanged.
        EXPECT_EQ(e.bytes, text_bytes(std::string_view("\0\1\2abc", 6)));
        EXPECT_EQ(e.status.size, 6U);
    }
}

TEST(TarReader, DirectoriesPaxHeadersAndTheEndOfTheBytes)
{
    Bytes archive;
    // Type '5' is a directory; the reader appends a slash to "logs" and leaves "cache/" as it
    // stands.
    append(archive, header("logs", 0, '5'));
    append(archive, header("cache/", 0, '5'));
    // A type 'x' header with one 512-byte data block yields no entry: the reader skips both
    // blocks, so only three entries come back.
    append(archive, header("PaxHeaders/x@PaxHeader", 512, 'x'));
    append(archive, Bytes(512, '7'));
    append(archive, header("x", 3, '0'));
    append(archive, Bytes{'a', 'b', 'c'});
    append(archive, Bytes(509, 0));
    // entriesEnd is six blocks, 3072 bytes: two directory headers, the PaxHeader and its data, and
    // "x" with its padded data.
    const std::size_t entriesEnd = archive.size();
    append_archive_end(archive);
    // This header lies after the end blocks, so it is never read and the status is Ended.
    append(archive, header("after the end", 0, '0'));

    TarReadStatus status;
    const auto entries = read_tar_entries(archive, status);
    EXPECT_EQ(status, TarReadStatus::Ended);
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].path, "logs/");
    EXPECT_EQ(entries[0].status.kind & kindDirectory, kindDirectory);
    EXPECT_EQ(entries[1].path, "cache/");
    EXPECT_EQ(entries[2].path, "x");
    EXPECT_EQ(entries[2].status.kind, 0U);
    EXPECT_EQ(entries[2].bytes, text_bytes("abc"));

    // Without end blocks the bytes simply run out; a last entry may even lack its padding.
    const auto unpadded = read_tar_entries(std::span(archive.data(), entriesEnd - 509), status);
    EXPECT_EQ(status, TarReadStatus::EndOfData);
    ASSERT_EQ(unpadded.size(), 3U);
    EXPECT_EQ(unpadded[2].bytes, text_bytes("abc"));
    TarRange range(archive.data(), archive.data() + entriesEnd - 509);
    FileContent entry;
    std::uint64_t total = 0;
    // next_entry returns the bytes one entry consumed and 0 once nothing more can be read.
    for (std::uint64_t length; (length = range.next_entry(entry)) != 0;) {
        total += length;
    }
    // The lengths add up to 3072, although the range stops 509 bytes sooner, so a length also
    // counts a last entry's missing padding and the skipped PaxHeader blocks.
    EXPECT_EQ(total, entriesEnd);
    EXPECT_EQ(range.status(), TarReadStatus::EndOfData);

    // A header that is the last 512 bytes is not read, even with nothing to follow.
    const Bytes lone = header("lone", 0, '0');
    // No bytes are consumed, the status is Truncated and entry is left without a path.
    EXPECT_EQ(parse_tar_entry(lone.data(), lone.data() + lone.size(), entry, status), 0U);
    EXPECT_EQ(status, TarReadStatus::Truncated);
    EXPECT_TRUE(entry.path.empty());
}

TEST(TarHeader, OctalNumbers)
{
    const struct {
        const char* text;
        std::size_t length;
        std::uint64_t lenient;
        bool strictOk;
        std::uint64_t strict;
    } cases[] = {
        {"00000001750", 11, 1000, true, 1000},
        {"0001750\0", 8, 8000, true, 1000}, // a NUL counts as a 0 digit only leniently
        {"  17 \0 ", 7, 0170, true, 15},
        {"00100777", 8, 0100777, true, 0100777},
        {"0000008x", 8, 0, false, 0},  // not octal: every char adds its low bits
        {"12 34", 5, 01234, false, 0}, // digits after the end
        {"        ", 8, 0, false, 0},  // no digit
        {"1777777777777777777777", 22, UINT64_MAX, true, UINT64_MAX},
        {"2000000000000000000000", 22, 0, false, 0}, // beyond 64 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_octal(c.text, c.length), c.lenient) << c.text;
        // value is preset to 99 to show that a failed strict parse leaves it untouched.
        std::uint64_t value = 99;
        EXPECT_EQ(try_parse_octal(c.text, c.length, value), c.strictOk) << c.text;
        EXPECT_EQ(value, c.strictOk ? c.strict : 99U) << c.text;
    }
    char buffer[8];
    // write_octal fills the whole width with zero-padded digits and adds no terminator: 1000 is
    // 1750 in octal, so the result is "00001750".
    write_octal(buffer, 1000, 8);
    EXPECT_EQ(std::string(buffer, 8), "00001750");
    // Only the four lowest octal digits fit, so 0777777 becomes "7777".
    write_octal(buffer, 0777777, 4); // higher bits dropped
    EXPECT_EQ(std::string(buffer, 4), "7777");

    std::array<std::uint8_t, 512> block{};
    EXPECT_TRUE(is_zero_block(block));
    // A single nonzero byte, even the last one, makes the block non-zero.
    block[511] = 1;
    EXPECT_FALSE(is_zero_block(block));
}

} // namespace tar_archive_test
} // namespace ZuvoSrv::File
