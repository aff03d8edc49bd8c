// OxaValueReader: turns the bytes of a PLC symbol, as read from the device, into a host value
// for a given datatype: pointers through the type source, arrays row-major, structures member
// by member (hidden and indirect members left out), scalars by datatype id.
//
// Every read is checked against the source and the datatype's own extent: data shorter than a
// value's datatype is an error for that value (which gets the type's zero value), and the
// offset still advances by the datatype's size, so the next value of a batch starts at its
// own bytes. A reader is built per use and used by one thread.
#pragma once

#include "device/symbols/errors/OxaError.h"
#include "device/symbols/paths/OxaPath.h"
#include "device/symbols/records/Datatype.h"
#include "device/symbols/records/SymbolInfo.h"
#include "device/symbols/runtime/RuntimeConfig.h"
#include "device/values/OxaTypeSource.h"
#include "device/values/ProviderTypeSource.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ZuvoSrv {
class Value;
}

namespace ZuvoOxa {

// The bytes a reader reads from; it does not own them.
struct ValueSource {
    std::uint64_t size = 0;
    const std::uint8_t* data = nullptr;

    ValueSource() = default;
    ValueSource(const std::uint8_t* d, std::uint64_t n) : size(n), data(d) {}
    explicit ValueSource(std::span<const std::uint8_t> bytes) : size(bytes.size()), data(bytes.data()) {}
};

// How a member or symbol is read.
namespace ReadMode {
constexpr std::int32_t Normal = 0;
constexpr std::int32_t Indirect = 1;
constexpr std::int32_t Hidden = 2;
} // namespace ReadMode

struct MemberLayout {
    DatatypePtr datatype;
    std::int32_t mode = ReadMode::Normal;
    SymbolAttributes attributes;
};

// The member layouts of one structured datatype, kept for one top-level or array read so that
// the elements of an array of structures look their member datatypes up once.
struct StructLayoutCache {
    std::string name;
    std::vector<MemberLayout> members;
};

class OxaValueReader {
public:
    OxaValueReader(RuntimeConfigPtr runtime, const OxaTypeSource* types, std::uint64_t offset);
    // The provider's datatypes of the runtime.
    OxaValueReader(RuntimeConfigPtr runtime, OxaSymbolProvider* provider, std::uint64_t offset);
    OxaValueReader(const OxaValueReader&) = delete;
    OxaValueReader& operator=(const OxaValueReader&) = delete;

    std::uint64_t offset() const { return offset_; }
    void set_offset(std::uint64_t offset) { offset_ = offset; }

    // 2 hidden, 1 indirect, 0 normal (hidden is tested first).
    std::uint8_t access_mode(const SanitizedUniqueOxaPath& path, const Datatype& datatype) const;

    // Reads one value at the offset. mode 0 or 1 reads, 2 gives null and skips the bytes.
    [[nodiscard]] OxaError read_value(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                      const ValueSource& source, ZuvoSrv::Value& value,
                                      const SymbolAttributes& attributes, std::int32_t mode, bool nested);
    [[nodiscard]] OxaError read_with_new_cache(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                               const ValueSource& source, ZuvoSrv::Value& value,
                                               const SymbolAttributes& attributes);
    [[nodiscard]] OxaError read_any(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                    const ValueSource& source, ZuvoSrv::Value& value,
                                    const SymbolAttributes& attributes, StructLayoutCache& cache);
    // The error and the size of the resolved datatype.
    [[nodiscard]] std::pair<OxaError, std::uint64_t>
    read_dereferenced(const SanitizedUniqueOxaPath& path, const Datatype& datatype, const ValueSource& source,
                      ZuvoSrv::Value& value, const SymbolAttributes& attributes, StructLayoutCache& cache);
    [[nodiscard]] OxaError read_array(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                      std::uint32_t dimension, const ValueSource& source, ZuvoSrv::Value& value,
                                      const SymbolAttributes& attributes);
    [[nodiscard]] OxaError read_array_dimension(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                                std::uint32_t dimension, const ValueSource& source,
                                                ZuvoSrv::Value& value, const SymbolAttributes& attributes,
                                                StructLayoutCache& cache);
    [[nodiscard]] OxaError read_struct(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                       const ValueSource& source, ZuvoSrv::Value& value, StructLayoutCache& cache);
    [[nodiscard]] OxaError prepare_struct_layout(StructLayoutCache& cache, const SanitizedUniqueOxaPath& path,
                                                 const Datatype& datatype);
    // A scalar of size bytes at data (the bytes must be readable).
    [[nodiscard]] OxaError read_scalar(std::uint32_t id, bool swap, std::int32_t size, const std::uint8_t* data,
                                       ZuvoSrv::Value& value, std::int32_t bitIndex, const SymbolAttributes& attributes,
                                       bool notPacked);
    [[nodiscard]] static OxaError set_default_value(const Datatype& datatype, ZuvoSrv::Value& value);

    // The value of a symbol whose type name is given, or else the record's.
    [[nodiscard]] OxaError read_symbol_value(const SanitizedUniqueOxaPath& path, const std::string& typeName,
                                             const SymbolInfo& record, const ValueSource& source,
                                             ZuvoSrv::Value& value);

private:
    bool has_context() const { return runtime_ && types_; }
    OxaError short_data_error(const SanitizedUniqueOxaPath& path, const Datatype& datatype, const ValueSource& source,
                              std::uint64_t bytes) const;

    RuntimeConfigPtr runtime_;
    std::optional<ProviderTypeSource> providerTypes_;
    const OxaTypeSource* types_ = nullptr;
    std::int32_t bitIndex_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t depth_ = 0; // nesting of the value being read
};

} // namespace ZuvoOxa
