/*
 * Turns devsim request and answer frames into bytes and back. Both encoders go through Writer,
 * which starts with four zeroed header bytes, appends the fields in little-endian order, then
 * writes the payload length into the header. Both decoders go through Reader, which reads the same
 * fields in the same order, so a field added to an encoder needs the matching read in its decoder.
 * Decoders take the payload alone, after the socket has read the header and checked it with
 * frame_payload_length.
 */
#include "device/oxa/DevsimFrames.h"

#include "device/oxa/LittleEndian.h"

namespace ZuvoOxa {
namespace {

class Writer {
public:
    // The header slot is zero-filled here and overwritten by finish, so fields are appended after
    // it.
    Writer() { out_.resize(kDevsimFrameHeaderSize); }
    void u8(uint8_t value) { out_.push_back(value); }
    void u16(uint16_t value) { put_le16(out_, value); }
    void u32(uint32_t value) { put_le32(out_, value); }
    void bytes(std::span<const uint8_t> data) { out_.insert(out_.end(), data.begin(), data.end()); }
    std::vector<uint8_t> finish()
    {
        // The length counts the payload only: a request with 3 bytes of write data has 29 + 3 = 32
        // bytes after the header, which then holds 20 00 00 00. Moving out empties the Writer, so
        // each Writer serves one frame.
        set_le32(out_, 0, static_cast<uint32_t>(out_.size() - kDevsimFrameHeaderSize));
        return std::move(out_);
    }

private:
    std::vector<uint8_t> out_;
};

// Reads fixed fields from a payload whose size the caller has checked.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> in) : in_(in) {}
    // There are no bounds checks here; decoders check the fixed size before the first read and
    // take the variable part with rest().
    uint8_t u8() { return in_[at_++]; }
    uint16_t u16()
    {
        at_ += 2;
        return get_le16(in_, at_ - 2);
    }
    uint32_t u32()
    {
        at_ += 4;
        return get_le32(in_, at_ - 4);
    }
    std::span<const uint8_t> rest() const { return in_.subspan(at_); }

private:
    std::span<const uint8_t> in_;
    size_t at_ = 0;
};

} // namespace

std::vector<uint8_t> encode_request_frame(const DevsimRequestFrame& frame)
{
    const OxaRequest& request = frame.request;
    Writer w;
    w.u8(static_cast<uint8_t>(request.kind));
    w.bytes(std::span(request.target.netId.octets));
    w.u16(request.target.port);
    w.u32(request.indexGroup);
    w.u32(request.indexOffset);
    w.u32(request.readLength);
    w.u32(static_cast<uint32_t>(request.writeData.size()));
    w.u32(frame.id);
    w.bytes(request.writeData);
    return w.finish();
}

std::vector<uint8_t> encode_answer_frame(const DevsimAnswerFrame& frame)
{
    const OxaAnswer& answer = frame.answer;
    Writer w;
    w.u32(frame.id);
    w.u32(static_cast<uint32_t>(answer.result));
    w.u16(answer.state);
    w.u16(answer.deviceState);
    w.u32(answer.version);
    w.u32(static_cast<uint32_t>(answer.data.size()));
    w.bytes(answer.data);
    return w.finish();
}

std::optional<uint32_t> frame_payload_length(std::span<const uint8_t, kDevsimFrameHeaderSize> header)
{
    uint32_t length = get_le32(header, 0);
    if (length > kDevsimMaxPayload) {
        return std::nullopt;
    }
    return length;
}

std::optional<DevsimRequestFrame> decode_request_payload(std::span<const uint8_t> payload)
{
    if (payload.size() < kDevsimRequestFixedSize) {
        return std::nullopt;
    }
    Reader r(payload);
    DevsimRequestFrame frame;
    OxaRequest& request = frame.request;
    uint8_t kind = r.u8();
    // Only kinds 1 (Read) through 5 (ReadDeviceInfo) are accepted; any other byte rejects the
    // payload.
    if (kind < static_cast<uint8_t>(OxaRequestKind::Read) ||
        kind > static_cast<uint8_t>(OxaRequestKind::ReadDeviceInfo)) {
        return std::nullopt;
    }
    request.kind = static_cast<OxaRequestKind>(kind);
    for (uint8_t& octet : request.target.netId.octets) {
        octet = r.u8();
    }
    request.target.port = r.u16();
    request.indexGroup = r.u32();
    request.indexOffset = r.u32();
    request.readLength = r.u32();
    uint32_t writeLength = r.u32();
    frame.id = r.u32();
    // The announced write length must equal the bytes left exactly, so both trailing and missing
    // bytes reject the payload.
    if (writeLength != r.rest().size()) {
        return std::nullopt;
    }
    request.writeData.assign(r.rest().begin(), r.rest().end());
    return frame;
}

std::optional<DevsimAnswerFrame> decode_answer_payload(std::span<const uint8_t> payload)
{
    if (payload.size() < kDevsimAnswerFixedSize) {
        return std::nullopt;
    }
    Reader r(payload);
    DevsimAnswerFrame frame;
    frame.id = r.u32();
    frame.answer.result = static_cast<int32_t>(r.u32());
    frame.answer.state = r.u16();
    frame.answer.deviceState = r.u16();
    frame.answer.version = r.u32();
    uint32_t dataLength = r.u32();
    // A result of -1 is refused because locally it means a link failure, and the link error is not
    // carried in a frame.
    if (dataLength != r.rest().size() || frame.answer.result == -1) {
        return std::nullopt;
    }
    frame.answer.data.assign(r.rest().begin(), r.rest().end());
    return frame;
}

} // namespace ZuvoOxa
