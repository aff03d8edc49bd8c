// Two small helpers that belong to no text group: zero-filling a buffer and sleeping.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZuvoSrv {

// Fills the buffer with zero bytes in a way the optimiser may not drop; returns 0.
int zero_memory(void* buffer, std::size_t length);

// Suspends the calling thread for the given number of milliseconds.
void sleep_ms(std::uint64_t milliseconds);

} // namespace ZuvoSrv
