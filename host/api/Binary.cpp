/*
 * Copies caller bytes into the container, treating a null pointer or zero size as empty.
 */
#include "host/api/Binary.h"

namespace ZuvoSrv {

void Binary::set(const void* data, size_t size)
{
    if (!data || size == 0) {
        bytes_.clear();
        return;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    bytes_.assign(p, p + size);
}

} // namespace ZuvoSrv
