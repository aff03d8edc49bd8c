// Texts between the library (UTF-8) and the device's code page.
#include "device/symbols/provider/OxaSymbolProvider.h"

#include "support/encoding/Utf8Codec.h"
#include "support/encoding/Utf8Validation.h"
#include "support/encoding/Windows1252.h"

namespace ZuvoOxa {

namespace {

bool is_plain_ascii(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') {
            return false;
        }
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t codePoint = 0;
        const std::size_t start = pos;
        if (ZuvoSrv::utf8::decode(text, pos, codePoint)) {
            out.append(text.substr(start, pos - start));
        } else {
            ZuvoSrv::utf8::encode(U'\uFFFD', out);
        }
    }
    return out;
}

} // namespace

std::optional<std::string> OxaSymbolProvider::to_code_page(std::string_view utf8, std::int32_t codePage)
{
    // ASCII is the same in every code page the device uses.
    if (is_plain_ascii(utf8)) {
        return std::string(utf8);
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
    if (utf8.find('\0') != std::string_view::npos || !ZuvoSrv::is_valid_utf8(bytes)) {
        return std::nullopt;
    }
    if (codePage == kUtf8CodePage) {
        return std::string(utf8);
    }
    const std::string text(utf8);
    std::string converted = ZuvoSrv::utf8_to_windows1252(text.c_str());
    // The conversion skips what it cannot write; only a text that comes back whole is taken.
    if (ZuvoSrv::windows1252_to_utf8(converted.data(), converted.size()) != text) {
        return std::nullopt;
    }
    return converted;
}

std::string OxaSymbolProvider::from_code_page(std::string_view text, std::int32_t codePage)
{
    if (is_plain_ascii(text)) {
        return std::string(text);
    }
    if (codePage == kUtf8CodePage) {
        return replace_invalid_utf8(text);
    }
    return ZuvoSrv::windows1252_to_utf8(text.data(), text.size());
}

} // namespace ZuvoOxa
