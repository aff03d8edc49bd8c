// Archives are outside data: damaged headers, sizes and gzip streams give a clear status, never a
// read beyond the bytes (the table runs on exactly sized copies, so ASan sees any over-read), and
// odd names come back as they stand.
#include "support/archives/TarArchive.h"
#include "support/archives/TarReader.h"

#include "tests/support/archives/TarBlocks.h"
#include "tests/support/files/TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>

namespace ZuvoSrv::File {
namespace tar_bad_input_test {

using testing::append;
using testing::Bytes;
using testing::header;
using testing::set_checksum;
using testing::text_bytes;

// Two entries, "first" (600 bytes) and "second" (5 bytes), then the end blocks.
Bytes good_archive()
{
    // "first" takes 600 bytes, two data blocks from 512 to 1535, so the second header starts at
    // 1536 and "hello" fills one block from 2048, followed by the end blocks.
    TarArchive archive;
    archive.add_entry(Bytes(600, 'f'), "first");
    archive.add_entry(text_bytes("hello"), "second");
    append_archive_end(archive.bytes);
    return archive.bytes;
}

constexpr std::size_t second = 1536; // offset of the second header

// Overwrites bytes in place with no terminator; the range must lie within archive, and a header's
// checksum has to be recomputed afterwards.
void set_field(Bytes& archive, std::size_t offset, std::string_view text)
{
    std::copy(text.begin(), text.end(), archive.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Gathers the entry paths in read order, so that lists of names can be compared directly.
std::vector<std::string> names(const std::vector<FileContent>& entries)
{
    std::vector<std::string> result;
    for (const auto& e : entries) {
        result.push_back(e.path);
    }
    return result;
}

TEST(TarBadInput, DamagedArchivesStopWithAClearStatus)
{
    using Names = std::vector<std::string>;
    const struct {
        const char* label;
        std::function<void(Bytes&)> damage;
        TarReadStatus status;
        Names read;
    } cases[] = {
        {"intact", [](Bytes&) {}, TarReadStatus::Ended, {"first", "second"}},
        {"cut inside the second header", [](Bytes& a) { a.resize(second + 100); }, TarReadStatus::Truncated, {"first"}},
        {"cut inside the first data", [](Bytes& a) { a.resize(512 + 300); }, TarReadStatus::Truncated, {}},
        {"cut after the second data",
         [](Bytes& a) { a.resize(second + 512 + 5); },
         TarReadStatus::EndOfData,
         {"first", "second"}},
        {"only part of a block", [](Bytes& a) { a.resize(100); }, TarReadStatus::Truncated, {}},
        {"size past the end",
         [](Bytes& a) {
             // Eleven sevens is a size far beyond the remaining bytes; it parses as a number, so
             // the failure is Truncated and not BadNumber.
             set_field(a, second + 124, "77777777777");
             set_checksum(a, second);
         },
         TarReadStatus::Truncated,
         {"first"}},
        {"size of twelve digits past the end",
         [](Bytes& a) {
             // Twelve digits fill the size field with no terminator and are still read as a size,
             // which is then found to run past the end.
             set_field(a, second + 124, "777777777777");
             set_checksum(a, second);
         },
         TarReadStatus::Truncated,
         {"first"}},
        {"size not octal",
         [](Bytes& a) {
             // '8' is not an octal digit; the checksum is redone so that only the number, and not
             // the checksum, is at fault.
             set_field(a, second + 124, "0000000008x");
             set_checksum(a, second);
         },
         TarReadStatus::BadNumber,
         {"first"}},
        {"size with a sign",
         [](Bytes& a) {
             // A leading sign is refused as a bad number, not read as a negative size.
             set_field(a, second + 124, "-0000000005");
             set_checksum(a, second);
         },
         TarReadStatus::BadNumber,
         {"first"}},
        {"checksum not octal",
         [](Bytes& a) { set_field(a, second + 148, "0x12345 "); },
         TarReadStatus::BadNumber,
         {"first"}},
        {"wrong checksum", [](Bytes& a) { a[second + 1] ^= 0x20; }, TarReadStatus::BadChecksum, {"first"}},
        {"name without NUL",
         [](Bytes& a) {
             // A name that fills all 100 bytes of its field without a NUL is refused, rather than
             // being read on into the following fields.
             set_field(a, second, std::string(100, 'n'));
             set_checksum(a, second);
         },
         TarReadStatus::UnterminatedName,
         {"first"}},
    };
    for (const auto& c : cases) {
        Bytes archive = good_archive();
        c.damage(archive);
        // An exactly sized heap copy, so that any read past the last byte lands outside the
        // allocation where AddressSanitizer reports it.
        auto exact = std::make_unique<std::uint8_t[]>(archive.size());
        std::copy(archive.begin(), archive.end(), exact.get());
        TarReadStatus status;
        const auto entries = read_tar_entries({exact.get(), archive.size()}, status);
        // The cases show entries read before the damage are still returned: "cut inside the second
        // header" keeps "first", while damage within the first entry gives none.
        EXPECT_EQ(status, c.status) << c.label << ": " << tar_read_status_text(status);
        EXPECT_EQ(names(entries), c.read) << c.label;
        // is_tar_failure is expected to be false only for Ended and EndOfData, the two ways the
        // bytes end cleanly.
        EXPECT_EQ(is_tar_failure(status), c.status != TarReadStatus::Ended && c.status != TarReadStatus::EndOfData);
    }
}

TEST(TarBadInput, NamesAreReportedAsTheyStand)
{
    Bytes archive;
    // Paths that climb out of or start at the root are returned verbatim; the reader does not
    // normalise them.
    for (const char* name : {"../../etc/passwd", "/etc/shadow", "a/../../b"}) {
        append(archive, header(name, 1, '0'));
        append(archive, Bytes(512, 'x'));
    }
    Bytes nul = header("x", 1, '0');
    // A NUL inside the name field ends the name, so "cut" is reported and "here" is ignored.
    set_field(nul, 0, std::string_view("cut\0here", 8));
    set_checksum(nul);
    append(archive, nul);
    append(archive, Bytes(512, 'y'));
    append_archive_end(archive);
    EXPECT_EQ(names(read_tar_entries(archive)),
              (std::vector<std::string>{"../../etc/passwd", "/etc/shadow", "a/../../b", "cut"}));
}

TEST(TarBadInput, DamagedOrOversizedGzipGivesNoEntries)
{
    testing::TempDirectory dir;
    TarArchive archive;
    // 4 MiB of zeros compresses to a small file, which the 1 MiB limit case must stop as TooLarge.
    archive.add_entry(Bytes(4 << 20, 0), "zeros");
    ASSERT_TRUE(write_archive_file(archive.bytes, dir / "a.tar.gz", true));
    const std::string packed = dir.read("a.tar.gz");
    std::string corrupt = packed;
    // Flipping a byte in the middle of the compressed stream damages the deflate data itself.
    corrupt[corrupt.size() / 2] ^= 0x55;
    dir.write("corrupt.tar.gz", corrupt);
    // Half the file cuts the stream off before its end and its gzip trailer.
    dir.write("truncated.tar.gz", packed.substr(0, packed.size() / 2));

    const struct {
        const char* label;
        std::string file;
        bool gzip;
        std::size_t limit;
        TarReadStatus status;
        std::size_t entries;
    } cases[] = {
        {"intact", "a.tar.gz", true, defaultInflateLimit, TarReadStatus::Ended, 1},
        {"inflates beyond the limit", "a.tar.gz", true, 1 << 20, TarReadStatus::TooLarge, 0},
        {"corrupt", "corrupt.tar.gz", true, defaultInflateLimit, TarReadStatus::BadCompression, 0},
        {"truncated", "truncated.tar.gz", true, defaultInflateLimit, TarReadStatus::BadCompression, 0},
        {"missing file", "missing.tar", false, defaultInflateLimit, TarReadStatus::Unreadable, 0},
    };
    for (const auto& c : cases) {
        TarReadStatus status;
        // The limit caps the inflated size, and gzip selects whether the file is inflated before
        // the tar entries are read.
        const auto entries = read_tar_file(dir / c.file, c.gzip, status, c.limit);
        EXPECT_EQ(status, c.status) << c.label << ": " << tar_read_status_text(status);
        EXPECT_EQ(entries.size(), c.entries) << c.label;
    }
    // The overload without a status also returns no entries for a corrupt stream.
    EXPECT_TRUE(read_tar_file(dir / "corrupt.tar.gz", true).empty());
    // Compressed bytes read as a plain archive: the first header does not hold up.
    TarReadStatus status;
    // Which failure status comes back is not pinned down, only that it counts as a failure.
    EXPECT_TRUE(read_tar_file(dir / "a.tar.gz", false, status).empty());
    EXPECT_TRUE(is_tar_failure(status)) << tar_read_status_text(status);
}

} // namespace tar_bad_input_test
} // namespace ZuvoSrv::File
