// Read response decoding into reused storage.
#include "uaclient/codec/ReadResponseDecoder.h"

#include "uaclient/codec/BuiltInCodec.h"

#include <algorithm>

namespace UaStack {
namespace {

template <int N, typename T, typename Read>
bool read_scalar(BinaryReader& r, UaVariant& target, Read read)
{
    T value{};
    if (!(r.*read)(value)) {
        return false;
    }
    // A slot that holds a scalar of the same type (a list reused for another read of the same
    // nodes) only takes the new value; set_scalar() would destroy and rebuild the alternative.
    if (auto* same = std::get_if<N>(&target.storage()); same != nullptr && target.array_dimensions().empty()) {
        *same = value;
        target.set_null_array_flag(false);
    } else {
        target.set_scalar<N>(value);
    }
    return true;
}

// A Variant straight into `target`: scalars of the fixed-size types without a temporary Variant,
// everything else (a Variant inside the Variant too) through the general decoder.
bool decode_variant_in_place(BinaryReader& r, UaVariant& target)
{
    std::uint8_t mask = 0;
    if (!r.peek_u8(mask)) {
        return decode(r, target);
    }
    using Reader = BinaryReader;
    switch (mask) {
    case OpcUaType_Boolean: return r.skip(1) && read_scalar<OpcUaType_Boolean, bool>(r, target, &Reader::read_boolean);
    case OpcUaType_SByte: return r.skip(1) && read_scalar<OpcUaType_SByte, std::int8_t>(r, target, &Reader::read_i8);
    case OpcUaType_Byte: return r.skip(1) && read_scalar<OpcUaType_Byte, std::uint8_t>(r, target, &Reader::read_u8);
    case OpcUaType_Int16: return r.skip(1) && read_scalar<OpcUaType_Int16, std::int16_t>(r, target, &Reader::read_i16);
    case OpcUaType_UInt16:
        return r.skip(1) && read_scalar<OpcUaType_UInt16, std::uint16_t>(r, target, &Reader::read_u16);
    case OpcUaType_Int32: return r.skip(1) && read_scalar<OpcUaType_Int32, std::int32_t>(r, target, &Reader::read_i32);
    case OpcUaType_UInt32:
        return r.skip(1) && read_scalar<OpcUaType_UInt32, std::uint32_t>(r, target, &Reader::read_u32);
    case OpcUaType_Int64: return r.skip(1) && read_scalar<OpcUaType_Int64, std::int64_t>(r, target, &Reader::read_i64);
    case OpcUaType_UInt64:
        return r.skip(1) && read_scalar<OpcUaType_UInt64, std::uint64_t>(r, target, &Reader::read_u64);
    case OpcUaType_Float: return r.skip(1) && read_scalar<OpcUaType_Float, float>(r, target, &Reader::read_f32);
    case OpcUaType_Double: return r.skip(1) && read_scalar<OpcUaType_Double, double>(r, target, &Reader::read_f64);
    default: return decode(r, target);
    }
}

// One DataValue into an element of the result list, every field written (the element may hold
// an earlier read's value). On failure the element is left partly written.
bool decode_data_value_in_place(BinaryReader& r, UaDataValue& target)
{
    // The same nesting count as the general DataValue decoder, so both refuse the same depth.
    NestingGuard guard(r);
    if (!guard.entered()) {
        return false;
    }
    std::uint8_t mask = 0;
    if (!r.read_u8(mask)) {
        return false;
    }
    if (mask & DataValueMask::kValue) {
        if (!decode_variant_in_place(r, target.value)) {
            return false;
        }
    } else {
        target.value.clear();
    }
    target.statusCode = OpcUa_Good;
    target.sourceTimestamp = UaDateTime();
    target.sourcePicoseconds = 0;
    target.serverTimestamp = UaDateTime();
    target.serverPicoseconds = 0;
    return (!(mask & DataValueMask::kStatus) || r.read_u32(target.statusCode)) &&
           (!(mask & DataValueMask::kSourceTimestamp) || decode(r, target.sourceTimestamp)) &&
           (!(mask & DataValueMask::kSourcePicoseconds) || r.read_u16(target.sourcePicoseconds)) &&
           (!(mask & DataValueMask::kServerTimestamp) || decode(r, target.serverTimestamp)) &&
           (!(mask & DataValueMask::kServerPicoseconds) || r.read_u16(target.serverPicoseconds));
}

} // namespace

UaStatusCode decode_read_response_into(std::span<const std::uint8_t> body, ResponseHeader& header,
                                       std::vector<UaDataValue>& results,
                                       std::vector<UaDiagnosticInfo>& diagnosticInfos, const DecodeLimits& limits)
{
    BinaryReader reader(body, limits);
    UaNodeId typeId;
    if (!decode(reader, typeId)) {
        return OpcUa_BadDecodingError;
    }
    if (typeId.namespace_index() != 0 || typeId.identifier_type() != UaNodeIdType::Numeric) {
        return OpcUa_BadUnknownResponse;
    }
    if (typeId.numeric() == StructureInfo<ServiceFault>::binaryEncodingId) {
        ServiceFault fault;
        if (!decode(reader, fault)) {
            return OpcUa_BadDecodingError;
        }
        const UaStatusCode result = fault.responseHeader.serviceResult;
        return ua_is_bad(result) ? result : OpcUa_BadUnknownResponse;
    }
    if (typeId.numeric() != StructureInfo<ReadResponse>::binaryEncodingId) {
        return OpcUa_BadUnknownResponse;
    }
    ResponseHeader decodedHeader;
    std::int32_t length = 0;
    if (!decode(reader, decodedHeader) || !reader.read_array_length(length, min_encoded_size<UaDataValue>())) {
        return OpcUa_BadDecodingError;
    }
    // The length is bounded by the input already; growth beyond what is kept is bounded by
    // memory too, as in the generic array decoder.
    constexpr std::size_t maxReserved = (std::size_t{1} << 20) / sizeof(UaDataValue) + 1;
    const auto count = static_cast<std::size_t>(std::max(length, 0));
    if (results.size() > count) {
        results.resize(count);
    }
    if (count > results.capacity()) {
        results.reserve(std::min(count, std::max(maxReserved, results.capacity())));
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Decoded in place: the elements of an earlier read are overwritten, new ones are
        // decoded where they are made, with no temporary and no move.
        UaDataValue& element = i < results.size() ? results[i] : results.emplace_back();
        if (!decode_data_value_in_place(reader, element)) {
            results.clear();
            return OpcUa_BadDecodingError;
        }
    }
    std::vector<UaDiagnosticInfo> decodedDiagnostics;
    if (!decode(reader, decodedDiagnostics)) {
        results.clear();
        return OpcUa_BadDecodingError;
    }
    header = std::move(decodedHeader);
    diagnosticInfos = std::move(decodedDiagnostics);
    return OpcUa_Good;
}

} // namespace UaStack
