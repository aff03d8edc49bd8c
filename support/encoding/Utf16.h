// Conversion between UTF-8 and UTF-16 (std::u16string), the wide text of operating-system
// file and user-name interfaces.
#pragma once

#include <string>

namespace ZuvoSrv {

// Up to the first zero unit; unpaired surrogates are skipped.
std::string utf16_to_utf8(const char16_t* text);
// Up to the first zero byte; invalid UTF-8 sequences are skipped.
std::u16string utf8_to_utf16(const char* text);

} // namespace ZuvoSrv
