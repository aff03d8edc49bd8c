// Binary: the host's owning byte container (the payload of a Binary value).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZuvoSrv {

// Owns a copy of its bytes. An empty Binary has no data: data() is null and size() is 0.
class Binary {
public:
    Binary() = default;
    Binary(const void* data, size_t size) { set(data, size); }
    explicit Binary(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    // Copies size bytes from data; a null pointer or size 0 leaves the container empty.
    void set(const void* data, size_t size);
    void clear() { bytes_.clear(); }
    void resize(size_t size) { bytes_.resize(size); }

    const unsigned char* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    unsigned char* data() { return bytes_.empty() ? nullptr : bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

    const std::vector<unsigned char>& bytes() const { return bytes_; }
    std::vector<unsigned char>& bytes() { return bytes_; }

    friend bool operator==(const Binary&, const Binary&) = default;
    friend auto operator<=>(const Binary& a, const Binary& b) { return a.bytes_ <=> b.bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

} // namespace ZuvoSrv
