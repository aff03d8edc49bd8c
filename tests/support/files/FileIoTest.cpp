// Whole-file and ranged reads, writes, the file handle, and error-code mapping.
#include "support/files/FileContent.h"
#include "support/files/FileHandle.h"
#include "support/files/FileIo.h"
#include "tests/support/files/TempDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>

namespace ZuvoSrv::File {
namespace file_io_test {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Copies exactly size() bytes, so embedded NUL bytes and a trailing terminator both show up in
// comparisons.
std::string text_of(const IBinaryContainer& container)
{
    return std::string(reinterpret_cast<const char*>(container.data()), container.size());
}

unsigned mode_of(const std::string& path)
{
    // lstat reports a symbolic link's own mode rather than its target's. The struct starts zeroed,
    // so a failed call gives 0. The mask keeps the permission, set-id and sticky bits.
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Binary mode (true) gives the bytes exactly, so an empty file yields an empty vector. Text mode
// (false) appends one NUL and yields {0}, and FileContent's status.size shows the same extra byte.
// read_text is expected to fail on an empty file, unlike a file holding only the byte order mark.
TEST(FileRead, EmptyFileBinaryAndText)
{
    testing::TempDirectory dir;
    dir.write("empty", "");
    // Starts non-empty, so the test shows that the old contents are replaced.
    Bytes bytes{1, 2};
    EXPECT_TRUE(read_all(bytes, dir / "empty", true));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(read_all(bytes, dir / "empty", false));
    EXPECT_EQ(bytes, Bytes{0});

    FileContent content;
    EXPECT_TRUE(content.load(FileHandle(dir / "empty", true), true));
    EXPECT_EQ(content.status.size, 0U);
    EXPECT_EQ(content.path, dir / "empty");
    EXPECT_TRUE(content.load(dir / "empty", false));
    EXPECT_EQ(content.status.size, 1U);

    std::string text = "stale";
    EXPECT_FALSE(read_text(text, dir / "empty"));
}

TEST(FileRead, WholeFileAndMissingFile)
{
    testing::TempDirectory dir;
    dir.write("data", std::string("ab\0c", 4));
    Bytes bytes;
    EXPECT_TRUE(read_all(bytes, dir / "data", true));
    EXPECT_EQ(bytes, (Bytes{'a', 'b', 0, 'c'}));
    // The FileHandle overload reads the same bytes, and text mode again adds a 0 after the four.
    EXPECT_TRUE(read_all(bytes, FileHandle(dir / "data", true), false));
    EXPECT_EQ(bytes, (Bytes{'a', 'b', 0, 'c', 0}));

    // A failed read still clears the target, which held five bytes before this call.
    EXPECT_FALSE(read_all(bytes, dir / "missing", true));
    EXPECT_TRUE(bytes.empty());
    FileContent content;
    EXPECT_FALSE(content.load(dir / "missing", true));
    content.clear();
    EXPECT_EQ(content.status.size, 0U);
    EXPECT_TRUE(content.path.empty());
    // A directory is not a readable file.
    EXPECT_FALSE(read_all(bytes, dir.path(), true));
}

// Only a mark at offset 0 is removed; the same three bytes later in the text are kept. A file
// holding just the mark succeeds with empty text.
TEST(FileRead, TextDropsByteOrderMark)
{
    testing::TempDirectory dir;
    const struct {
        const char* name;
        std::string content;
        bool ok;
        std::string text;
    } cases[] = {
        {"mark only", "\xEF\xBB\xBF", true, ""},
        {"mark and text", "\xEF\xBB\xBFh\xC3\xA4llo", true, "h\xC3\xA4llo"},
        {"no mark", "plain\n", true, "plain\n"},
        {"mark not at start", "x\xEF\xBB\xBF", true, "x\xEF\xBB\xBF"},
    };
    for (const auto& c : cases) {
        dir.write("t", c.content);
        std::string text;
        EXPECT_EQ(read_text(text, FileHandle(dir / "t", true)), c.ok) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    std::string text;
    EXPECT_FALSE(read_text(text, dir / "missing"));
}

// Range ends are inclusive and given as doubles: 2..5 gives the four bytes "2345". A last of 0
// reads to the end. A last past the end is clamped, so range.last becomes the size, 10, while 9 or
// 10 stay as given. A reversed, negative, NaN or out-of-file first fails.
TEST(FileRead, RangesReadOnlyBytesThatExist)
{
    testing::TempDirectory dir;
    dir.write("digits", "0123456789");
    const double nan = std::nan("");
    const struct {
        const char* name;
        double first, last;
        bool ok;
        std::string bytes;
        double lastAfter;
    } cases[] = {
        {"inner range", 2, 5, true, "2345", 5},          {"single byte", 3, 3, true, "3", 3},
        {"last byte index", 4, 9, true, "456789", 9},    {"last equal to size", 4, 10, true, "456789", 10},
        {"last beyond size", 4, 99, true, "456789", 10}, {"zero zero is whole file", 0, 0, true, "0123456789", 10},
        {"last zero from first", 7, 0, true, "789", 10}, {"reversed", 5, 2, false, "", 2},
        {"negative first", -1, 3, false, "", 3},         {"first at size", 10, 12, false, "", 12},
        {"first beyond size", 12, 12, false, "", 12},    {"not a number", nan, 3, false, "", 3},
    };
    for (const auto& c : cases) {
        // Built with 1, unlike the chunked test's 0, and expected to add no trailing NUL, so both
        // the text and total_size match the range length.
        BinaryManaged container(1);
        ReadRange range{c.first, c.last};
        std::uint64_t offset = 0;
        // With chunk size 0 and a range, a single call is expected to return the whole range.
        EXPECT_EQ(read_file(container, FileHandle(dir / "digits", true), offset, 0, &range), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(text_of(container), c.bytes) << c.name;
            EXPECT_EQ(container.total_size(), c.bytes.size()) << c.name;
            EXPECT_EQ(range.last, c.lastAfter) << c.name;
        }
    }
}

// With chunk size 4, each call reads up to four bytes at offset and advances it, then resets it to
// 0 after the last piece: 0-3, 4-7, then 8-9. Each chunk ends with a NUL, while total_size stays
// at the file size, 10.
TEST(FileRead, ChunksAdvanceTheOffsetAndEndEachTextChunkWithNul)
{
    testing::TempDirectory dir;
    dir.write("digits", "0123456789");
    const FileHandle handle(dir / "digits", true);
    BinaryManaged container(0);
    std::uint64_t offset = 0;
    std::vector<std::string> chunks;
    // The loop ends when read_file sets offset back to 0; the cap of ten chunks stops it if that
    // never happens.
    do {
        ASSERT_TRUE(read_file(container, handle, offset, 4, nullptr));
        ASSERT_GE(container.size(), 1U);
        EXPECT_EQ(container.data()[container.size() - 1], 0);
        chunks.emplace_back(reinterpret_cast<const char*>(container.data()), container.size() - 1);
        EXPECT_EQ(container.total_size(), 10U);
    } while (offset != 0 && chunks.size() < 10);
    EXPECT_EQ(chunks, (std::vector<std::string>{"0123", "4567", "89"}));

    // An offset past the 10-byte file fails, and the offset is left at 11.
    offset = 11;
    EXPECT_FALSE(read_file(container, handle, offset, 0, nullptr));
    EXPECT_EQ(offset, 11U);

    std::uint64_t start = 0;
    EXPECT_FALSE(read_file_into(container, invalidHandle, start, 0));
}

// Write creates or truncates and Append creates or extends. The text, byte-vector and
// Binary-through-FileHandle overloads together build "abc" + "de" + "fg".
TEST(FileWrite, ModesCreateTruncateAndAppend)
{
    testing::TempDirectory dir;
    EXPECT_TRUE(write_file(std::string_view("abc"), dir / "f", OpenMode::Write));
    EXPECT_TRUE(write_file(Bytes{'d', 'e'}, dir / "f", OpenMode::Append));
    EXPECT_TRUE(write_file(Binary("fg", 2), FileHandle(dir / "f", true), OpenMode::Append));
    EXPECT_EQ(dir.read("f"), "abcdefg");
    // An empty write truncates and succeeds.
    EXPECT_TRUE(write_file(std::string_view(), dir / "f", OpenMode::Write));
    // The file still exists after the empty write; only its contents are gone.
    EXPECT_TRUE(fs::exists(dir / "f"));
    EXPECT_EQ(dir.read("f"), "");
    // Appending to a missing file creates it.
    EXPECT_TRUE(write_file(std::string_view("x"), dir / "new", OpenMode::Append));
    EXPECT_EQ(dir.read("new"), "x");
    // Read mode is no write mode.
    EXPECT_FALSE(write_file(std::string_view("y"), dir / "new", OpenMode::Read));
    // The refused Read-mode call leaves the earlier "x" in place.
    EXPECT_EQ(dir.read("new"), "x");
    // Missing folder.
    EXPECT_FALSE(write_file(std::string_view("z"), dir / "no/such", OpenMode::Write));
}

// A write that cannot open its file deletes nothing to make room.
TEST(FileWrite, FailedOpenKeepsWhatIsThere)
{
    testing::TempDirectory dir;
    fs::create_directory(dir / "folder");
    dir.write("folder/inner", "keep");
    // Opening a directory path fails in both Write and Append mode.
    EXPECT_FALSE(write_file(std::string_view("x"), dir / "folder", OpenMode::Write));
    EXPECT_FALSE(write_file(std::string_view("x"), dir / "folder", OpenMode::Append));
    EXPECT_EQ(dir.read("folder/inner"), "keep");
}

TEST(FileWrite, OwnerOnlyFilesAre0600AndRefuseLinks)
{
    testing::TempDirectory dir;
    // umask(0) lets the creation modes show unmasked: OwnerOnly gives 0600 and the default gives
    // 0666. The previous mask is restored right after.
    const mode_t previous = ::umask(0);
    EXPECT_TRUE(write_file(std::string_view("key"), dir / "key.pem", OpenMode::Write, FilePermissions::OwnerOnly));
    EXPECT_EQ(mode_of(dir / "key.pem"), 0600U);
    EXPECT_TRUE(write_file(std::string_view("open"), dir / "shared", OpenMode::Write));
    EXPECT_EQ(mode_of(dir / "shared"), 0666U);
    ::umask(previous);

    // An existing wider file is narrowed when written as owner-only.
    fs::permissions(dir / "shared", fs::perms(0644));
    // The file is at 0644 here, and an OwnerOnly write is expected to lower it to 0600.
    EXPECT_TRUE(
        write_file(std::string_view("now private"), dir / "shared", OpenMode::Write, FilePermissions::OwnerOnly));
    EXPECT_EQ(mode_of(dir / "shared"), 0600U);

    // A link in the key's place is neither followed nor removed.
    dir.write("victim", "untouched");
    fs::create_symlink(dir / "victim", dir / "link.pem");
    // OwnerOnly refuses the symbolic link in both modes. The target keeps "untouched", and the
    // link itself is still there afterwards.
    for (OpenMode mode : {OpenMode::Write, OpenMode::Append}) {
        EXPECT_FALSE(write_file(std::string_view("evil"), dir / "link.pem", mode, FilePermissions::OwnerOnly));
    }
    EXPECT_EQ(dir.read("victim"), "untouched");
    EXPECT_TRUE(fs::is_symlink(dir / "link.pem"));
    // A shared write follows the link as usual.
    EXPECT_TRUE(write_file(std::string_view("via link"), dir / "link.pem", OpenMode::Write));
    // Without OwnerOnly, the write goes through the link and replaces the target's text.
    EXPECT_EQ(dir.read("victim"), "via link");
}

TEST(FileHandle, KeptOpenOrOpenedPerWrite)
{
    testing::TempDirectory dir;
    {
        // Constructed with false, the handle opens at once and creates the file. size() counts the
        // bytes written through it, 4 + 3 = 7, and handle_size on its native handle agrees.
        FileHandle log(dir / "kept.log", false);
        EXPECT_TRUE(log.is_open());
        EXPECT_TRUE(fs::exists(dir / "kept.log"));
        EXPECT_TRUE(log.write(std::string_view("one ")));
        EXPECT_TRUE(log.write(Bytes{'t', 'w', 'o'}));
        EXPECT_EQ(log.size(), 7U);
        EXPECT_EQ(handle_size(log.native_handle()), 7U);
        EXPECT_TRUE(write_handle(log.native_handle(), Binary("!", 1)));
        const NativeHandle first = log.native_handle();
        // reopen does not truncate: the "!" written just before it survives into the final "one
        // two!".
        EXPECT_NE(log.reopen(), invalidHandle);
        EXPECT_TRUE(log.is_open());
        (void)first;
        // After close, the handle reports closed and size() 0, while the file keeps its contents.
        log.close();
        EXPECT_FALSE(log.is_open());
        EXPECT_EQ(log.size(), 0U);
    }
    EXPECT_EQ(dir.read("kept.log"), "one two!");

    // Constructed with true, the handle stays closed and each write opens, appends and closes
    // again. So is_open stays false, and two writes leave "ab".
    FileHandle perWrite(dir / "per.log", true);
    EXPECT_FALSE(perWrite.is_open());
    EXPECT_TRUE(perWrite.write(std::string_view()));
    EXPECT_FALSE(fs::exists(dir / "per.log")); // an empty text opens nothing
    EXPECT_TRUE(perWrite.write(Binary{}));
    EXPECT_TRUE(fs::exists(dir / "per.log")); // the Binary form always opens
    EXPECT_TRUE(perWrite.write(std::string_view("a")));
    EXPECT_TRUE(perWrite.write(std::string_view("b")));
    EXPECT_FALSE(perWrite.is_open());
    EXPECT_EQ(dir.read("per.log"), "ab");

    // A default handle and invalidHandle both fail to write, and handle_size of invalidHandle is
    // 0.
    FileHandle none;
    EXPECT_FALSE(none.is_open());
    EXPECT_FALSE(none.write(std::string_view("x")));
    EXPECT_FALSE(write_handle(invalidHandle, Binary("x", 1)));
    EXPECT_EQ(handle_size(invalidHandle), 0U);
}

// An existing file passes; the directory itself and a missing name do not.
TEST(FileProbe, CanOpenForReading)
{
    testing::TempDirectory dir;
    dir.write("f", "x");
    EXPECT_TRUE(can_open_for_reading(dir / "f"));
    EXPECT_FALSE(can_open_for_reading(dir.path()));
    EXPECT_FALSE(can_open_for_reading(dir / "missing"));
}

// errno is set by hand before each call. EPERM shares EACCES's code and ETXTBSY shares EBUSY's.
// EINVAL is expected to give HMI_E_STORAGE_WRITE, the same code passed as the argument.
TEST(FileErrors, SystemErrorsMapToHostCodes)
{
    const struct {
        int error;
        ErrorValue code;
    } cases[] = {
        {ENOENT, HMI_E_FILE_NOT_FOUND}, {EACCES, HMI_E_INSUFFICIENT_ACCESS}, {EPERM, HMI_E_INSUFFICIENT_ACCESS},
        {EBUSY, HMI_E_FILE_IN_USE},     {ETXTBSY, HMI_E_FILE_IN_USE},        {EINVAL, HMI_E_STORAGE_WRITE},
    };
    for (const auto& c : cases) {
        errno = c.error;
        EXPECT_EQ(last_error_code(HMI_E_STORAGE_WRITE), c.code) << c.error;
    }
    testing::TempDirectory dir;
    // The failed open_file leaves errno at ENOENT, which last_error_code maps to
    // HMI_E_FILE_NOT_FOUND.
    EXPECT_EQ(open_file(dir / "missing", OpenMode::Read), invalidHandle);
    EXPECT_EQ(last_error_code(HMI_E_STORAGE_WRITE), HMI_E_FILE_NOT_FOUND);
}

// Kinds are sums of flags, so a read-only directory is kindDirectory + kindReadOnly, and
// invalidAttributes gives kindMissing. The time and size arguments are expected back unchanged in
// every case.
TEST(FileStatusRecord, KindFromAttributes)
{
    const struct {
        std::uint32_t attributes;
        std::uint32_t kind;
    } cases[] = {
        {attributeNormal, kindFile},
        {attributeDirectory, kindDirectory},
        {attributeReadOnly, kindFile + kindReadOnly},
        {attributeDirectory | attributeReadOnly, kindDirectory + kindReadOnly},
        {invalidAttributes, kindMissing},
    };
    for (const auto& c : cases) {
        const FileStatus status = make_file_status(c.attributes, 1700000000, 42);
        EXPECT_EQ(status.kind, c.kind) << c.attributes;
        EXPECT_EQ(status.modificationTime, 1700000000);
        EXPECT_EQ(status.size, 42U);
    }
}

} // namespace file_io_test
} // namespace ZuvoSrv::File
