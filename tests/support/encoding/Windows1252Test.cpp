// UTF-8 <-> Windows-1252, checked against glibc iconv (`iconv -c`, WINDOWS-1252).
#include "support/encoding/Windows1252.h"
#include "tests/support/encoding/EncodingTestSupport.h"

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace windows1252_test {

using test::from_hex;

// iconv -c -f WINDOWS-1252 -t UTF-8 of the 256 bytes 0x00..0xFF in order: the five undefined
// bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) produce nothing.
constexpr std::string_view allBytesAsUtf8 =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
    "303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
    "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7fe282ace2809ac692e2809ee280a6e280"
    "a0e280a1cb86e280b0c5a0e280b9c592c5bde28098e28099e2809ce2809de280a2e28093e28094cb9ce284a2c5a1e280"
    "bac593c5bec5b8c2a0c2a1c2a2c2a3c2a4c2a5c2a6c2a7c2a8c2a9c2aac2abc2acc2adc2aec2afc2b0c2b1c2b2c2b3c2"
    "b4c2b5c2b6c2b7c2b8c2b9c2bac2bbc2bcc2bdc2bec2bfc380c381c382c383c384c385c386c387c388c389c38ac38bc3"
    "8cc38dc38ec38fc390c391c392c393c394c395c396c397c398c399c39ac39bc39cc39dc39ec39fc3a0c3a1c3a2c3a3c3"
    "a4c3a5c3a6c3a7c3a8c3a9c3aac3abc3acc3adc3aec3afc3b0c3b1c3b2c3b3c3b4c3b5c3b6c3b7c3b8c3b9c3bac3bbc3"
    "bcc3bdc3bec3bf";

TEST(Windows1252, EveryByteMatchesIconv)
{
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    const std::string utf8 = windows1252_to_utf8(all.data(), all.size());
    EXPECT_EQ(utf8, from_hex(allBytesAsUtf8));

    // Back again: every defined byte returns (the leading NUL ends the C text, so skip it).
    std::string defined;
    for (int i = 1; i < 256; ++i) {
        if (i != 0x81 && i != 0x8D && i != 0x8F && i != 0x90 && i != 0x9D) {
            defined.push_back(static_cast<char>(i));
        }
    }
    EXPECT_EQ(utf8_to_windows1252(utf8.c_str() + 1), defined);
}

TEST(Windows1252, Utf8TextsMatchIconv)
{
    // iconv -c -f UTF-8 -t WINDOWS-1252.
    const struct {
        const char* label;
        std::string_view utf8Hex;
        std::string_view windowsHex;
    } cases[] = {
        {"umlauts, euro, dash, quotes", "4772c3bcc39f6520e282ac31303020e2809320e2809c71e2809d",
         "4772fcdf652080313030209620937194"},
        {"0x80-0x9F letters, CJK dropped", "c5b820c5be20c59320e284a220e280a620e6bca2e5ad97206f6b",
         "9f209e209c2099208520206f6b"},
        {"truncated sequence", "61e4b862", "6162"},
        {"over-long and surrogate", "78c08079eda0807a", "78797a"},
        {"outside the BMP", "f09f988021", "21"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_windows1252(from_hex(c.utf8Hex).c_str()), from_hex(c.windowsHex)) << c.label;
    }
    EXPECT_EQ(utf8_to_windows1252("\xE2\x82\xAC"), "\x80");
}

TEST(Windows1252, ToUtf8Forms)
{
    EXPECT_EQ(windows1252_to_utf8("\xE4"), "\xC3\xA4");
    const char withZero[] = {'a', '\0', 'b'};
    EXPECT_EQ(windows1252_to_utf8(withZero, 3), std::string("a\0b", 3));
    EXPECT_EQ(windows1252_to_utf8(""), "");
}

} // namespace windows1252_test
} // namespace ZuvoSrv
