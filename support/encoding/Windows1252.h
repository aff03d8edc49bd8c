// Conversion between UTF-8 and Windows-1252, the code page of device string values when the
// runtime does not use UTF-8. A fixed table of our own: 0x80-0x9F differ from Latin-1.
#pragma once

#include <cstddef>
#include <string>

namespace ZuvoSrv {

// Characters without a Windows-1252 form and invalid UTF-8 sequences are skipped.
std::string utf8_to_windows1252(const char* text);

// Exactly `length` bytes (zero bytes become U+0000). The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) are skipped.
std::string windows1252_to_utf8(const char* bytes, std::size_t length);
std::string windows1252_to_utf8(const char* text);

} // namespace ZuvoSrv
