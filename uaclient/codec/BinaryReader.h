// Bounds-checked little-endian reader of the OPC UA binary encoding (OPC UA Part 6, 5.2): the
// primitive layer under the type and message decoders, with the limits that protect it from
// lengths and nesting taken from the wire.
#pragma once

#include "uaclient/types/StatusCodes.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace UaStack {

// The largest message the client accepts (its MaxMessageSize in the Hello).
constexpr std::uint32_t kClientMaxMessageSize = 64 * 1024 * 1024;

// Limits applied while decoding data from a peer. A length above a limit, or above what the
// remaining input could hold, fails the decode with BadDecodingError before anything is allocated.
// Every byte of a text and every element of an array takes at least one byte on the wire, so
// their lengths are bounded by the message size: a session decodes its responses with the length
// limit of its channel (value_length_limit), the one its writes keep to as well.
struct DecodeLimits {
    std::size_t maxStringLength = kClientMaxMessageSize;     // bytes of one String or XmlElement
    std::size_t maxByteStringLength = kClientMaxMessageSize; // bytes of one ByteString
    std::size_t maxArrayLength = kClientMaxMessageSize;      // elements of one array (or matrix)
    std::uint32_t maxNestingDepth = 64;                      // Variant/ExtensionObject/DiagnosticInfo nesting
};

// Reads from a borrowed byte span (the caller keeps it alive). Every read returns false on
// failure; the first failure is kept in status() and every later read fails as well, so a
// decoder may check once at the end or stop at the first false. Not thread-safe.
class BinaryReader {
public:
    explicit BinaryReader(std::span<const std::uint8_t> data, DecodeLimits limits = {}) : data_(data), limits_(limits)
    {
    }
    // A reader for a body nested inside another decode (an ExtensionObject body): it starts at the
    // outer reader's nesting depth so that the depth limit holds across the two.
    BinaryReader(std::span<const std::uint8_t> data, DecodeLimits limits, std::uint32_t startDepth)
        : data_(data), limits_(limits), depth_(startDepth)
    {
    }

    // Boolean: any non-zero byte is true (OPC UA Part 6, 5.2.2.1).
    [[nodiscard]] bool read_boolean(bool& out)
    {
        std::uint8_t byte = 0;
        if (!read_u8(byte)) {
            return false;
        }
        out = byte != 0;
        return true;
    }
    [[nodiscard]] bool read_u8(std::uint8_t& out)
    {
        if (!take(1)) {
            return false;
        }
        out = data_[position_ - 1];
        return true;
    }
    // The next byte without taking it; false at the end of the input (which is not a failure).
    [[nodiscard]] bool peek_u8(std::uint8_t& out) const
    {
        if (position_ >= data_.size()) {
            return false;
        }
        out = data_[position_];
        return true;
    }
    [[nodiscard]] bool read_i8(std::int8_t& out) { return read_as<std::uint8_t>(out); }
    [[nodiscard]] bool read_u16(std::uint16_t& out) { return read_le(out); }
    [[nodiscard]] bool read_i16(std::int16_t& out) { return read_as<std::uint16_t>(out); }
    [[nodiscard]] bool read_u32(std::uint32_t& out) { return read_le(out); }
    [[nodiscard]] bool read_i32(std::int32_t& out) { return read_as<std::uint32_t>(out); }
    [[nodiscard]] bool read_u64(std::uint64_t& out) { return read_le(out); }
    [[nodiscard]] bool read_i64(std::int64_t& out) { return read_as<std::uint64_t>(out); }
    [[nodiscard]] bool read_f32(float& out)
    {
        std::uint32_t bits = 0;
        if (!read_le(bits)) {
            return false;
        }
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }
    [[nodiscard]] bool read_f64(double& out)
    {
        std::uint64_t bits = 0;
        if (!read_le(bits)) {
            return false;
        }
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }

    // A view of the next n raw bytes (valid while the input is).
    [[nodiscard]] bool read_bytes(std::size_t n, std::span<const std::uint8_t>& out)
    {
        if (!take(n)) {
            return false;
        }
        out = data_.subspan(position_ - n, n);
        return true;
    }
    [[nodiscard]] bool read_bytes(std::size_t n, std::vector<std::uint8_t>& out)
    {
        std::span<const std::uint8_t> view;
        if (!read_bytes(n, view)) {
            return false;
        }
        out.assign(view.begin(), view.end());
        return true;
    }
    [[nodiscard]] bool skip(std::size_t n) { return take(n); }

