// Texts on their way into device strings: UTF-8 checked and converted to the device's
// encoding without dropping anything. A text that the encoding cannot hold is refused as a
// whole; it is never shortened or emptied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ZuvoOxa {

enum class DeviceTextEncoding { Utf8, Windows1252, Utf16 };

struct DeviceText {
    bool ok = false;
    std::string bytes;         // the encoded text (UTF-16 as little-endian unit pairs)
    std::size_t unitCount = 0; // bytes, or UTF-16 code units
    std::string problem;       // why the text was refused
};

// Refuses invalid UTF-8, a zero character (device strings end at the first one) and, for
// Windows-1252, every character that has no form there.
DeviceText encode_device_text(std::string_view utf8, DeviceTextEncoding encoding);

} // namespace ZuvoOxa
