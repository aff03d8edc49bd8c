// Syntax check of Windows path texts.
#include "support/filepaths/PathParts.h"
#include "support/filepaths/PathValidation.h"

#include <gtest/gtest.h>

namespace ZuvoSrv::File {
namespace path_validation_test {

using namespace std::string_literals;

TEST(PathValidation, InvalidCharacterSet)
{
    // The set has 41 characters, running from \x01 to a NUL at index 40; indexes 31 to 39 hold the
    // nine punctuation characters checked below.
    ASSERT_EQ(InvalidFileNameChars.size(), 41U);
    EXPECT_EQ(InvalidFileNameChars[0], '\x01');
    EXPECT_EQ(InvalidFileNameChars[40], '\0');
    EXPECT_EQ(InvalidFileNameChars.substr(31, 9), "<>:\"/\\|*?");
    // The NUL at index 40 belongs to the set, so the set must be held with its length rather than
    // read as zero-terminated text.
    EXPECT_TRUE(contains_char('\0', InvalidFileNameChars));
    EXPECT_TRUE(contains_char('|', InvalidFileNameChars));
    EXPECT_FALSE(contains_char('{', InvalidFileNameChars));
    // DEL (\x7F) is not in the set.
    EXPECT_FALSE(contains_char('\x7F', InvalidFileNameChars));
}

TEST(PathValidation, Names)
{
    const struct {
        const char* label;
        // A std::string member lets the "a\0b"s row keep its zero byte and a length of 3.
        std::string name;
        bool loose;
        bool strict;
    } cases[] = {
        {"ordinary", "file.txt", true, true},
        {"dot", ".", true, true},
        {"dot dot", "..", true, true},
        {"trailing dot", "file.", false, false},
        {"leading space", " file", false, false},
        {"trailing space", "file ", false, false},
        {"inner space", "my file", true, false},
        {"braces", "a{b}", true, false},
        {"pipe", "a|b", false, false},
        {"colon", "c:", false, false},
        {"control", "a\tb", false, false},
        {"embedded nul", "a\0b"s, false, false},
        {"empty", "", false, false},
        {"strict set", "A-z_0.9", true, true},
        {"non-ASCII", "\xC3\xA4", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_name(c.name, false), c.loose) << c.label;
        EXPECT_EQ(is_valid_name(c.name, true), c.strict) << c.label;
        // is_valid_plain_name is expected to agree with the loose check on every row.
        EXPECT_EQ(is_valid_plain_name(c.name), c.loose) << c.label;
    }
}

TEST(PathValidation, RootNames)
{
    const char* guid = "{01234567-89ab-cdef-0123-456789ABCDEF}";
    const std::string volume = std::string("Volume") + guid;
    // The third argument allows volume names: a strict name followed directly by a braced GUID.
    EXPECT_TRUE(is_valid_root_name("server", true, false));
    EXPECT_TRUE(is_valid_root_name(volume, true, true));   // strict name + GUID
    EXPECT_FALSE(is_valid_root_name(volume, true, false)); // volumes not allowed
    EXPECT_TRUE(is_valid_root_name(volume, false, false)); // loose: braces are ordinary characters
    // The blank in the name part fails the strict check even with a valid GUID.
    EXPECT_FALSE(is_valid_root_name(std::string("Vol ume") + guid, true, true));
    EXPECT_FALSE(is_valid_root_name(guid, true, true)); // no name before the GUID
    // Braces holding text that is not a GUID do not form a volume name.
    EXPECT_FALSE(is_valid_root_name("Volume{not-a-guid}", true, true));
    // A "}" without "{" does not make an invalid name valid.
    EXPECT_FALSE(is_valid_root_name("a|b}", false, true));
    // In strict mode, a "}" outside a GUID makes the name invalid.
    EXPECT_FALSE(is_valid_root_name("ab}", true, true));
}

// Only backslash separates pieces here. A single trailing backslash is allowed, but an empty piece
// in the middle or two trailing backslashes are not. "\\?\" must be followed by a drive, UNC or
// volume and cannot repeat; "\\.\" devices pass. A network path needs a valid, non-empty server,
// and a drive must be a letter.
TEST(PathValidation, Paths)
{
    const std::string volume = "Volume{01234567-89ab-cdef-0123-456789abcdef}";
    const struct {
        const char* label;
        std::string path;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"bare drive", "C:", true},
        {"drive root", "C:\\", true},
        {"absolute drive path", "C:\\data\\file.txt", true},
        {"bad last name", "C:\\data\\fi|le.txt", false},
        {"bad first name after drive", "C:\\da*ta\\file.txt", false},
        {"empty middle piece", "C:\\data\\\\file.txt", false},
        {"trailing backslash", "C:\\data\\", true},
        {"relative", "data\\file.txt", true},
        {"rooted without drive", "\\data\\file.txt", true},
        {"two trailing backslashes", "data\\\\", false},
        {"long path drive", "\\\\?\\C:\\data\\file.txt", true},
        {"long path bad name", "\\\\?\\C:\\data\\fi?le", false},
        {"device prefix", "\\\\.\\COM1", true},
        {"long path nested", "\\\\?\\\\\\?\\C:\\x", false},
        {"long path unc", "\\\\?\\UNC\\server\\share", true},
        {"long path volume", "\\\\?\\" + volume + "\\data", true},
        {"network", "\\\\server\\share\\file", true},
        {"network bad server", "\\\\ser|ver\\share", false},
        {"network empty server", "\\\\\\share", false},
        {"network without server", "\\\\", false},
        {"slash is not a separator", "C:\\data/file", false},
        {"drive letter only in front", "1:\\data", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_path(c.path, false), c.valid) << c.label << ": " << c.path;
    }
    // Braces and blanks in a folder name pass only with the second argument false.
    EXPECT_TRUE(is_valid_path("C:\\my{data}\\file.txt", false));
    EXPECT_FALSE(is_valid_path("C:\\my{data}\\file.txt", true));
    EXPECT_FALSE(is_valid_path("C:\\my data\\file.txt", true));
    // The schema engine's "filename" check: separators made native first.
    EXPECT_TRUE(is_valid_path(to_native_separators("C:/data/file.txt"), false));
    // The doubled slash becomes a doubled backslash, an empty middle piece, so the path is
    // rejected.
    EXPECT_FALSE(is_valid_path(to_native_separators("C:/data//file.txt"), false));
}

// A drive-rooted path, with or without a trailing separator, is accepted as relative here. A
// doubled separator and a character from the invalid set are rejected, and the strict check also
// rejects blanks.
TEST(PathValidation, RelativePaths)
{
    EXPECT_TRUE(is_valid_relative_path("C:\\", false));
    EXPECT_TRUE(is_valid_relative_path("C:\\a\\b\\", false));
    EXPECT_TRUE(is_valid_relative_path("a\\b", true));
    EXPECT_FALSE(is_valid_relative_path("a\\\\b", false));
    EXPECT_FALSE(is_valid_relative_path("a\\b c", true));
    EXPECT_FALSE(is_valid_relative_path("a\\b|c", false));
}

} // namespace path_validation_test
} // namespace ZuvoSrv::File
