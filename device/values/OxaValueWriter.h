// OxaValueWriter: turns a host value into the memory image of a PLC symbol of a given
// datatype: arrays row-major, structures and unions member by member, scalars by datatype id,
// with the hidden/read-only checks, size checks and number conversions on the way.
//
// The writer works on the caller's image: bytes it does not write (members not given,
// read-only, hidden and indirect members, the other bits of a byte of packed BIT members) keep
// what the buffer held. To change part of a structure without touching the rest, pass the
// symbol's current bytes (read from the device) as the buffer; needs_current_image tells when
// that matters. Every store is checked against the buffer and the datatype's own extent.
//
// A writer is built per use and used by one thread; the runtime and type source calls take
// their own locks.
#pragma once

#include "device/symbols/errors/OxaError.h"
#include "device/symbols/paths/OxaPath.h"
#include "device/symbols/records/Datatype.h"
#include "device/symbols/runtime/RuntimeConfig.h"
#include "device/values/OxaTypeSource.h"
#include "device/values/ProviderTypeSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZuvoSrv {
class Value;
}

namespace ZuvoOxa {

// Limits on what a datatype from the device may ask for.
namespace ValueLimit {
constexpr std::uint64_t kMaxImageSize = 16u << 20;    // one symbol's image
constexpr std::uint64_t kMaxBufferSize = 64u << 20;   // a buffer of several images
constexpr std::uint64_t kMaxStringChars = 1u << 20;   // STRING(n), WSTRING(n): n
constexpr std::uint64_t kMaxNesting = 64;             // arrays, members and dereferences
constexpr std::uint64_t kMaxEmptyElements = 1u << 16; // elements of an array of size-0 types
} // namespace ValueLimit

class OxaValueWriter {
public:
    static constexpr std::uint64_t kAnySize = ~std::uint64_t{0};

    // Without runtime or type source the hidden/read-only checks are skipped and member,
    // element and pointer datatypes cannot be found.
    OxaValueWriter(RuntimeConfigPtr runtime, const OxaTypeSource* types, bool allowIncomplete);
    // The provider's datatypes of the runtime.
    OxaValueWriter(RuntimeConfigPtr runtime, OxaSymbolProvider* provider, bool allowIncomplete);
    OxaValueWriter(const OxaValueWriter&) = delete;
    OxaValueWriter& operator=(const OxaValueWriter&) = delete;

    // Writes the image of value at offset into buffer. expectedSize kAnySize sizes the buffer
    // to offset + the datatype's size (keeping the bytes before and within it); any other value
    // is the size the datatype must have. The buffer holds the image whatever the outcome; on a
    // failure the caller discards it.
    [[nodiscard]] OxaError write(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                 const ZuvoSrv::Value& value, std::vector<std::uint8_t>& buffer, std::uint64_t offset,
                                 const SymbolAttributes& attributes, std::uint32_t bitIndex = 0,
                                 std::uint64_t expectedSize = kAnySize);

    // The same for a path as given, with its indices: the walk takes it sanitized, and a refusal
    // names it as given ("[MAIN.recipes[1].temperature]", not "[MAIN.recipes[].temperature]").
    [[nodiscard]] OxaError write(const UniqueOxaPath& path, const Datatype& datatype, const ZuvoSrv::Value& value,
                                 std::vector<std::uint8_t>& buffer, std::uint64_t offset,
                                 const SymbolAttributes& attributes);

    // Whether a write of the datatype can leave bytes of the image as the buffer holds them
    // (a structure somewhere inside, or a dereferenced type): then the buffer should hold the
    // symbol's current bytes.
    [[nodiscard]] bool needs_current_image(const SanitizedUniqueOxaPath& path, const Datatype& datatype) const;

    [[nodiscard]] OxaError write_value(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                       std::uint32_t dimension, const ZuvoSrv::Value& value,
                                       const SymbolAttributes& attributes, bool member, std::uint64_t level,
                                       std::uint64_t expectedSize);
    [[nodiscard]] OxaError check_size(const Datatype& datatype, std::uint64_t level, std::uint64_t expectedSize);
    [[nodiscard]] OxaError write_array(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                       std::uint32_t dimension, const ZuvoSrv::Value& value,
                                       const SymbolAttributes& attributes, std::uint64_t level);
    [[nodiscard]] OxaError write_struct(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                        const ZuvoSrv::Value& value, std::uint64_t level);
    [[nodiscard]] OxaError write_scalar(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                        const ZuvoSrv::Value& value, const SymbolAttributes& attributes, bool member);

