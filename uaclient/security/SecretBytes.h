// SecretBytes: bytes of key material or a password that are wiped (OPENSSL_cleanse) when they
// are released or replaced. Movable, not implicitly copyable: a copy of a secret is made on
// purpose with clone().
#pragma once

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace UaStack {

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size, 0) {}
    explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    ~SecretBytes() { wipe(); }

    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SecretBytes& operator=(SecretBytes&& other) noexcept
    {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    [[nodiscard]] SecretBytes clone() const { return SecretBytes(std::span<const std::uint8_t>(bytes_)); }

    [[nodiscard]] std::size_t size() const { return bytes_.size(); }
    [[nodiscard]] bool empty() const { return bytes_.empty(); }
    [[nodiscard]] std::uint8_t* data() { return bytes_.data(); }
    [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }
    [[nodiscard]] std::span<const std::uint8_t> view() const { return bytes_; }
    [[nodiscard]] std::span<std::uint8_t> view() { return bytes_; }

    // Resizing never reallocates behind the wipe: a growing resize copies into fresh storage
    // and wipes the old one.
    void resize(std::size_t size)
    {
        if (size <= bytes_.capacity()) {
            if (size < bytes_.size()) {
                OPENSSL_cleanse(bytes_.data() + size, bytes_.size() - size);
            }
            bytes_.resize(size);
            return;
        }
        std::vector<std::uint8_t> grown(size, 0);
        std::copy(bytes_.begin(), bytes_.end(), grown.begin());
        wipe();
        bytes_ = std::move(grown);
    }

private:
    void wipe()
    {
        if (!bytes_.empty()) {
            OPENSSL_cleanse(bytes_.data(), bytes_.size());
        }
    }

    std::vector<std::uint8_t> bytes_;
};

} // namespace UaStack
