/*
 * Finds the first byte at which a text stops being UTF-8 and says where it is. The whole text is
 * checked once, and only a failing text is walked sequence by sequence, each cut to the length its
 * lead byte gives and checked alone; line and column count sequences, not bytes.
 */
#include "hostprogram/program/Utf8Text.h"

#include "support/encoding/Utf8Validation.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>

namespace ZuvoSrv::Utf8Text {

namespace {

// The length of the sequence a lead byte starts; 1 for a byte that cannot start one (the
// validator then refuses it on its own).
std::size_t sequence_length(std::uint8_t lead)
{
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

} // namespace

std::string first_invalid_byte(std::string_view text)
{
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (is_valid_utf8(bytes)) {
        return {};
    }
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t offset = 0; offset < bytes.size();) {
        // Clamped so a cut sequence at the end is checked as it is: for the 2 bytes "a" 0xE2, the
        // lead 0xE2 gives 3, clamped to 1, and that byte fails at column 2.
        const std::size_t length = std::min(sequence_length(bytes[offset]), bytes.size() - offset);
        if (!is_valid_utf8(bytes.subspan(offset, length))) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(bytes[offset]));
            return std::string("the byte ") + hex + " at line " + std::to_string(line) + ", column " +
                   std::to_string(column) + " is not valid UTF-8";
        }
        if (bytes[offset] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        offset += length;
    }
    // Reached when every sequence passes alone, yet the whole text failed.
    return "the text is not valid UTF-8";
}

} // namespace ZuvoSrv::Utf8Text