    // Number conversions: one host value into one plain number type at the write offset.
    using Path = SanitizedUniqueOxaPath;
    using Attrs = SymbolAttributes;
    [[nodiscard]] OxaError write_int8(const Path& path, const ZuvoSrv::Value& value, const Attrs& attributes);
    [[nodiscard]] OxaError write_uint8(const Path& path, const ZuvoSrv::Value& value, const Attrs& attributes);
    [[nodiscard]] OxaError write_int16(const Path& path, const ZuvoSrv::Value& value, const Attrs& attributes,
                                       bool swap);
    [[nodiscard]] OxaError write_uint16(const Path& path, const ZuvoSrv::Value& value, const Attrs& attributes,
                                        bool swap);
    [[nodiscard]] OxaError write_int32(const Path& path, const ZuvoSrv::Value& value, const Attrs& attributes,
                                       bool swap);
    [[nodiscard]] OxaError write_uint32(const Path& path, const ZuvoSrv::Value& value, const Attrs& attributes,
                                        bool swap);
    [[nodiscard]] OxaError write_int64(const Path& path, const ZuvoSrv::Value& value, const Attrs& attributes,
                                       bool swap);
    [[nodiscard]] OxaError write_uint64(const Path& path, const ZuvoSrv::Value& value, const Attrs& attributes,
                                        bool swap);
    [[nodiscard]] OxaError write_real32(const Path& path, const ZuvoSrv::Value& value, const Attrs& attributes,
                                        bool swap);
    [[nodiscard]] OxaError write_real64(const Path& path, const ZuvoSrv::Value& value, const Attrs& attributes,
                                        bool swap);
    // REAL64 from what write_real32 accepts.
    [[nodiscard]] OxaError write_real64_special(const Path& path, const ZuvoSrv::Value& value, const Attrs& attributes,
                                                bool swap);
    // INT24 to UINT56 (ids 257 to 264).
    [[nodiscard]] OxaError write_odd_width_integer(const Path& path, const Datatype& datatype,
                                                   const ZuvoSrv::Value& value, const Attrs& attributes);

    std::uint64_t offset() const { return offset_; }
    std::uint64_t bit_index() const { return bitIndex_; }

private:
    bool has_context() const { return runtime_ && types_; }
    // The runtime's hidden and read-only sets for a path; the last path asked is remembered,
    // since a scalar is checked at several steps of its write.
    struct PathAccess {
        bool hidden = false;
        bool readOnly = false;
    };
    const PathAccess& path_access(const SanitizedUniqueOxaPath& path);
    OxaError hidden_error(const SanitizedUniqueOxaPath& path) const;
    OxaError read_only_error(const SanitizedUniqueOxaPath& path) const;
    // Stores the low n bytes of value at the offset and advances it; refuses a store outside
    // the current extent or the buffer.
    OxaError store_number(const SanitizedUniqueOxaPath& path, std::uint64_t value, std::size_t n, bool swap);
    OxaError store_bytes(const SanitizedUniqueOxaPath& path, const void* data, std::size_t n);
    // Refuses a value of n bytes at the offset that would reach past the current extent.
    OxaError check_extent(const SanitizedUniqueOxaPath& path, const Datatype& datatype, std::uint64_t n) const;
    OxaError write_string(const SanitizedUniqueOxaPath& path, const Datatype& datatype, const ZuvoSrv::Value& value,
                          const SymbolAttributes& attributes, bool wide);
    OxaError write_bit(const SanitizedUniqueOxaPath& path, const Datatype& datatype, const ZuvoSrv::Value& value,
                       bool member);
    OxaError write_time(const SanitizedUniqueOxaPath& path, const Datatype& datatype, const ZuvoSrv::Value& value);
    bool needs_current_image(const SanitizedUniqueOxaPath& path, const Datatype& datatype, std::uint64_t depth) const;
    template <class T>
    OxaError write_small_integer(const Path& path, const ZuvoSrv::Value& value, const Attrs& attributes, bool swap,
                                 const char* borderLabel);

    std::uint64_t offset_ = 0;
    std::uint64_t bitIndex_ = 0;
    std::uint64_t extentEnd_ = 0; // the end of the value being written; stores stay below it
    std::vector<std::uint8_t> buffer_;
    bool allowIncomplete_ = false;
    RuntimeConfigPtr runtime_;
    std::optional<ProviderTypeSource> providerTypes_;
    const OxaTypeSource* types_ = nullptr;
    // The indices of the outer dimensions of the arrays being walked, outermost first: a refusal
    // inside an element names the element with all of its indices ("[a[1,2].b]").
    std::vector<std::uint64_t> outerIndices_;
    std::string accessPath_;
    bool accessKnown_ = false;
    PathAccess access_;
};

} // namespace ZuvoOxa
