// Reassembly of chunked secure-conversation messages.
#include "uaclient/transport/ChunkAssembler.h"

#include "uaclient/codec/BinaryReader.h"

namespace UaStack {
namespace {

// An abort chunk's body: the error code and a reason text.
UaStatusCode abort_status(std::span<const std::uint8_t> body)
{
    BinaryReader reader(body);
    std::uint32_t error = 0;
    // A missing code, or one that is not Bad, still fails the message, with BadTcpInternalError.
    if (!reader.read_u32(error) || !ua_is_bad(error)) {
        return OpcUa_BadTcpInternalError;
    }
    return error;
}

} // namespace

std::size_t ChunkAssembler::body_bytes(const Partial& partial)
{
    // An empty body counts as zero bytes, so `held_` is not reduced by a chunk it never counted.
    // That is the case before the first chunk is stored or after a failed message dropped its
    // bytes.
    return partial.body.empty() ? 0 : partial.body.size() - partial.bodyOffset;
}

UaStatusCode ChunkAssembler::add(std::uint32_t requestId, char chunkType, std::vector<std::uint8_t>&& chunk,
                                 std::size_t bodyOffset, AssembledMessage& out, bool& isFinished)
{
    isFinished = false;
    // Keeps the subtraction below from wrapping around when the offset lies past the chunk's end.
    if (bodyOffset > chunk.size()) {
        return OpcUa_BadDecodingError;
    }
    const std::size_t bodySize = chunk.size() - bodyOffset;
    auto it = open_.find(requestId);

    // An abort chunk finishes the message even when none of its chunks came before, and frees
    // whatever a partial held.
    if (chunkType == 'A') {
        out = AssembledMessage{};
        out.requestId = requestId;
        out.status = abort_status(std::span<const std::uint8_t>(chunk).subspan(bodyOffset));
        if (it != open_.end()) {
            held_ -= body_bytes(it->second);
            open_.erase(it);
        }
        isFinished = true;
        return OpcUa_Good;
    }

    if (it == open_.end()) {
        if (chunkType == 'F') {
            // The common case: a message in one chunk is handed on as it is.
            out = AssembledMessage{};
            out.requestId = requestId;
            // A lone final chunk is never added to `held_`, so only its own size is checked.
            if (maxMessageSize_ != 0 && bodySize > maxMessageSize_) {
                out.status = OpcUa_BadResponseTooLarge;
            } else {
                out.buffer = std::move(chunk);
                out.bodyOffset = bodyOffset;
            }
            isFinished = true;
            return OpcUa_Good;
        }
        // Refused before a partial is made, so this chunk is not stored and the caller treats the
        // stream as broken.
        if (open_.size() >= kMaxOpenMessages) {
            return OpcUa_BadTcpNotEnoughResources;
        }
        it = open_.emplace(requestId, Partial{}).first;
    }

    Partial& partial = it->second;
    ++partial.chunks;
    if (partial.status == OpcUa_Good) {
        const std::size_t received = partial.chunks == 1 ? 0 : partial.body.size() - partial.bodyOffset;
        if ((maxChunkCount_ != 0 && partial.chunks > maxChunkCount_) ||
            (maxMessageSize_ != 0 && (received + bodySize > maxMessageSize_ || held_ + bodySize > maxMessageSize_))) {
            partial.status = OpcUa_BadResponseTooLarge;
            held_ -= body_bytes(partial);
            // With the body emptied, body_bytes() reports zero, and the bad status makes later
            // chunks skip this block.
            partial.body = {};
        } else if (partial.chunks == 1) {
            partial.body = std::move(chunk);
            partial.bodyOffset = bodyOffset;
            held_ += bodySize;
        } else {
            partial.body.insert(partial.body.end(), chunk.begin() + static_cast<std::ptrdiff_t>(bodyOffset),
                                chunk.end());
            held_ += bodySize;
        }
    }
    if (chunkType == 'F') {
        out = AssembledMessage{};
        out.requestId = requestId;
        out.status = partial.status;
        if (partial.status == OpcUa_Good) {
            out.bodyOffset = partial.bodyOffset;
        }
        // Must come before the body is moved out, because body_bytes() reads the body's current
        // size.
        held_ -= body_bytes(partial);
        if (partial.status == OpcUa_Good) {
            out.buffer = std::move(partial.body);
        }
        open_.erase(it);
        isFinished = true;
    }
    return OpcUa_Good;
}

void ChunkAssembler::discard(std::uint32_t requestId)
{
    // An unknown request id is ignored.
    if (const auto it = open_.find(requestId); it != open_.end()) {
        held_ -= body_bytes(it->second);
        open_.erase(it);
    }
}

} // namespace UaStack
