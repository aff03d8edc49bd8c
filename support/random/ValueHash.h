// 32-bit hashes of host values, texts and host records (events, messages, alarms, commands),
// stable across runs so that they may be stored and compared between processes.
#pragma once

#include "host/api/Value.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZuvoSrv {

class Command;

// seed ^= value + 0x9e3779b9 + (seed << 6) + (seed >> 2), unsigned 32-bit with wrap-around.
// Changes the caller's seed and returns the new seed.
std::uint32_t hash_combine(std::uint32_t& seed, std::uint32_t value);
// Combines the high half (value >> 32) and then the low half of a 64-bit number.
std::uint32_t hash_combine_int64(std::uint32_t& seed, std::uint64_t value);
// Combines the text hash of the text (up to its terminating NUL; a null pointer counts as "").
std::uint32_t hash_combine_text(std::uint32_t& seed, const char* text);

// Text hash: h = 534543, then h = h * 101 + byte for every byte (unsigned).
std::uint32_t text_hash(const char* text);
std::uint32_t bytes_hash(const void* data, std::size_t size);
// The text hash of all bytes of the string, combined into a seed that was combined with 0.
std::uint32_t hash_string(const std::string& text);
// The two halves of the number combined into 0.
std::uint32_t hash_int64(std::uint64_t value);

// A hash of type and content: equal values give equal hashes. An int and a double of the
// same number differ only through their type numbers.
std::uint32_t hash_value(const Value& value);
// Result code, extension result, options, read value, write value and the paging's
// "maxEntries" (0 without paging).
std::uint32_t hash_command(const Command& command);

} // namespace ZuvoSrv
