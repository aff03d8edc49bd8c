// The secure channel over a transport for security policy None (OPC UA Part 6, 6.7): frames
// outgoing OPN, MSG and CLO messages into chunks with sequence numbers and request ids, and
// checks and joins the chunks that come back.
#pragma once

#include "uaclient/codec/BinaryWriter.h"
#include "uaclient/transport/ChunkAssembler.h"
#include "uaclient/transport/Transport.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace UaStack {

constexpr std::string_view kSecurityPolicyNoneUri = "http://opcfoundation.org/UA/SecurityPolicy#None";

// Message header, secure channel id, token id, sequence number and request id.
constexpr std::size_t kSymmetricHeaderSize = 24;

struct ReceivedMessage {
    MessageType type = MessageType::Message;
    AssembledMessage message;
};

// Thread use: send() from any thread (one send lock keeps the chunks of a message and their
// sequence numbers together); receive() on the channel's one reader thread; set_token() from the
// thread that handled the OpenSecureChannel response. Channel and token ids are atomics read by
// both sides.
class SecureChannel {
public:
    explicit SecureChannel(Transport& transport);

    // A writer for one message body with room for the chunk header in front; encode the body
    // (encoding id first) into it and pass it to send().
    static BinaryWriter begin_message(std::size_t reserve = 256);

    [[nodiscard]] std::uint32_t next_request_id();

    // Frames and writes one message. OpenChannel messages go in one chunk with the asymmetric
    // header of policy None; Message and CloseChannel messages are split into chunks within the
    // sizes agreed with the server. A message beyond the server's limits is not sent
    // (BadRequestTooLarge).
    [[nodiscard]] UaStatusCode send(MessageType type, std::uint32_t requestId, BinaryWriter&& message);

    // Reads chunks until a message is complete. A bad status means the stream is broken and the
    // channel must close; a message that failed on its own (abort, too large) comes back Good
    // with its own bad status.
    [[nodiscard]] UaStatusCode receive(ReceivedMessage& received);

    // Takes the token of an OpenSecureChannel response. The previous token stays accepted on
    // incoming messages until the server uses the new one.
    void set_token(std::uint32_t channelId, std::uint32_t tokenId);

    // Takes back the buffer of a message the caller has decoded, from any thread, so that the
    // reader receives the next chunks into it instead of allocating (and faulting in) a fresh
    // buffer for every response. At most kSpareBuffers buffers of up to kMaxSpareBufferSize bytes
    // are kept; others are freed.
    void recycle(std::vector<std::uint8_t>&& buffer);
    static constexpr std::size_t kSpareBuffers = 4;
    static constexpr std::size_t kMaxSpareBufferSize = 4 * 1024 * 1024;
    [[nodiscard]] std::uint32_t channel_id() const { return channelId_.load(std::memory_order_acquire); }

private:
    UaStatusCode write_chunks(MessageType type, std::uint32_t requestId, BinaryWriter& message);
    UaStatusCode check_sequence(std::uint32_t sequenceNumber);
    void take_spare(std::vector<std::uint8_t>& buffer);

    Transport& transport_;
    std::mutex sendMutex_;
    std::uint32_t nextSequenceNumber_ = 1; // guarded by sendMutex_
    std::vector<std::uint8_t> sendBuffer_;  // guarded by sendMutex_: chunks of a split message
    std::atomic<std::uint32_t> nextRequestId_{1};
    std::atomic<std::uint32_t> channelId_{0};
    std::atomic<std::uint32_t> tokenId_{0};
    std::atomic<std::uint32_t> previousTokenId_{0};
    // Reader thread only.
    bool hasReceived_ = false;
    std::uint32_t lastReceivedSequence_ = 0;
    ChunkAssembler assembler_;
    bool assemblerReady_ = false;
    std::vector<std::uint8_t> chunk_;
    std::mutex spareMutex_; // guards spare_
    std::vector<std::vector<std::uint8_t>> spare_;
};

} // namespace UaStack
