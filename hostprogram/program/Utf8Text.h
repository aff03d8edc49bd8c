// Where a text stops being UTF-8: the host program's messages for configuration files and
// command groups that are not UTF-8 name the first bad byte.
#pragma once

#include <string>
#include <string_view>

namespace ZuvoSrv::Utf8Text {

// Empty for valid UTF-8; otherwise "the byte 0xFF at line 1, column 3 is not valid UTF-8".
std::string first_invalid_byte(std::string_view text);

} // namespace ZuvoSrv::Utf8Text
