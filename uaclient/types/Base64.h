// Base64 (RFC 4648, standard alphabet with padding) for the text form of opaque NodeIds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace UaStack {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Empty optional on characters outside the alphabet or bad padding.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

} // namespace UaStack
