// Zero-filling and sleeping.
#include "support/strings/Utility.h"

#include <chrono>
#include <thread>

namespace ZuvoSrv {

int zero_memory(void* buffer, std::size_t length)
{
    // Volatile writes: the buffer may hold a secret that is about to be released.
    auto* bytes = static_cast<volatile unsigned char*>(buffer);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = 0;
    }
    return 0;
}

void sleep_ms(std::uint64_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

} // namespace ZuvoSrv
