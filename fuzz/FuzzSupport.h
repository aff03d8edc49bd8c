// Small helpers shared by the libFuzzer entry points: a check that stops the run with a message
// (libFuzzer keeps the input that got there) and a view of the input as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ZuvoFuzz {

// Aborts with the message when the condition does not hold: a broken round trip is a finding
// like a crash.
inline void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace ZuvoFuzz
