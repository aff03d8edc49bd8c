// UaGuid: an OPC UA Guid with its text form (8-4-4-4-12 hexadecimal digits).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

class UaGuid {
public:
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    [[nodiscard]] bool is_null() const { return *this == UaGuid{}; }

    // "72962B91-FA75-4AE6-8D28-B404DC7DAF63" (upper-case digits).
    [[nodiscard]] std::string to_string() const;
    // Parses the 36-character form, any case, optionally inside a pair of braces. Writes `out` only
    // on success.
    [[nodiscard]] static bool from_string(std::string_view text, UaGuid& out);

    friend bool operator==(const UaGuid&, const UaGuid&) = default;
    friend auto operator<=>(const UaGuid&, const UaGuid&) = default;
};
