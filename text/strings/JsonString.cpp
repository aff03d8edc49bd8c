// JSON string literals.
#include "text/strings/JsonString.h"

namespace ZuvoSrv {

void append_json_string(std::string& out, std::string_view text, JsonEscapeDigits digits)
{
    const char* const jsonEscapeDigits = digits == JsonEscapeDigits::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        // Through unsigned char, bytes of 0x80 and above stay above 0x20, so they reach the
        // default case and are copied unchanged rather than escaped.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out.push_back(jsonEscapeDigits[byte >> 4]);
                out.push_back(jsonEscapeDigits[byte & 0x0F]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

} // namespace ZuvoSrv
