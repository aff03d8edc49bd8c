// Owning and non-owning byte containers.
#include "support/files/BinaryContainer.h"

#include <algorithm>
#include <new>

namespace ZuvoSrv::File {

std::uint8_t* BinaryManaged::allocate(std::uint64_t size)
{
    // An earlier buffer is freed here, so that a caller that forgets release() leaks nothing.
    release();
    if (size == 0) {
        return nullptr;
    }
    bytes_.reset(new (std::nothrow) std::uint8_t[size]);
    if (bytes_ != nullptr) {
        size_ = size;
    }
    return bytes_.get();
}

void BinaryManaged::release()
{
    bytes_.reset();
    size_ = 0;
}

void BinaryManaged::assign(const std::uint8_t* bytes, std::uint64_t size)
{
    release();
    if (bytes == nullptr || size == 0) {
        return;
    }
    bytes_ = std::make_unique<std::uint8_t[]>(size);
    std::copy_n(bytes, size, bytes_.get());
    size_ = size;
}

std::uint8_t* BinaryUnmanaged::allocate(std::uint64_t /*size*/) { return nullptr; }

void BinaryUnmanaged::assign(const std::uint8_t* bytes, std::uint64_t size)
{
    bytes_ = const_cast<std::uint8_t*>(bytes);
    size_ = bytes == nullptr ? 0 : size;
}

void BinaryUnmanaged::assign_binary(const Binary& binary) { assign(binary.data(), binary.size()); }

} // namespace ZuvoSrv::File
