// GUID text of host values.
#include "mapping/values/GuidForms.h"

#include <cstdio>

namespace ZuvoOpcUa {

std::string guid_to_braced_text(const UaGuid& guid)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                  static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3],
                  guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

bool guid_from_text(std::string_view text, UaGuid& out)
{
    constexpr std::size_t kGuidDigitsAndDashes = 36;
    if (!text.empty() && text.front() == '{') {
        text.remove_prefix(1);
    }
    if (text.size() < kGuidDigitsAndDashes) {
        return false;
    }
    // 36 characters hold no pair of braces: the OPC UA reading is the plain one here.
    return UaGuid::from_string(text.substr(0, kGuidDigitsAndDashes), out);
}

} // namespace ZuvoOpcUa
