// Byte buffers behind one interface: IBinaryContainer, with an owning (BinaryManaged) and a
// non-owning (BinaryUnmanaged) implementation. The file readers fill them.
#pragma once

#include "host/api/Binary.h"

#include <cstdint>
#include <memory>

namespace ZuvoSrv::File {

// A byte buffer with a current size, the total size of the source its bytes came from, and a
// text/binary flag: a text container (is_binary() == 0) gets a NUL byte after the data from
// every reader, counted in size().
class IBinaryContainer {
public:
    IBinaryContainer() = default;
    IBinaryContainer(const IBinaryContainer&) = delete;
    IBinaryContainer& operator=(const IBinaryContainer&) = delete;
    virtual ~IBinaryContainer() = default;

    // Provides a buffer of size bytes and makes size the current size; null when the
    // container cannot provide one.
    virtual std::uint8_t* allocate(std::uint64_t size) = 0;
    // Gives the buffer up: data() becomes null and size() 0.
    virtual void release() = 0;
    virtual std::uint64_t size() const = 0;
    virtual std::uint8_t* data() = 0;
    virtual const std::uint8_t* data() const = 0;
    virtual void assign(const std::uint8_t* bytes, std::uint64_t size) = 0;
    virtual std::uint64_t total_size() const = 0;
    virtual void set_total_size(std::uint64_t totalSize) = 0;
    virtual std::int32_t is_binary() const = 0;
    virtual void set_binary(std::int32_t binary) = 0;
};

// Owns its buffer. allocate() and assign() replace an earlier buffer (it is freed).
class BinaryManaged final : public IBinaryContainer {
public:
    BinaryManaged() = default;
    explicit BinaryManaged(std::int32_t binary) : binary_(binary) {}

    std::uint8_t* allocate(std::uint64_t size) override;
    void release() override;
    std::uint64_t size() const override { return size_; }
    std::uint8_t* data() override { return bytes_.get(); }
    const std::uint8_t* data() const override { return bytes_.get(); }
    // Copies the bytes.
    void assign(const std::uint8_t* bytes, std::uint64_t size) override;
    std::uint64_t total_size() const override { return totalSize_; }
    void set_total_size(std::uint64_t totalSize) override { totalSize_ = totalSize; }
    std::int32_t is_binary() const override { return binary_; }
    void set_binary(std::int32_t binary) override { binary_ = binary; }

private:
    std::uint64_t totalSize_ = 0;
    std::int32_t binary_ = 0;
    std::uint64_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// Points at bytes owned by someone else, who must keep them alive while the container is in
// use. It never allocates or frees: allocate() answers null and release() keeps the view.
class BinaryUnmanaged final : public IBinaryContainer {
public:
    BinaryUnmanaged() = default;

    std::uint8_t* allocate(std::uint64_t size) override;
    void release() override {}
    std::uint64_t size() const override { return size_; }
    std::uint8_t* data() override { return bytes_; }
    const std::uint8_t* data() const override { return bytes_; }
    // Points at the bytes; nothing is copied.
    void assign(const std::uint8_t* bytes, std::uint64_t size) override;
    std::uint64_t total_size() const override { return totalSize_; }
    void set_total_size(std::uint64_t totalSize) override { totalSize_ = totalSize; }
    std::int32_t is_binary() const override { return binary_; }
    void set_binary(std::int32_t binary) override { binary_ = binary; }

    // Points at the bytes of a host binary value, which must outlive this view.
    void assign_binary(const Binary& binary);

private:
    std::uint64_t totalSize_ = 0;
    std::int32_t binary_ = 0;
    std::uint64_t size_ = 0;
    std::uint8_t* bytes_ = nullptr;
};

} // namespace ZuvoSrv::File
