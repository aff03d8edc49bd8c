// UTF-8 <-> UTF-16.
#include "support/encoding/Utf16.h"

#include "support/encoding/Utf8Codec.h"

namespace ZuvoSrv {

// Returns empty for null input. Otherwise it reads UTF-16 units up to the first zero unit, because
// the u16string_view is built from the bare pointer.
std::string utf16_to_utf8(const char16_t* text)
{
    std::string result;
    if (text == nullptr) {
        return result;
    }
    const std::u16string_view input{text};
    result.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char16_t unit = input[i];
        if (unit < 0xD800 || unit > 0xDFFF) {
            // A unit outside 0xD800-0xDFFF is a code point by itself.
            utf8::encode(unit, result);
        } else if (unit <= 0xDBFF && i + 1 < input.size() && input[i + 1] >= 0xDC00 && input[i + 1] <= 0xDFFF) {
            // Example: the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            utf8::encode(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (input[i + 1] - 0xDC00), result);
            // Steps over the low surrogate just consumed.
            ++i;
        }
        // Any other surrogate is unpaired and skipped.
    }
    return result;
}

std::u16string utf8_to_utf16(const char* text)
{
    std::u16string result;
    if (text == nullptr) {
        return result;
    }
    const std::string_view input{text};
    result.reserve(input.size());
    std::size_t pos = 0;
    char32_t codePoint = 0;
    while (pos < input.size()) {
        // On failure decode has already moved pos one byte ahead, so continue makes progress and
        // the bad byte is dropped.
        if (!utf8::decode(input, pos, codePoint)) {
            continue;
        }
        if (codePoint < 0x10000) {
            result.push_back(static_cast<char16_t>(codePoint));
        } else {
            // Example: U+1F600 gives v = 0xF600, so 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 =
            // DE00.
            const char32_t v = codePoint - 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return result;
}

} // namespace ZuvoSrv
