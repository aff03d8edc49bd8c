// Secure channel framing for security policy None.
#include "uaclient/channel/SecureChannel.h"

#include "uaclient/codec/BinaryReader.h"

#include <algorithm>

namespace UaStack {
namespace {

// Sequence numbers wrap to a value below 1024 once they pass 2^32 - 1025 (OPC UA Part 6, 6.7.2.4).
constexpr std::uint32_t kSequenceWrapLimit = 0xFFFFFFFFu - 1024u;

std::uint32_t following_sequence(std::uint32_t current)
{
    return current >= kSequenceWrapLimit ? 1u : current + 1u;
}

void put_u32(std::uint8_t* target, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        target[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t get_u32(const std::uint8_t* source)
{
    return static_cast<std::uint32_t>(source[0]) | static_cast<std::uint32_t>(source[1]) << 8 |
           static_cast<std::uint32_t>(source[2]) << 16 | static_cast<std::uint32_t>(source[3]) << 24;
}

void put_header(std::uint8_t* target, MessageType type, char chunkType, std::uint32_t size)
{
    const auto tag = message_type_tag(type);
    target[0] = static_cast<std::uint8_t>(tag[0]);
    target[1] = static_cast<std::uint8_t>(tag[1]);
    target[2] = static_cast<std::uint8_t>(tag[2]);
    target[3] = static_cast<std::uint8_t>(chunkType);
    put_u32(target + 4, size);
}

} // namespace

SecureChannel::SecureChannel(Transport& transport) : transport_(transport), assembler_(0, 0) {}

BinaryWriter SecureChannel::begin_message(std::size_t reserve)
{
    BinaryWriter writer(kSymmetricHeaderSize + reserve);
    for (std::size_t i = 0; i < kSymmetricHeaderSize; ++i) {
        writer.write_u8(0);
    }
    return writer;
}

std::uint32_t SecureChannel::next_request_id()
{
    std::uint32_t id = nextRequestId_.fetch_add(1, std::memory_order_relaxed);
    if (id == 0) { // 0 is never used, also after wrapping
        id = nextRequestId_.fetch_add(1, std::memory_order_relaxed);
    }
    return id;
}

UaStatusCode SecureChannel::send(MessageType type, std::uint32_t requestId, BinaryWriter&& message)
{
    if (message.status() != OpcUa_Good) {
        return message.status();
    }
    if (message.size() < kSymmetricHeaderSize) {
        return OpcUa_BadInternalError;
    }
    std::lock_guard lock(sendMutex_);
    return write_chunks(type, requestId, message);
}

UaStatusCode SecureChannel::write_chunks(MessageType type, std::uint32_t requestId, BinaryWriter& message)
{
    const NegotiatedLimits& limits = transport_.limits();
    const std::size_t bodySize = message.size() - kSymmetricHeaderSize;
    const std::span<const std::uint8_t> body = message.bytes().subspan(kSymmetricHeaderSize);

    if (type == MessageType::OpenChannel) {
        BinaryWriter chunk(bodySize + 96);
        write_message_header(chunk, MessageType::OpenChannel, 'F', 0);
        chunk.write_u32(channelId_.load(std::memory_order_acquire));
        chunk.write_string(kSecurityPolicyNoneUri);
        chunk.write_null_bytestring(); // sender certificate
        chunk.write_null_bytestring(); // receiver certificate thumbprint
        chunk.write_u32(nextSequenceNumber_);
        chunk.write_u32(requestId);
        chunk.write_bytes(body);
        if (chunk.size() > limits.sendBufferSize) {
            return OpcUa_BadRequestTooLarge;
        }
        chunk.patch_u32(4, static_cast<std::uint32_t>(chunk.size()));
        nextSequenceNumber_ = following_sequence(nextSequenceNumber_);
        return transport_.write(chunk.bytes());
    }

    const std::size_t maxChunkBody = limits.sendBufferSize - kSymmetricHeaderSize;
    const std::size_t chunkCount = std::max<std::size_t>(1, (bodySize + maxChunkBody - 1) / maxChunkBody);
    if ((limits.maxRequestSize != 0 && bodySize > limits.maxRequestSize) ||
        (limits.maxRequestChunks != 0 && chunkCount > limits.maxRequestChunks)) {
        return OpcUa_BadRequestTooLarge;
    }
    const std::uint32_t channelId = channelId_.load(std::memory_order_acquire);
    const std::uint32_t tokenId = tokenId_.load(std::memory_order_acquire);
    auto fill_header = [&](std::uint8_t* target, char chunkType, std::size_t chunkBody) {
        put_header(target, type, chunkType, static_cast<std::uint32_t>(kSymmetricHeaderSize + chunkBody));
        put_u32(target + 8, channelId);
        put_u32(target + 12, tokenId);
        put_u32(target + 16, nextSequenceNumber_);
        put_u32(target + 20, requestId);
        nextSequenceNumber_ = following_sequence(nextSequenceNumber_);
    };

    if (chunkCount == 1) {
        // The room left in front of the body takes the header: no copy.
        std::vector<std::uint8_t> bytes = message.take();
        fill_header(bytes.data(), 'F', bodySize);
        return transport_.write(bytes);
    }
    // The chunks are framed in a buffer kept for the next large request (under sendMutex_).
    std::vector<std::uint8_t>& bytes = sendBuffer_;
    bytes.resize(bodySize + chunkCount * kSymmetricHeaderSize);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < chunkCount; ++i) {
        const std::size_t start = i * maxChunkBody;
        const std::size_t length = std::min(maxChunkBody, bodySize - start);
        fill_header(bytes.data() + offset, i + 1 == chunkCount ? 'F' : 'C', length);
        std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(start), length, bytes.begin() + static_cast<std::ptrdiff_t>(offset + kSymmetricHeaderSize));
        offset += kSymmetricHeaderSize + length;
    }
    const UaStatusCode status = transport_.write(bytes);
    if (bytes.capacity() > kMaxSpareBufferSize) {
        bytes = {};
    }
    return status;
}

UaStatusCode SecureChannel::check_sequence(std::uint32_t sequenceNumber)
{
    if (hasReceived_) {
        const bool follows = sequenceNumber == lastReceivedSequence_ + 1 ||
                             (lastReceivedSequence_ >= kSequenceWrapLimit && sequenceNumber < 1024);
        if (!follows) {
            return OpcUa_BadSequenceNumberInvalid;
        }
    }
    hasReceived_ = true;
    lastReceivedSequence_ = sequenceNumber;
    return OpcUa_Good;
}

UaStatusCode SecureChannel::receive(ReceivedMessage& received)
{
    if (!assemblerReady_) {
        const NegotiatedLimits& limits = transport_.limits();
        assembler_ = ChunkAssembler(limits.maxResponseSize, limits.maxResponseChunks);
        assemblerReady_ = true;
    }
    for (;;) {
        if (chunk_.capacity() == 0) {
            take_spare(chunk_);
        }
        if (const UaStatusCode status = transport_.read(chunk_); status != OpcUa_Good) {
            return status;
        }
        MessageHeader header;
        if (const UaStatusCode status = decode_message_header(chunk_, header); status != OpcUa_Good) {
            return status;
        }
        if (header.messageSize != chunk_.size() || chunk_.size() < 12) {
            return OpcUa_BadTcpMessageTypeInvalid;
        }
        const std::uint32_t channelId = get_u32(chunk_.data() + 8);
        const std::uint32_t expectedChannel = channelId_.load(std::memory_order_acquire);
        std::size_t offset = 12;
        if (header.type == MessageType::OpenChannel) {
            // The first response names the channel; later ones must keep it.
            if (expectedChannel != 0 && channelId != expectedChannel) {
                return OpcUa_BadSecureChannelIdInvalid;
            }
            DecodeLimits limits;
            limits.maxStringLength = 256;
            limits.maxByteStringLength = chunk_.size();
            BinaryReader reader(std::span<const std::uint8_t>(chunk_).subspan(offset), limits);
            std::string policyUri;
            std::vector<std::uint8_t> ignored;
            bool isNull = false;
            if (!reader.read_string(policyUri, isNull) || !reader.read_bytestring(ignored, isNull) ||
                !reader.read_bytestring(ignored, isNull)) {
                return OpcUa_BadDecodingError;
            }
            if (policyUri != kSecurityPolicyNoneUri) {
                return OpcUa_BadSecurityPolicyRejected;
            }
            offset += reader.position();
        } else {
            if (channelId != expectedChannel) {
                return OpcUa_BadSecureChannelIdInvalid;
            }
            if (chunk_.size() < offset + 4) {
                return OpcUa_BadDecodingError;
            }
            const std::uint32_t tokenId = get_u32(chunk_.data() + offset);
            if (tokenId != tokenId_.load(std::memory_order_acquire) &&
                tokenId != previousTokenId_.load(std::memory_order_acquire)) {
                return OpcUa_BadSecureChannelTokenUnknown;
            }
            offset += 4;
        }
        if (chunk_.size() < offset + 8) {
            return OpcUa_BadDecodingError;
        }
        const std::uint32_t sequenceNumber = get_u32(chunk_.data() + offset);
        const std::uint32_t requestId = get_u32(chunk_.data() + offset + 4);
        offset += 8;
        if (const UaStatusCode status = check_sequence(sequenceNumber); status != OpcUa_Good) {
            return status;
        }
        bool isFinished = false;
        if (const UaStatusCode status = assembler_.add(requestId, header.chunkType, std::move(chunk_), offset,
                                                       received.message, isFinished);
            status != OpcUa_Good) {
            return status;
        }
        chunk_.clear();
        if (isFinished) {
            received.type = header.type;
            return OpcUa_Good;
        }
    }
}

void SecureChannel::recycle(std::vector<std::uint8_t>&& buffer)
{
    if (buffer.capacity() == 0 || buffer.capacity() > kMaxSpareBufferSize) {
        return;
    }
    buffer.clear();
    std::lock_guard lock(spareMutex_);
    if (spare_.size() < kSpareBuffers) {
        spare_.push_back(std::move(buffer));
    }
}

void SecureChannel::take_spare(std::vector<std::uint8_t>& buffer)
{
    std::lock_guard lock(spareMutex_);
    if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
    }
}

void SecureChannel::set_token(std::uint32_t channelId, std::uint32_t tokenId)
{
    channelId_.store(channelId, std::memory_order_release);
    previousTokenId_.store(tokenId_.load(std::memory_order_acquire), std::memory_order_release);
    tokenId_.store(tokenId, std::memory_order_release);
}

} // namespace UaStack
