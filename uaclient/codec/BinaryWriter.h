// Append-only little-endian writer of the OPC UA binary encoding (OPC UA Part 6, 5.2):
// the primitive layer under the type and message encoders.
#pragma once

#include "uaclient/types/StatusCodes.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace UaStack {

// Owns its buffer. Writing cannot fail except for a string or array longer than Int32 can
// describe; that sets status() to BadEncodingLimitsExceeded and the writer keeps appending
// (callers check status() once at the end). Not thread-safe; one writer per message.
class BinaryWriter {
public:
    BinaryWriter() = default;
    explicit BinaryWriter(std::size_t reserve) { buffer_.reserve(reserve); }
    // Writes into `storage` from its start, keeping its capacity (a buffer kept from an earlier
    // message).
    BinaryWriter(std::vector<std::uint8_t>&& storage, std::size_t reserve) : buffer_(std::move(storage))
    {
        buffer_.clear();
        buffer_.reserve(reserve);
    }

    void write_boolean(bool value) { write_u8(value ? 1 : 0); }
    void write_u8(std::uint8_t value) { buffer_.push_back(value); }
    void write_i8(std::int8_t value) { write_u8(static_cast<std::uint8_t>(value)); }
    void write_u16(std::uint16_t value) { write_le(value); }
    void write_i16(std::int16_t value) { write_le(static_cast<std::uint16_t>(value)); }
    void write_u32(std::uint32_t value) { write_le(value); }
    void write_i32(std::int32_t value) { write_le(static_cast<std::uint32_t>(value)); }
    void write_u64(std::uint64_t value) { write_le(value); }
    void write_i64(std::int64_t value) { write_le(static_cast<std::uint64_t>(value)); }
    void write_f32(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        write_le(bits);
    }
    void write_f64(double value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        write_le(bits);
    }

    // Raw bytes, no length prefix.
    void write_bytes(std::span<const std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }

    // String: Int32 byte length, then the UTF-8 bytes (no terminator).
    void write_string(std::string_view text)
    {
        if (!write_length(text.size())) {
            return;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        buffer_.insert(buffer_.end(), bytes, bytes + text.size());
    }
    void write_null_string() { write_i32(-1); }

    // ByteString: Int32 length, then the bytes.
    void write_bytestring(std::span<const std::uint8_t> bytes)
    {
        if (!write_length(bytes.size())) {
            return;
        }
        write_bytes(bytes);
    }
    void write_null_bytestring() { write_i32(-1); }

    // Array length prefix; -1 is a null array.
    void write_array_length(std::size_t length) { (void)write_length(length); }
    void write_null_array() { write_i32(-1); }

    // Overwrites four bytes already written (message sizes, chunk headers).
    void patch_u32(std::size_t offset, std::uint32_t value)
    {
        if (offset + 4 > buffer_.size()) {
            fail(OpcUa_BadInternalError);
            return;
        }
        for (int i = 0; i < 4; ++i) {
            buffer_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    void fail(UaStatusCode code)
    {
        if (status_ == OpcUa_Good) {
            status_ = code;
        }
    }

    [[nodiscard]] UaStatusCode status() const { return status_; }
    [[nodiscard]] std::size_t size() const { return buffer_.size(); }
    [[nodiscard]] const std::uint8_t* data() const { return buffer_.data(); }
    // The bytes written so far, for patching headers in place.
    [[nodiscard]] std::uint8_t* mutable_data() { return buffer_.data(); }
    // Appends `count` zero bytes and returns where they start, for encoders that fill a run of
    // fields whose size they have worked out (the pointer is valid until the next write).
    [[nodiscard]] std::uint8_t* extend(std::size_t count)
    {
        const std::size_t start = buffer_.size();
        buffer_.resize(start + count);
        return buffer_.data() + start;
    }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return buffer_; }
    void reserve(std::size_t capacity) { buffer_.reserve(capacity); }
    void clear()
    {
        buffer_.clear();
        status_ = OpcUa_Good;
    }
    // Hands the buffer over; the writer is empty and Good afterwards.
    [[nodiscard]] std::vector<std::uint8_t> take()
    {
        std::vector<std::uint8_t> out;
        out.swap(buffer_);
        status_ = OpcUa_Good;
        return out;
    }

private:
    template <typename T>
    void write_le(T value)
    {
        // Grown and then written in place: GCC 12 at -O3 misreads an insert of a few bytes behind
        // a one-byte buffer as a copy out of bounds (-Warray-bounds) where such code is inlined.
        const std::size_t at = buffer_.size();
        buffer_.resize(at + sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            buffer_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    bool write_length(std::size_t length)
    {
        if (length > 0x7FFFFFFFu) {
            fail(OpcUa_BadEncodingLimitsExceeded);
            write_i32(-1);
            return false;
        }
        write_i32(static_cast<std::int32_t>(length));
        return true;
    }

    std::vector<std::uint8_t> buffer_;
    UaStatusCode status_ = OpcUa_Good;
};

} // namespace UaStack
