// UTF-8 <-> UTF-16, checked against glibc iconv (`iconv -c`, UTF-16LE).
#include "support/encoding/Utf16.h"
#include "tests/support/encoding/EncodingTestSupport.h"

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace utf16_test {

using test::from_hex;
using test::utf16le_from_hex;

// Inputs and expected outputs are kept as hex. The expected UTF-16 is assembled from little-endian
// byte pairs by utf16le_from_hex. Rows labelled as truncated, over-long or surrogate are expected
// to drop the bad bytes and keep their neighbours, without adding replacement characters.
TEST(Utf16, FromUtf8MatchesIconv)
{
    const struct {
        const char* label;
        std::string_view utf8Hex;
        std::string_view utf16leHex;
    } cases[] = {
        {"latin and symbols", "4772c3bcc39f6520e282ac31303020e2809320e2809c71e2809d",
         "47007200fc00df0065002000ac203100300030002000132020001c2071001d20"},
        {"CJK", "c5b820c5be20c59320e284a220e280a620e6bca2e5ad97206f6b",
         "780120007e012000530120002221200026202000226f575b20006f006b00"},
        {"truncated sequence skipped", "61e4b862", "61006200"},
        {"over-long and surrogate skipped", "78c08079eda0807a", "780079007a00"},
        {"surrogate pair", "f09f988021", "3dd800de2100"},
    };
    for (const auto& c : cases) {
        const std::string utf8 = from_hex(c.utf8Hex);
        const std::u16string utf16 = utf16le_from_hex(c.utf16leHex);
        EXPECT_EQ(utf8_to_utf16(utf8.c_str()), utf16) << c.label;
    }
}

// A lone high or low surrogate is dropped and the characters around it are kept. A pair at the
// very end still converts, so reaching the end of input does not cut a pair short.
TEST(Utf16, ToUtf8MatchesIconv)
{
    const struct {
        const char* label;
        std::string_view utf16leHex;
        std::string_view utf8Hex;
    } cases[] = {
        {"pair", "61003dd800de6200", "61f09f988062"},
        {"lone high surrogate", "610000d86200", "6162"},
        {"lone low surrogate", "00dc6300", "63"},
        {"pair at the end", "3dd800de", "f09f9880"},
    };
    for (const auto& c : cases) {
        const std::u16string utf16 = utf16le_from_hex(c.utf16leHex);
        EXPECT_EQ(utf16_to_utf8(utf16.c_str()), from_hex(c.utf8Hex)) << c.label;
    }
    // Empty input gives empty output in both directions.
    EXPECT_EQ(utf16_to_utf8(u""), "");
    EXPECT_EQ(utf8_to_utf16(""), u"");
}

} // namespace utf16_test
} // namespace ZuvoSrv
