// UTF-8 validity test and character count.
#include "support/encoding/Utf8Validation.h"

#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>

#include <cstring>

namespace ZuvoSrv {

namespace {

// The validator copies every byte it reads to an output stream; we only want the verdict.
struct DiscardStream {
    using Ch = char;
    void Put(Ch) {}
};

// MemoryStream yields '\0' at its end instead of reading past it, so a sequence cut short by
// the end of the input fails without an out-of-bounds read.
bool validate(const char* data, std::size_t size)
{
    rapidjson::MemoryStream input(data, size);
    DiscardStream sink;
    while (input.Tell() < size) {
        if (!rapidjson::UTF8<>::Validate(input, sink)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool is_valid_utf8(const char* text) { return text == nullptr || validate(text, std::strlen(text)); }

bool is_valid_utf8(std::span<const std::uint8_t> bytes)
{
    return validate(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::size_t utf8_length(const char* text)
{
    std::size_t count = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        count += byte >= 0x80 && byte <= 0xBF ? 0 : 1;
    }
    return count;
}

} // namespace ZuvoSrv
