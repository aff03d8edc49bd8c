// Binary encoding of the built-in types (OPC UA Part 6, 5.2.2).
#include "uaclient/codec/BuiltInCodec.h"

#include "uaclient/codec/ExtensionObjectCodec.h"

#include <algorithm>
#include <utility>

namespace UaStack {
namespace {

// NodeId encoding bytes (OPC UA Part 6, 5.2.2.9).
constexpr std::uint8_t kTwoByte = 0x00;
constexpr std::uint8_t kFourByte = 0x01;
constexpr std::uint8_t kNumeric = 0x02;
constexpr std::uint8_t kString = 0x03;
constexpr std::uint8_t kGuid = 0x04;
constexpr std::uint8_t kByteString = 0x05;
// Both flag bits belong only to the ExpandedNodeId encoding byte. A plain NodeId decode does not
// mask them off, so there a byte carrying either flag reaches the default case and fails; the
// ExpandedNodeId decode clears them with 0x3F before choosing the body.
constexpr std::uint8_t kServerIndexFlag = 0x40;
constexpr std::uint8_t kNamespaceUriFlag = 0x80;

// Variant encoding mask (5.2.2.16).
constexpr std::uint8_t kVariantTypeMask = 0x3F;
// Dimensions are only accepted together with the array flag: the Variant decode fails a mask that
// has 0x40 without 0x80.
constexpr std::uint8_t kVariantDimensionsFlag = 0x40;
constexpr std::uint8_t kVariantArrayFlag = 0x80;

// DiagnosticInfo encoding mask (5.2.2.12).
constexpr std::uint8_t kDiSymbolicId = 0x01;
// The highest bit, 0x80, has no constant here, and the DiagnosticInfo decode rejects a mask that
// sets it.
constexpr std::uint8_t kDiNamespaceUri = 0x02;
constexpr std::uint8_t kDiLocalizedText = 0x04;
constexpr std::uint8_t kDiLocale = 0x08;
constexpr std::uint8_t kDiAdditionalInfo = 0x10;
constexpr std::uint8_t kDiInnerStatusCode = 0x20;
constexpr std::uint8_t kDiInnerDiagnosticInfo = 0x40;

// LocalizedText and QualifiedName masks (5.2.2.13, 5.2.2.14).
constexpr std::uint8_t kLtLocale = 0x01;
constexpr std::uint8_t kLtText = 0x02;

// Writes a NodeId with `flags` OR-ed into its encoding byte (ExpandedNodeId flags). The compact
// numeric forms are used only without flags, as node-opcua does (any form is valid on the wire).
void encode_node_id(BinaryWriter& w, const UaNodeId& id, std::uint8_t flags)
{
    const std::uint16_t ns = id.namespace_index();
    switch (id.identifier_type()) {
    case UaNodeIdType::Numeric: {
        const std::uint32_t value = id.numeric();
        // When flags are present the full numeric form is always written, so an ExpandedNodeId
        // with a URI or server index keeps a fixed 7-byte node part before the URI or index.
        if (flags != 0) {
            w.write_u8(kNumeric | flags);
            w.write_u16(ns);
            w.write_u32(value);
        } else if (ns == 0 && value <= 0xFF) {
            w.write_u8(kTwoByte | flags);
            w.write_u8(static_cast<std::uint8_t>(value));
        } else if (ns <= 0xFF && value <= 0xFFFF) {
            w.write_u8(kFourByte | flags);
            w.write_u8(static_cast<std::uint8_t>(ns));
            w.write_u16(static_cast<std::uint16_t>(value));
        } else {
            w.write_u8(kNumeric | flags);
            w.write_u16(ns);
            w.write_u32(value);
        }
        return;
    }
    // The non-numeric forms always carry the namespace as a UInt16, followed by the identifier
    // through the matching encode overload below.
    case UaNodeIdType::String:
        w.write_u8(kString | flags);
        w.write_u16(ns);
        encode(w, id.string_id());
        return;
    case UaNodeIdType::Guid:
        w.write_u8(kGuid | flags);
        w.write_u16(ns);
        encode(w, id.guid());
        return;
    case UaNodeIdType::Opaque:
        w.write_u8(kByteString | flags);
        w.write_u16(ns);
        encode(w, id.opaque());
        return;
    }
}

// Reads the NodeId part after its encoding byte (flags already removed from `kind`).
bool decode_node_id_body(BinaryReader& r, std::uint8_t kind, UaNodeId& out)
{
    // `kind` selects the body layout, and each case reads exactly the fields that the encoder
    // wrote. Any other value fails the reader with BadDecodingError, and `out` is then left
    // unchanged.
    switch (kind) {
    case kTwoByte: {
        std::uint8_t value = 0;
        if (!r.read_u8(value)) {
            return false;
        }
        out = UaNodeId(value);
        return true;
    }
    case kFourByte: {
        std::uint8_t ns = 0;
        std::uint16_t value = 0;
        if (!r.read_u8(ns) || !r.read_u16(value)) {
            return false;
        }
        out = UaNodeId(value, ns);
        return true;
    }
    case kNumeric: {
        std::uint16_t ns = 0;
        std::uint32_t value = 0;
        if (!r.read_u16(ns) || !r.read_u32(value)) {
            return false;
        }
        out = UaNodeId(value, ns);
        return true;
    }
    case kString: {
        std::uint16_t ns = 0;
        UaString value;
        if (!r.read_u16(ns) || !decode(r, value)) {
            return false;
        }
        out = UaNodeId(std::move(value), ns);
        return true;
    }
    case kGuid: {
        std::uint16_t ns = 0;
        UaGuid value;
        if (!r.read_u16(ns) || !decode(r, value)) {
            return false;
        }
        out = UaNodeId(value, ns);
        return true;
    }
    case kByteString: {
        std::uint16_t ns = 0;
        UaByteString value;
        if (!r.read_u16(ns) || !decode(r, value)) {
            return false;
        }
        out = UaNodeId(std::move(value), ns);
        return true;
    }
    default: return r.fail();
    }
}

// Calls f(std::integral_constant<int, N>) for the built-in type N = type (1..25).
template <typename F, int... N>
bool dispatch_type(int type, F&& f, std::integer_sequence<int, N...>)
{
    // The fold tries N = 0..24 in order, and || stops at the first match; f receives
    // integral_constant<N+1>, so each branch is compiled for one concrete type. A type outside
    // 1..25 leaves `handled` false, and the call returns false without calling f.
    bool handled = false;
    bool result = false;
    (void)((type == N + 1 ? (handled = true, result = f(std::integral_constant<int, N + 1>{}), true) : false) || ...);
    return handled && result;
}

template <typename F>
bool with_built_in_type(int type, F&& f)
{
    // make_integer_sequence<int, 25> yields 0..24, and dispatch_type adds one, so built-in types 1
    // through 25 are covered.
    return dispatch_type(type, std::forward<F>(f), std::make_integer_sequence<int, 25>{});
}

// Element encode/decode for Variant storage, unwrapping the Box of recursive scalars.
template <typename T>
void encode_element(BinaryWriter& w, const T& v)
{
    // Plain scalars go straight to their encode overload; the Box overload below is chosen instead
    // for scalars stored boxed.
    encode(w, v);
}
template <typename T>
void encode_element(BinaryWriter& w, const Box<T>& v)
{
    encode(w, v.get());
}

// This table is indexed by the Variant's built-in type number and gives read_array_length the
// fewest bytes one element can take. For example, with 8 per element and 100 bytes left, a claimed
// length of 20 fails (160 > 100) before anything is allocated.
constexpr std::size_t kVariantMinSize[26] = {1, 1,  1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 4,
                                             8, 16, 4, 4, 2, 2, 4, 6, 1, 3, 1, 1, 1};

} // namespace

void encode(BinaryWriter& w, const UaString& v)
{
    // A null string is written as length -1 and an empty one as length 0, and the decode below
    // maps -1 back to a null UaString, so the two stay distinct across a round trip.
    if (v.is_null()) {
        w.write_null_string();
    } else {
        w.write_string(v.view());
    }
}

bool decode(BinaryReader& r, UaString& v)
{
    std::string text;
    bool isNull = false;
    if (!r.read_string(text, isNull)) {
        return false;
    }
    v = isNull ? UaString() : UaString(std::move(text));
    return true;
}

// A DateTime is sent as its raw Int64 tick count, with no conversion in either direction.
void encode(BinaryWriter& w, const UaDateTime& v) { w.write_i64(v.ticks()); }

bool decode(BinaryReader& r, UaDateTime& v)
{
    std::int64_t ticks = 0;
    if (!r.read_i64(ticks)) {
        return false;
    }
    v = UaDateTime(ticks);
    return true;
}

void encode(BinaryWriter& w, const UaGuid& v)
{
    // The three integer fields are little-endian, and data4 is written as its 8 bytes in order.
    w.write_u32(v.data1);
    w.write_u16(v.data2);
    w.write_u16(v.data3);
    w.write_bytes(v.data4);
}

bool decode(BinaryReader& r, UaGuid& v)
{
    UaGuid guid;
    std::span<const std::uint8_t> tail;
    // read_bytes gives a view into the input, so the bytes are copied into data4 before returning.
    // Decoding into a local `guid` leaves `v` untouched when any field fails.
    if (!r.read_u32(guid.data1) || !r.read_u16(guid.data2) || !r.read_u16(guid.data3) || !r.read_bytes(8, tail)) {
        return false;
    }
    std::copy(tail.begin(), tail.end(), guid.data4.begin());
    v = guid;
    return true;
}

void encode(BinaryWriter& w, const UaByteString& v)
{
    // As with strings, a null ByteString is written as -1, which keeps it distinct from an empty
    // one (length 0).
    if (v.is_null()) {
        w.write_null_bytestring();
    } else {
        w.write_bytestring(v.bytes());
    }
}

bool decode(BinaryReader& r, UaByteString& v)
{
    std::vector<std::uint8_t> bytes;
    bool isNull = false;
    if (!r.read_bytestring(bytes, isNull)) {
        return false;
    }
    v = isNull ? UaByteString() : UaByteString(std::move(bytes));
    return true;
}

void encode(BinaryWriter& w, const UaNodeId& v) { encode_node_id(w, v, 0); }

bool decode(BinaryReader& r, UaNodeId& v)
{
    std::uint8_t kind = 0;
    if (!r.read_u8(kind)) {
        return false;
    }
    return decode_node_id_body(r, kind, v);
}

void encode(BinaryWriter& w, const UaExpandedNodeId& v)
{
    // The URI flag is set whenever the URI is non-null, even if it is empty; the server-index flag
    // is set only for a non-zero index. The wire order of node part, then URI, then index matches
    // the decode.
    std::uint8_t flags = 0;
    if (!v.namespace_uri().is_null()) {
        flags |= kNamespaceUriFlag;
    }
    if (v.server_index() != 0) {
        flags |= kServerIndexFlag;
    }
    encode_node_id(w, v.node_id(), flags);
    if (flags & kNamespaceUriFlag) {
        encode(w, v.namespace_uri());
    }
    if (flags & kServerIndexFlag) {
        w.write_u32(v.server_index());
    }
}

bool decode(BinaryReader& r, UaExpandedNodeId& v)
{
    std::uint8_t kind = 0;
    if (!r.read_u8(kind)) {
        return false;
    }
    UaNodeId nodeId;
    // Masking with 0x3F removes both flag bits, and the flags in `kind` then tell which trailing
    // fields follow the node part.
    if (!decode_node_id_body(r, kind & 0x3F, nodeId)) {
        return false;
    }
    UaString uri;
    std::uint32_t serverIndex = 0;
    if ((kind & kNamespaceUriFlag) && !decode(r, uri)) {
        return false;
    }
    if ((kind & kServerIndexFlag) && !r.read_u32(serverIndex)) {
        return false;
    }
    v = UaExpandedNodeId(std::move(nodeId), std::move(uri), serverIndex);
    return true;
}

void encode(BinaryWriter& w, const UaQualifiedName& v)
{
    // A QualifiedName has no mask, unlike LocalizedText: the UInt16 namespace index and the name
    // string are always present.
    w.write_u16(v.namespace_index());
    encode(w, v.name());
}

bool decode(BinaryReader& r, UaQualifiedName& v)
{
    std::uint16_t ns = 0;
    UaString name;
    if (!r.read_u16(ns) || !decode(r, name)) {
        return false;
    }
    v = UaQualifiedName(std::move(name), ns);
    return true;
}

void encode(BinaryWriter& w, const UaLocalizedText& v)
{
    // A null or empty part is left out, as node-opcua and most stacks do.
    std::uint8_t mask = 0;
    // The locale is dropped when it is empty, but the text is kept when it is empty and non-null.
    // Example: locale "" and text "" encode as mask 0x02 followed by a zero length; a null text
    // with an empty locale encodes as the single byte 0x00.
    if (!v.locale().is_null() && !v.locale().is_empty()) {
        mask |= kLtLocale;
    }
    if (!v.text().is_null()) {
        mask |= kLtText;
    }
    w.write_u8(mask);
    if (mask & kLtLocale) {
        encode(w, v.locale());
    }
    if (mask & kLtText) {
        encode(w, v.text());
    }
}

bool decode(BinaryReader& r, UaLocalizedText& v)
{
    std::uint8_t mask = 0;
    if (!r.read_u8(mask)) {
        return false;
    }
    // Parts absent from the mask stay default-constructed UaStrings in the result.
    UaString locale;
    UaString text;
    if ((mask & kLtLocale) && !decode(r, locale)) {
        return false;
    }
    if ((mask & kLtText) && !decode(r, text)) {
        return false;
    }
    v = UaLocalizedText(std::move(locale), std::move(text));
    return true;
}

void encode(BinaryWriter& w, const UaExtensionObject& v)
{
    encode(w, v.encoding_type_id());
    if (v.is_decoded()) {
        w.write_u8(static_cast<std::uint8_t>(UaExtensionObject::Encoding::Binary));
        // A zero length is written as a placeholder, the body is encoded after it, and the real
        // length is then patched in. Example: if the length starts at offset 20 and the body adds
        // 12 bytes, size() is 36, so length = 36 - 20 - 4 = 12.
        const std::size_t lengthOffset = w.size();
        w.write_i32(0);
        v.decoded()->encode_body(w);
        const std::size_t length = w.size() - lengthOffset - 4;
        // When the body is too long, the placeholder stays zero and the writer's status carries
        // BadEncodingLimitsExceeded for the caller's final check.
        if (length > 0x7FFFFFFFu) {
            w.fail(OpcUa_BadEncodingLimitsExceeded);
            return;
        }
        w.patch_u32(lengthOffset, static_cast<std::uint32_t>(length));
        return;
    }
    // An undecoded object keeps its original encoding byte. A None encoding writes nothing after
    // that byte, while a binary or XML body is written as a ByteString with its length prefix.
    w.write_u8(static_cast<std::uint8_t>(v.encoding()));
    if (v.encoding() != UaExtensionObject::Encoding::None) {
        encode(w, v.body());
    }
}

bool decode(BinaryReader& r, UaExtensionObject& v)
{
    // Each ExtensionObject counts one nesting level; the guard gives the level back on every
    // return path.
    NestingGuard guard(r);
    if (!guard.entered()) {
        return false;
    }
    UaNodeId typeId;
    std::uint8_t encoding = 0;
    if (!decode(r, typeId) || !r.read_u8(encoding)) {
        return false;
    }
    // Encoding 0 means no body, 1 a binary body and 2 an XML body; any higher value fails the
    // decode.
    if (encoding == 0) {
        v = UaExtensionObject::without_body(std::move(typeId));
        return true;
    }
    if (encoding > 2) {
        return r.fail();
    }
    std::int32_t length = 0;
    if (!r.read_i32(length)) {
        return false;
    }
    // A negative body length is read as an empty body rather than as a failure.
    if (length < 0) {
        length = 0; // a null body
    }
    std::span<const std::uint8_t> body;
    // The length is checked against the ByteString limit before any bytes are taken, and
    // read_bytes also fails if the input is too short. r.fail() keeps whichever status was
    // recorded first.
    if (static_cast<std::size_t>(length) > r.limits().maxByteStringLength ||
        !r.read_bytes(static_cast<std::size_t>(length), body)) {
        return r.fail();
    }
    if (encoding == 1) {
        // The known-structure decoder receives the current depth, so nesting inside the body keeps
        // counting toward the same limit. When it returns nothing, the bytes are kept as an
        // undecoded binary body, so the value is still returned.
        if (auto decoded = decode_known_structure(typeId, body, r.limits(), r.depth())) {
            v = UaExtensionObject::from_decoded(std::move(decoded));
            return true;
        }
        v = UaExtensionObject::from_binary(std::move(typeId), UaByteString(body));
        return true;
    }
    // An XML body is kept as raw bytes and is not parsed.
    v = UaExtensionObject::from_xml(std::move(typeId), UaByteString(body));
    return true;
}

void encode(BinaryWriter& w, const UaDataValue& v)
{
    // Each field is written only when it differs from its empty value: a non-empty value, a status
    // other than Good, non-null timestamps, and non-zero picoseconds. A Good value with no
    // timestamps therefore encodes as a mask of kValue followed by the variant alone.
    std::uint8_t mask = 0;
    if (!v.value.is_empty()) {
        mask |= DataValueMask::kValue;
    }
    if (v.statusCode != OpcUa_Good) {
        mask |= DataValueMask::kStatus;
    }
    if (!v.sourceTimestamp.is_null()) {
        mask |= DataValueMask::kSourceTimestamp;
    }
    if (v.sourcePicoseconds != 0) {
        mask |= DataValueMask::kSourcePicoseconds;
    }
    if (!v.serverTimestamp.is_null()) {
        mask |= DataValueMask::kServerTimestamp;
    }
    if (v.serverPicoseconds != 0) {
        mask |= DataValueMask::kServerPicoseconds;
    }
    // The fields follow the mask in a fixed order, and the decode below reads them in the same
    // order.
    w.write_u8(mask);
    if (mask & DataValueMask::kValue) {
        encode(w, v.value);
    }
    if (mask & DataValueMask::kStatus) {
        w.write_u32(v.statusCode);
    }
    if (mask & DataValueMask::kSourceTimestamp) {
        encode(w, v.sourceTimestamp);
    }
    if (mask & DataValueMask::kSourcePicoseconds) {
        w.write_u16(v.sourcePicoseconds);
    }
    if (mask & DataValueMask::kServerTimestamp) {
        encode(w, v.serverTimestamp);
    }
    if (mask & DataValueMask::kServerPicoseconds) {
        w.write_u16(v.serverPicoseconds);
    }
}

bool decode(BinaryReader& r, UaDataValue& v)
{
    // A DataValue counts one nesting level of its own, on top of the level its Variant adds.
    NestingGuard guard(r);
    if (!guard.entered()) {
        return false;
    }
    std::uint8_t mask = 0;
    if (!r.read_u8(mask)) {
        return false;
    }
    // Fields missing from the mask keep the defaults of a fresh UaDataValue, and `v` is replaced
    // only after every field present has been read.
    UaDataValue out;
    if ((mask & DataValueMask::kValue) && !decode(r, out.value)) {
        return false;
    }
    if ((mask & DataValueMask::kStatus) && !r.read_u32(out.statusCode)) {
        return false;
    }
    if ((mask & DataValueMask::kSourceTimestamp) && !decode(r, out.sourceTimestamp)) {
        return false;
    }
    if ((mask & DataValueMask::kSourcePicoseconds) && !r.read_u16(out.sourcePicoseconds)) {
        return false;
    }
    if ((mask & DataValueMask::kServerTimestamp) && !decode(r, out.serverTimestamp)) {
        return false;
    }
    if ((mask & DataValueMask::kServerPicoseconds) && !r.read_u16(out.serverPicoseconds)) {
        return false;
    }
    v = std::move(out);
    return true;
}

void encode(BinaryWriter& w, const UaVariant& v)
{
    // An empty variant is a single zero byte; the decode accepts type 0 only when the whole mask
    // is zero.
    if (v.is_empty()) {
        w.write_u8(0);
        return;
    }
    const auto type = static_cast<std::uint8_t>(v.type());
    if (v.is_scalar()) {
        w.write_u8(type);
        // Scalars are stored at variant index N and arrays at index 25 + N, so for example type 6
        // is read from storage index 6 as a scalar and from index 31 as an array.
        with_built_in_type(type, [&](auto n) {
            encode_element(w, std::get<decltype(n)::value>(v.storage()));
            return true;
        });
        return;
    }
    const auto& dimensions = v.array_dimensions();
    // The dimensions flag is set only when dimensions are present, and they are written after the
    // elements, which matches the order the decode reads them.
    w.write_u8(static_cast<std::uint8_t>(type | kVariantArrayFlag | (dimensions.empty() ? 0 : kVariantDimensionsFlag)));
    // A null array writes length -1, and any dimensions still follow it.
    if (v.is_null_array()) {
        w.write_null_array();
    } else {
        with_built_in_type(type, [&](auto n) {
            const auto& values = std::get<25 + decltype(n)::value>(v.storage());
            w.write_array_length(values.size());
            for (const auto& value : values) {
                using Element = typename std::decay_t<decltype(values)>::value_type;
                // Each element is encoded through the overload for the vector's element type.
                encode(w, static_cast<const Element&>(value));
            }
            return true;
        });
    }
    if (!dimensions.empty()) {
        encode(w, dimensions);
    }
}

bool decode(BinaryReader& r, UaVariant& v)
{
    NestingGuard guard(r);
    if (!guard.entered()) {
        return false;
    }
    std::uint8_t mask = 0;
    if (!r.read_u8(mask)) {
        return false;
    }
    const int type = mask & kVariantTypeMask;
    const bool isArray = (mask & kVariantArrayFlag) != 0;
    const bool hasDimensions = (mask & kVariantDimensionsFlag) != 0;
    // For type 0, the array and dimensions bits must also be clear; any other mask fails.
    if (type == 0) {
        if (mask != 0) {
            return r.fail();
        }
        v.clear();
        return true;
    }
    // A type number beyond the last built-in type fails here. This check comes before dispatch,
    // which would otherwise also reject it by returning false.
    if (type > OpcUaType_Last || (hasDimensions && !isArray)) {
        return r.fail();
    }
    UaVariant out;
    if (!isArray) {
        if (type == OpcUaType_Variant) {
            // OPC UA allows Variants inside a Variant only in an array (Part 6, 5.2.2.16), but
            // node-opcua sends the value of a BaseDataType variable that holds a Variant as a
            // scalar Variant inside the Variant. It is read as the innermost value; each level
            // counts against the nesting limit.
            return decode(r, v);
        }
        const bool ok = with_built_in_type(type, [&](auto n) {
            constexpr int N = decltype(n)::value;
            using Scalar = ScalarOf<N>;
            // A scalar type that has get() is a Box: the inner value is decoded first and then
            // wrapped, so recursive scalars are built without a default Box.
            if constexpr (requires(Scalar s) { s.get(); }) {
                std::decay_t<decltype(std::declval<Scalar>().get())> value;
                if (!decode(r, value)) {
                    return false;
                }
                out.set_scalar<N>(Scalar(std::move(value)));
            } else {
                Scalar value{};
                if (!decode(r, value)) {
                    return false;
                }
                out.set_scalar<N>(std::move(value));
            }
            return true;
        });
        // `ok` is false both when an element's decode fails and when no branch matched the type;
        // r.fail() keeps the earlier status if one was already set.
        if (!ok) {
            return r.fail();
        }
        v = std::move(out);
        return true;
    }
    std::int32_t length = 0;
    if (!r.read_array_length(length, kVariantMinSize[type])) {
        return false;
    }
    const bool ok = with_built_in_type(type, [&](auto n) {
        constexpr int N = decltype(n)::value;
        // A null array is stored as a null array of type N, which is distinct from an empty
        // vector.
        if (length < 0) {
            out.set_null_array<N>();
            return true;
        }
        std::vector<ElementOf<N>> values;
        // The reservation is capped at about 1 MiB of elements plus one, so a large claimed length
        // reserves little up front and the vector grows only as elements actually decode. For
        // 8-byte elements the cap is 131073.
        values.reserve(
            std::min<std::size_t>(static_cast<std::size_t>(length), (std::size_t{1} << 20) / sizeof(ElementOf<N>) + 1));
        for (std::int32_t i = 0; i < length; ++i) {
            ElementOf<N> value{};
            if (!decode(r, value)) {
                return false;
            }
            values.push_back(std::move(value));
        }
        out.set_array<N>(std::move(values));
        return true;
    });
    if (!ok) {
        return r.fail();
    }
    if (hasDimensions) {
        std::vector<std::int32_t> dimensions;
        if (!decode(r, dimensions)) {
            return false;
        }
        // The dimensions must describe exactly the elements received, and the rows they
        // describe at each level stay within the array limit: [2147483647, 0] has no elements,
        // but a reader would build 2^31 empty rows for it.
        const auto maxRows = static_cast<std::int64_t>(std::min<std::size_t>(r.limits().maxArrayLength, 0x7FFFFFFF));
        // An empty dimensions list starts the product at 0, so it matches only an empty or null
        // array. Example: [2, 3] needs exactly 6 elements, while [2, 3] with 5 elements fails.
        std::int64_t product = dimensions.empty() ? 0 : 1;
        for (std::int32_t d : dimensions) {
            if (d < 0) {
                return r.fail();
            }
            product *= d;
            // The product is checked after every factor, so it never exceeds 2^31 - 1 before the
            // next multiplication, which keeps it far from int64 overflow.
            if (product > maxRows) {
                return r.fail();
            }
        }
        // A null array (length -1) is compared as 0 elements.
        if (product != std::max(length, 0)) {
            return r.fail();
        }
        out.set_array_dimensions(std::move(dimensions));
    }
    v = std::move(out);
    return true;
}

void encode(BinaryWriter& w, const UaDiagnosticInfo& v)
{
    std::uint8_t mask = 0;
    // Each field that is present sets its own bit, and fields that are absent cost no bytes on the
    // wire.
    mask |= v.symbolicId ? kDiSymbolicId : 0;
    mask |= v.namespaceUri ? kDiNamespaceUri : 0;
    mask |= v.localizedText ? kDiLocalizedText : 0;
    mask |= v.locale ? kDiLocale : 0;
    mask |= v.additionalInfo ? kDiAdditionalInfo : 0;
    mask |= v.innerStatusCode ? kDiInnerStatusCode : 0;
    mask |= v.innerDiagnosticInfo ? kDiInnerDiagnosticInfo : 0;
    w.write_u8(mask);
    // Wire order differs from the mask order: Locale comes before LocalizedText.
    if (v.symbolicId) {
        w.write_i32(*v.symbolicId);
    }
    if (v.namespaceUri) {
        w.write_i32(*v.namespaceUri);
    }
    if (v.locale) {
        w.write_i32(*v.locale);
    }
    if (v.localizedText) {
        w.write_i32(*v.localizedText);
    }
    if (v.additionalInfo) {
        encode(w, *v.additionalInfo);
    }
    if (v.innerStatusCode) {
        w.write_u32(*v.innerStatusCode);
    }
    if (v.innerDiagnosticInfo) {
        // The encode recurses through the inner chain without any depth limit; only the decode
        // enforces one.
        encode(w, v.innerDiagnosticInfo->get());
    }
}

bool decode(BinaryReader& r, UaDiagnosticInfo& v)
{
    NestingGuard guard(r);
    if (!guard.entered()) {
        return false;
    }
    std::uint8_t mask = 0;
    if (!r.read_u8(mask)) {
        return false;
    }
    // The undefined top bit fails the decode before any field is read.
    if (mask & 0x80) {
        return r.fail();
    }
    UaDiagnosticInfo out;
    // An index whose bit is clear stays nullopt, so the result distinguishes an absent index from
    // an index of 0.
    auto readIndex = [&](std::uint8_t bit, std::optional<std::int32_t>& field) {
        if (!(mask & bit)) {
            return true;
        }
        std::int32_t value = 0;
        if (!r.read_i32(value)) {
            return false;
        }
        field = value;
        return true;
    };
    // The indices are read in wire order, with locale before localizedText, which matches the
    // encoder above.
    if (!readIndex(kDiSymbolicId, out.symbolicId) || !readIndex(kDiNamespaceUri, out.namespaceUri) ||
        !readIndex(kDiLocale, out.locale) || !readIndex(kDiLocalizedText, out.localizedText)) {
        return false;
    }
    if (mask & kDiAdditionalInfo) {
        UaString info;
        if (!decode(r, info)) {
            return false;
        }
        out.additionalInfo = std::move(info);
    }
    if (mask & kDiInnerStatusCode) {
        std::uint32_t code = 0;
        if (!r.read_u32(code)) {
            return false;
        }
        out.innerStatusCode = code;
    }
    // Each inner DiagnosticInfo takes another nesting level through the recursive decode's guard,
    // so a chain deeper than the reader's nesting limit fails instead of recursing on.
    if (mask & kDiInnerDiagnosticInfo) {
        UaDiagnosticInfo inner;
        if (!decode(r, inner)) {
            return false;
        }
        out.innerDiagnosticInfo = Box<UaDiagnosticInfo>(std::move(inner));
    }
    v = std::move(out);
    return true;
}

} // namespace UaStack
