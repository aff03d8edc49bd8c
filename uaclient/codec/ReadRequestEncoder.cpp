// Read request encoding into a buffer sized up front.
#include "uaclient/codec/ReadRequestEncoder.h"

#include <cstring>
#include <limits>

namespace UaStack {
namespace {

// NodeId encoding bytes (OPC UA Part 6, 5.2.2.9).
constexpr std::uint8_t kNodeIdTwoByte = 0x00;
constexpr std::uint8_t kNodeIdFourByte = 0x01;
constexpr std::uint8_t kNodeIdNumeric = 0x02;
constexpr std::uint8_t kNodeIdString = 0x03;

// Largest length the Int32 length prefix of a String or array can carry; a longer text or list is
// handed to the general encoder, which reports the fault through w.status().
constexpr std::size_t kMaxTextLength = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// Encoded size of a String (null: its length field only).
std::size_t string_size(const UaString& text) { return 4 + (text.is_null() ? 0 : text.length()); }

// Encoded size of a NodeId, 0 for the forms this encoder leaves to the general one.
std::size_t node_id_size(const UaNodeId& id)
{
    switch (id.identifier_type()) {
    case UaNodeIdType::Numeric:
        // The byte sizes must match the form that put_node_id() picks for the same id, because the
        // buffer is sized from them. For example, ns=0;i=85 takes 2 bytes (encoding byte and one
        // id byte), and ns=2;i=1000 takes 4 bytes (encoding byte, namespace byte and UInt16 id).
        if (id.namespace_index() == 0 && id.numeric() <= 0xFF) {
            return 2;
        }
        // An id whose namespace is above 255 or whose value is above 65535, such as ns=300;i=5,
        // takes the full numeric form: the encoding byte, a UInt16 namespace and a UInt32 value, 7
        // bytes.
        return id.namespace_index() <= 0xFF && id.numeric() <= 0xFFFF ? 4 : 7;
    // The string form is the encoding byte plus the UInt16 namespace (3 bytes), then the String. A
    // text longer than Int32 returns 0 so that the whole list falls back.
    case UaNodeIdType::String: return id.string_id().length() > kMaxTextLength ? 0 : 3 + string_size(id.string_id());
    // Any other identifier type returns 0, which sends the whole list through the general encoder.
    default: return 0;
    }
}

// Writes little-endian with no bounds check. The caller must already own the bytes, and the
// returned pointer is the next free byte.
std::uint8_t* put_u16(std::uint8_t* out, std::uint16_t value)
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    return out + 2;
}

std::uint8_t* put_u32_le(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return out + 4;
}

std::uint8_t* put_string(std::uint8_t* out, const UaString& text)
{
    // A null String is written as length -1 with no bytes, the 4 bytes that string_size() counts
    // for it.
    if (text.is_null()) {
        return put_u32_le(out, 0xFFFFFFFFu);
    }
    out = put_u32_le(out, static_cast<std::uint32_t>(text.length()));
    if (!text.is_empty()) {
        std::memcpy(out, text.view().data(), text.length());
    }
    return out + text.length();
}

std::uint8_t* put_node_id(std::uint8_t* out, const UaNodeId& id)
{
    const std::uint16_t ns = id.namespace_index();
    // The tests and their order here must mirror node_id_size(); a different choice of form would
    // write more or fewer bytes than were reserved.
    if (id.identifier_type() == UaNodeIdType::String) {
        *out++ = kNodeIdString;
        out = put_u16(out, ns);
        return put_string(out, id.string_id());
    }
    const std::uint32_t value = id.numeric();
    if (ns == 0 && value <= 0xFF) {
        *out++ = kNodeIdTwoByte;
        *out++ = static_cast<std::uint8_t>(value);
        return out;
    }
    if (ns <= 0xFF && value <= 0xFFFF) {
        *out++ = kNodeIdFourByte;
        *out++ = static_cast<std::uint8_t>(ns);
        return put_u16(out, static_cast<std::uint16_t>(value));
    }
    *out++ = kNodeIdNumeric;
    out = put_u16(out, ns);
    return put_u32_le(out, value);
}

} // namespace

void encode_read_value_ids(BinaryWriter& w, const std::vector<ReadValueId>& ids)
{
    // This check comes before sizing so that the length prefix written below always fits Int32.
    if (ids.size() > kMaxTextLength) {
        encode(w, ids);
        return;
    }
    // The first pass only measures and checks, and nothing is written to w. If any element falls
    // back, the general encoder therefore starts from an untouched writer.
    std::size_t size = 0;
    for (const ReadValueId& id : ids) {
        const std::size_t nodeSize = node_id_size(id.nodeId);
        if (nodeSize == 0 || id.indexRange.length() > kMaxTextLength ||
            id.dataEncoding.name().length() > kMaxTextLength) {
            encode(w, ids);
            return;
        }
        // Each element takes its NodeId, 4 bytes for the UInt32 attributeId, the indexRange
        // String, 2 bytes for the encoding's namespace and its name String. Example: ns=0;i=2255
        // with attribute 13 and null texts gives 4 + 4 + 4 + 2 + 4 = 18 bytes.
        size += nodeSize + 4 + string_size(id.indexRange) + 2 + string_size(id.dataEncoding.name());
    }
    w.write_array_length(ids.size());
    std::uint8_t* out = w.extend(size);
    // The second pass writes the fields in ReadValueId wire order, and the bytes it writes add up
    // to exactly the `size` counted above.
    for (const ReadValueId& id : ids) {
        out = put_node_id(out, id.nodeId);
        out = put_u32_le(out, id.attributeId);
        out = put_string(out, id.indexRange);
        out = put_u16(out, id.dataEncoding.namespace_index());
        out = put_string(out, id.dataEncoding.name());
    }
}

} // namespace UaStack