    // String: Int32 length (negative: null) and UTF-8 bytes. A null string gives an empty
    // `out` and isNull true. The bytes are not checked for valid UTF-8 here.
    [[nodiscard]] bool read_string(std::string& out, bool& isNull)
    {
        std::span<const std::uint8_t> view;
        if (!read_length_prefixed(limits_.maxStringLength, view, isNull)) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(view.data()), view.size());
        return true;
    }
    [[nodiscard]] bool read_bytestring(std::vector<std::uint8_t>& out, bool& isNull)
    {
        std::span<const std::uint8_t> view;
        if (!read_length_prefixed(limits_.maxByteStringLength, view, isNull)) {
            return false;
        }
        out.assign(view.begin(), view.end());
        return true;
    }

    // Array length prefix. Negative means a null array (length -1 on return). A length above
    // maxArrayLength, or one whose elements could not fit in the remaining bytes at
    // minElementSize bytes each, fails.
    [[nodiscard]] bool read_array_length(std::int32_t& length, std::size_t minElementSize = 1)
    {
        std::int32_t raw = 0;
        if (!read_i32(raw)) {
            return false;
        }
        if (raw < 0) {
            length = -1;
            return true;
        }
        const auto count = static_cast<std::size_t>(raw);
        if (count > limits_.maxArrayLength || count * minElementSize > remaining()) {
            return fail();
        }
        length = raw;
        return true;
    }

    // Nesting of recursive types (Variant in Variant, ExtensionObject bodies, DiagnosticInfo).
    // Pair every successful enter_nesting() with leave_nesting(), or use NestingGuard.
    [[nodiscard]] bool enter_nesting()
    {
        if (!ok()) {
            return false;
        }
        if (depth_ >= limits_.maxNestingDepth) {
            return fail();
        }
        ++depth_;
        return true;
    }
    void leave_nesting()
    {
        if (depth_ > 0) {
            --depth_;
        }
    }

    // Marks the decode as failed (BadDecodingError unless told otherwise); returns false so a
    // decoder can `return reader.fail();`.
    bool fail(UaStatusCode code = OpcUa_BadDecodingError)
    {
        if (status_ == OpcUa_Good) {
            status_ = code;
        }
        return false;
    }

    [[nodiscard]] bool ok() const { return status_ == OpcUa_Good; }
    [[nodiscard]] UaStatusCode status() const { return status_; }
    [[nodiscard]] std::size_t remaining() const { return data_.size() - position_; }
    [[nodiscard]] std::size_t position() const { return position_; }
    [[nodiscard]] const DecodeLimits& limits() const { return limits_; }
    [[nodiscard]] std::uint32_t depth() const { return depth_; }

private:
    bool take(std::size_t n)
    {
        if (!ok()) {
            return false;
        }
        if (n > remaining()) {
            return fail();
        }
        position_ += n;
        return true;
    }

    template <typename T>
    bool read_le(T& out)
    {
        if (!take(sizeof(T))) {
            return false;
        }
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            value |= static_cast<T>(static_cast<T>(data_[position_ - sizeof(T) + i]) << (8 * i));
        }
        out = value;
        return true;
    }

    template <typename Unsigned, typename Signed>
    bool read_as(Signed& out)
    {
        Unsigned raw = 0;
        if (!read_le(raw)) {
            return false;
        }
        out = static_cast<Signed>(raw);
        return true;
    }

    bool read_length_prefixed(std::size_t limit, std::span<const std::uint8_t>& view, bool& isNull)
    {
        std::int32_t length = 0;
        if (!read_i32(length)) {
            return false;
        }
        if (length < 0) {
            isNull = true;
            view = {};
            return true;
        }
        if (static_cast<std::size_t>(length) > limit) {
            return fail();
        }
        isNull = false;
        return read_bytes(static_cast<std::size_t>(length), view);
    }

    std::span<const std::uint8_t> data_;
    DecodeLimits limits_;
    std::size_t position_ = 0;
    std::uint32_t depth_ = 0;
    UaStatusCode status_ = OpcUa_Good;
};

// RAII pairing of enter_nesting()/leave_nesting(). Test entered() before decoding the body.
class NestingGuard {
public:
    explicit NestingGuard(BinaryReader& reader) : reader_(reader), entered_(reader.enter_nesting()) {}
    ~NestingGuard()
    {
        if (entered_) {
            reader_.leave_nesting();
        }
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    [[nodiscard]] bool entered() const { return entered_; }

private:
    BinaryReader& reader_;
    bool entered_;
};

} // namespace UaStack
