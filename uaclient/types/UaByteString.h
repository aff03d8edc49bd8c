// UaByteString: an OPC UA ByteString, a byte sequence that can also be null (distinct from empty).
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <vector>

class UaByteString {
public:
    // Only this constructor leaves null_ true. Both others clear it, so an empty vector or span
    // gives an empty but non-null ByteString.
    UaByteString() = default; // null
    UaByteString(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), null_(false) {}
    UaByteString(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()), null_(false) {}

    [[nodiscard]] bool is_null() const { return null_; }
    // A null ByteString holds no bytes, so this is also true for null. Use is_null() to tell the
    // two apart.
    [[nodiscard]] bool is_empty() const { return bytes_.empty(); }
    [[nodiscard]] std::size_t length() const { return bytes_.size(); }
    [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }
    [[nodiscard]] const std::vector<std::uint8_t>& to_vector() const { return bytes_; }

    // The defaulted equality compares null_ as well as bytes_, so null and empty are unequal
    // although both have length 0.
    friend bool operator==(const UaByteString&, const UaByteString&) = default;
    friend std::strong_ordering operator<=>(const UaByteString& a, const UaByteString& b)
    {
        // Null sorts before every non-null value, including the empty one. Values of equal
        // nullness compare bytes lexicographically, e.g. {} < {1} < {1,2} < {2}.
        if (a.null_ != b.null_) {
            return a.null_ ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        return a.bytes_ <=> b.bytes_;
    }

private:
    std::vector<std::uint8_t> bytes_;
    bool null_ = true;
};

using UaByteStringArray = std::vector<UaByteString>;
