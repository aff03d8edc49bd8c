// Joins the chunks of received secure-conversation messages (OPC UA Part 6, 6.7.2) into whole
// messages, per request id, within the client's message-size and chunk-count limits.
#pragma once

#include "uaclient/types/StatusCodes.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace UaStack {

struct AssembledMessage {
    std::uint32_t requestId = 0;
    UaStatusCode status = OpcUa_Good; // bad: the message failed (abort chunk, limit exceeded)
    std::vector<std::uint8_t> buffer; // the message body from bodyOffset on
    std::size_t bodyOffset = 0;
};

// Used by the reader thread only. A single final chunk becomes a message without copying; the
// bodies of several chunks are appended to the first chunk's buffer (its headers stay in front
// of bodyOffset), so a buffer recycled from an earlier message of the same size takes the whole
// message without growing. A message that outgrows the limits fails with
// BadResponseTooLarge and its further chunks are dropped up to its final or abort chunk; an
// abort chunk fails the message with the error code it carries. The bytes held for all
// half-received messages together stay within the message-size limit: the message whose chunk
// would pass it fails like one that is too large on its own.
class ChunkAssembler {
public:
    // 0 means no limit. At most kMaxOpenMessages messages may be half received at once.
    ChunkAssembler(std::uint32_t maxMessageSize, std::uint32_t maxChunkCount)
        : maxMessageSize_(maxMessageSize), maxChunkCount_(maxChunkCount)
    {
    }

    static constexpr std::size_t kMaxOpenMessages = 64;

    // Adds one chunk: `chunk` holds the whole chunk, its body starts at bodyOffset. Returns true
    // when `out` holds a finished (or failed) message. A bad status from the call itself means
    // the stream is broken (too many half-received messages).
    [[nodiscard]] UaStatusCode add(std::uint32_t requestId, char chunkType, std::vector<std::uint8_t>&& chunk,
                                   std::size_t bodyOffset, AssembledMessage& out, bool& isFinished);
    // Forgets the half-received message of `requestId`, if any (nobody waits for it).
    void discard(std::uint32_t requestId);
    void clear()
    {
        open_.clear();
        held_ = 0;
    }
    [[nodiscard]] std::size_t open_messages() const { return open_.size(); }
    // The bytes held for half-received messages.
    [[nodiscard]] std::size_t held_bytes() const { return held_; }

private:
    struct Partial {
        std::vector<std::uint8_t> body; // the first chunk, then the later chunks' bodies
        std::size_t bodyOffset = 0;     // where the message body starts in `body`
        std::uint32_t chunks = 0;
        UaStatusCode status = OpcUa_Good; // bad: dropping the rest of this message
    };

    static std::size_t body_bytes(const Partial& partial); // what a partial adds to held_

    std::uint32_t maxMessageSize_;
    std::uint32_t maxChunkCount_;
    std::unordered_map<std::uint32_t, Partial> open_;
    std::size_t held_ = 0; // the body bytes of all partials
};

} // namespace UaStack
