// Secure channel framing and message security.
#include "uaclient/channel/SecureChannel.h"

#include "uaclient/codec/BinaryReader.h"
#include "uaclient/security/PkiStore.h"

#include <algorithm>

namespace UaStack {
namespace {

// Sequence numbers wrap to a value below 1024 once they pass 2^32 - 1025 (OPC UA Part 6, 6.7.2.4).
constexpr std::uint32_t kSequenceWrapLimit = 0xFFFFFFFFu - 1024u;

// Counts up by one until the limit 4294966271 (2^32 - 1 - 1024), then starts again at 1. For
// example, 4294966270 becomes 4294966271, and 4294966271 becomes 1. check_sequence accepts the
// same wrap on the receiving side.
std::uint32_t following_sequence(std::uint32_t current) { return current >= kSequenceWrapLimit ? 1u : current + 1u; }

// Little-endian, as the wire format needs: 0x01020304 is written as the bytes 04 03 02 01. get_u32
// reads it back.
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

// Writes the 8-byte message header: the three tag characters, the chunk type ('F' for a message's
// last chunk, 'C' for the others in write_chunks), then the whole chunk size in little-endian
// order.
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

// The zero-limit assembler is only a placeholder. receive replaces it, on its first call, with one
// built from the transport's negotiated limits.
SecureChannel::SecureChannel(Transport& transport)
    : transport_(transport), policy_(find_security_policy(kPolicyUriNone)), assembler_(0, 0)
{
}

// The checks run before any member changes, so a rejected configuration leaves the earlier
// settings in place. Mode None needs the None policy, and Sign or SignAndEncrypt need a policy
// other than None, so mismatched pairs are refused either way.
UaStatusCode SecureChannel::configure(const ChannelSecurity& security)
{
    const SecurityPolicy* policy = find_security_policy(security.policyUri);
    if (policy == nullptr) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    if (security.mode == MessageSecurityMode::None) {
        if (!policy->is_none()) {
            return OpcUa_BadSecurityModeRejected;
        }
        policy_ = policy;
        mode_ = MessageSecurityMode::None;
        protection_ = ChunkProtection::None;
        return OpcUa_Good;
    }
    if (security.mode != MessageSecurityMode::Sign && security.mode != MessageSecurityMode::SignAndEncrypt) {
        return OpcUa_BadSecurityModeRejected;
    }
    if (policy->is_none()) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    if (!security.credentials.is_complete() || security.credentials.certificateDer.empty()) {
        return OpcUa_BadConfigurationError; // a secured channel needs the client's certificate and key
    }
    // serverCertificateDer may hold a chain. Only its first certificate gives the server's key,
    // its thumbprint and the bytes compared against the certificate the server sends in its open
    // response.
    std::vector<UaPkiCertificate> chain;
    if (security.serverCertificateDer.empty() ||
        split_certificate_chain(security.serverCertificateDer, chain) != OpcUa_Good || chain.empty()) {
        return OpcUa_BadCertificateInvalid;
    }
    // The server's certificate and the client's own certificate must both fit the chosen policy
    // before the channel takes either.
    if (const UaStatusCode status = check_certificate_policy(chain.front(), *policy); status != OpcUa_Good) {
        return status;
    }
    if (const UaStatusCode status = check_certificate_policy(security.credentials.certificate, *policy);
        status != OpcUa_Good) {
        return status;
    }
    UaPkiPublicKey serverKey = chain.front().public_key();
    if (serverKey.evp() == nullptr) {
        return OpcUa_BadCertificateInvalid;
    }
    policy_ = policy;
    mode_ = security.mode;
    protection_ = security.mode == MessageSecurityMode::Sign ? ChunkProtection::Sign : ChunkProtection::SignAndEncrypt;
    credentials_ = security.credentials;
    serverCertificateDer_ = chain.front().to_der();
    serverKey_ = std::move(serverKey);
    serverThumbprint_ = chain.front().thumbprint();
    clientThumbprint_ = credentials_.certificate.thumbprint();
    return OpcUa_Good;
}

// Reserves zeroed room for the symmetric header in front of the body the caller encodes next.
// write_chunks later writes the header into that room, so a single-chunk message goes out without
// a copy. send rejects writers shorter than this room.
BinaryWriter SecureChannel::begin_message(std::size_t reserve)
{
    BinaryWriter writer(kSymmetricHeaderSize + reserve);
    for (std::size_t i = 0; i < kSymmetricHeaderSize; ++i) {
        writer.write_u8(0);
    }
    return writer;
}

// swap leaves spareRequest_ empty under the lock, so two callers never get the same storage. With
// nothing spare (capacity 0) a fresh writer is made, just as in begin_message.
BinaryWriter SecureChannel::begin_reused_message(std::size_t reserve)
{
    std::vector<std::uint8_t> storage;
    {
        std::lock_guard lock(spareMutex_);
        storage.swap(spareRequest_);
    }
    if (storage.capacity() == 0) {
        return begin_message(reserve);
    }
    BinaryWriter writer(std::move(storage), kSymmetricHeaderSize + reserve);
    for (std::size_t i = 0; i < kSymmetricHeaderSize; ++i) {
        writer.write_u8(0);
    }
    return writer;
}

void SecureChannel::keep_request_buffer(std::vector<std::uint8_t>&& buffer)
{
    // Buffers above kMaxSpareBufferSize are freed rather than kept, which bounds the memory a
    // channel holds between requests.
    if (buffer.capacity() > kMaxSpareBufferSize) {
        return;
    }
    if (buffer.capacity() < kMinKeptRequestSize) {
        // A small request (a short read, most calls) spares its allocation too. What it carried
        // (an identity token, say) does not stay behind in the spare: wiping a few hundred
        // bytes costs less than the allocation.
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    }
    // Only one spare request buffer exists. Of it and the buffer handed in, the one with more
    // capacity is kept.
    std::lock_guard lock(spareMutex_);
    if (buffer.capacity() > spareRequest_.capacity()) {
        spareRequest_.swap(buffer); // the larger one stays; the other is freed outside the lock
    }
}

// An id counts as issued when it is nonzero and below the counter. Once the counter wraps, ids
// above its new value count as not issued.
bool SecureChannel::was_issued(std::uint32_t requestId) const
{
    return requestId != 0 && requestId < nextRequestId_.load(std::memory_order_relaxed);
}

std::uint32_t SecureChannel::next_request_id()
{
    // fetch_add is atomic, so concurrent callers get distinct ids. When the counter has wrapped to
    // 0, the second fetch_add skips it and returns 1.
    std::uint32_t id = nextRequestId_.fetch_add(1, std::memory_order_relaxed);
    if (id == 0) { // 0 is never used, also after wrapping
        id = nextRequestId_.fetch_add(1, std::memory_order_relaxed);
    }
    return id;
}

UaStatusCode SecureChannel::send(MessageType type, std::uint32_t requestId, BinaryWriter&& message,
                                 std::chrono::steady_clock::time_point deadline)
{
    // A writer whose encoding already failed passes on its own status, and nothing is sent.
    if (message.status() != OpcUa_Good) {
        return message.status();
    }
    if (message.size() < kSymmetricHeaderSize) {
        return OpcUa_BadInternalError;
    }
    // A send blocked on a server that stopped reading holds the lock until its own deadline: the
    // senders behind it wait until theirs, not its.
    {
        std::unique_lock lock(sendMutex_);
        const auto isFree = [this] { return !isSending_; };
        // With the max() deadline the wait has no limit. Otherwise a sender that cannot get the
        // turn by its deadline returns BadTimeout without touching the channel.
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            sendTurnFree_.wait(lock, isFree);
        } else if (!sendTurnFree_.wait_until(lock, deadline, isFree)) {
            return OpcUa_BadTimeout;
        }
        isSending_ = true;
    }
    // The turn goes to the next sender however this send ends.
    struct TurnEnd {
        explicit TurnEnd(SecureChannel& owner) : channel(owner) {}
        SecureChannel& channel;
        TurnEnd(const TurnEnd&) = delete;
        TurnEnd& operator=(const TurnEnd&) = delete;
        // Clears the flag under the mutex and notifies after unlocking. One waiting sender wakes
        // and rechecks isSending_ under the lock.
        ~TurnEnd()
        {
            {
                std::lock_guard lock(channel.sendMutex_);
                channel.isSending_ = false;
            }
            channel.sendTurnFree_.notify_one();
        }
    };
    const TurnEnd turnEnd(*this);
    // The transport's write is given the same deadline, so a stalled socket ends this send on the
    // caller's deadline.
    transport_.set_write_deadline(deadline);
    return write_chunks(type, requestId, message);
}

// Builds the OpenSecureChannel chunk as one final chunk: the message header with size 0, the
// channel id, the asymmetric security header, then sequence number, request id and body. The size
// is filled in later, by protect_asymmetric_chunk when secured or by put_u32 at offset 4 when not.
// A body too large for one chunk is rejected, not split.
UaStatusCode SecureChannel::write_open_chunk(std::uint32_t requestId, std::span<const std::uint8_t> body)
{
    const NegotiatedLimits& limits = transport_.limits();
    BinaryWriter header(256 + credentials_.certificateDer.size());
    write_message_header(header, MessageType::OpenChannel, 'F', 0);
    header.write_u32(channelId_.load(std::memory_order_acquire));
    header.write_string(policy_->uri);
    if (is_secured()) {
        header.write_bytestring(credentials_.certificateDer);
        header.write_bytestring(serverThumbprint_);
    } else {
        header.write_null_bytestring(); // sender certificate
        header.write_null_bytestring(); // receiver certificate thumbprint
    }
    if (header.status() != OpcUa_Good) {
        return header.status();
    }
    std::vector<std::uint8_t> chunk = header.take();
    const std::size_t securityHeaderEnd = chunk.size();
    if (is_secured()) {
        const ChunkSecurityLayout layout = asymmetric_layout(*policy_, credentials_.privateKey.evp(), serverKey_.evp());
        // max_body_size subtracts the policy's overhead for the asymmetric keys, so the check
        // covers the chunk's size after protection, not only the plain bytes.
        if (body.size() > max_body_size(layout, limits.sendBufferSize, securityHeaderEnd)) {
            return OpcUa_BadRequestTooLarge;
        }
    } else if (securityHeaderEnd + kSequenceHeaderSize + body.size() > limits.sendBufferSize) {
        return OpcUa_BadRequestTooLarge;
    }
    chunk.reserve(securityHeaderEnd + kSequenceHeaderSize + body.size() + 1024);
    // Writes the sequence header, sequence number first and then request id, both little-endian
    // like put_u32.
    for (std::uint32_t value : {nextSequenceNumber_, requestId}) {
        for (int i = 0; i < 4; ++i) {
            chunk.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    chunk.insert(chunk.end(), body.begin(), body.end());
    if (is_secured()) {
        if (const UaStatusCode status =
                protect_asymmetric_chunk(*policy_, credentials_.privateKey, serverKey_.evp(), chunk, securityHeaderEnd);
            status != OpcUa_Good) {
            return status;
        }
    } else {
        put_u32(chunk.data() + 4, static_cast<std::uint32_t>(chunk.size()));
    }
    // The sequence number advances only once the chunk is protected, so a failed protection does
    // not use up a number.
    nextSequenceNumber_ = following_sequence(nextSequenceNumber_);
    return transport_.write(chunk);
}

// Reached from send while it holds the send turn, so sendBuffer_, sendChunk_ and
// nextSequenceNumber_ are used by one sender at a time. There are five paths: OpenChannel, secured
// with one chunk or several, and unsecured with one chunk or several.
UaStatusCode SecureChannel::write_chunks(MessageType type, std::uint32_t requestId, BinaryWriter& message)
{
    const NegotiatedLimits& limits = transport_.limits();
    const std::size_t bodySize = message.size() - kSymmetricHeaderSize;
    const std::span<const std::uint8_t> body = message.bytes().subspan(kSymmetricHeaderSize);

    if (type == MessageType::OpenChannel) {
        return write_open_chunk(requestId, body);
    }

    // The keys are copied out once under keysMutex_, so a token activated mid-send does not change
    // the keys partway through a message. On an unsecured channel keys stays null.
    std::shared_ptr<const TokenKeys> keys;
    if (is_secured()) {
        std::lock_guard lock(keysMutex_);
        keys = currentKeys_;
        if (!keys) {
            return OpcUa_BadSecureChannelClosed; // no token yet
        }
    }
    const ChunkSecurityLayout layout = symmetric_layout(*policy_, protection_);
    const std::size_t maxChunkBody = max_body_size(layout, limits.sendBufferSize, kSymmetricSecurityHeaderEnd);
    if (maxChunkBody == 0) {
        return OpcUa_BadRequestTooLarge;
    }
    // Rounds up and sends at least one chunk, so an empty body still goes out as one final chunk.
    // Example: a body of 10000 with maxChunkBody 4000 gives (10000 + 3999) / 4000 = 3 chunks, of
    // 4000, 4000 and 2000.
    const std::size_t chunkCount = std::max<std::size_t>(1, (bodySize + maxChunkBody - 1) / maxChunkBody);
    // A limit of 0 in the negotiated limits means no limit.
    if ((limits.maxRequestSize != 0 && bodySize > limits.maxRequestSize) ||
        (limits.maxRequestChunks != 0 && chunkCount > limits.maxRequestChunks)) {
        return OpcUa_BadRequestTooLarge;
    }
    const std::uint32_t channelId = channelId_.load(std::memory_order_acquire);
    // A secured chunk carries the id of the token whose keys protect it, so header and keys always
    // match.
    const std::uint32_t tokenId = keys ? keys->tokenId : tokenId_.load(std::memory_order_acquire);
    // Writes message header, channel id, token id, sequence number and request id into bytes 0 to
    // 23. It also advances the sequence number, so it must be called once per chunk, in send
    // order.
    auto fillHeader = [&](std::uint8_t* target, char chunkType, std::size_t chunkBody) {
        put_header(target, type, chunkType, static_cast<std::uint32_t>(kSymmetricHeaderSize + chunkBody));
        put_u32(target + 8, channelId);
        put_u32(target + 12, tokenId);
        put_u32(target + 16, nextSequenceNumber_);
        put_u32(target + 20, requestId);
        nextSequenceNumber_ = following_sequence(nextSequenceNumber_);
    };

    if (keys && chunkCount == 1) {
        // Header, padding and signature go around the body where it is.
        std::vector<std::uint8_t> chunk = message.take();
        fillHeader(chunk.data(), 'F', bodySize);
        if (const UaStatusCode status = protect_symmetric_chunk(*policy_, protection_, keys->keys.clientKeys, chunk,
                                                                kSymmetricSecurityHeaderEnd);
            status != OpcUa_Good) {
            return status;
        }
        const UaStatusCode status = transport_.write(chunk);
        // The sent buffer becomes the spare for the next request that starts with
        // begin_reused_message.
        keep_request_buffer(std::move(chunk));
        return status;
    }
    if (keys) {
        // Each chunk is built on its own (in a buffer kept for the next message), protected in
        // place and appended to the send buffer.
        std::vector<std::uint8_t>& bytes = sendBuffer_;
        // clear and the resize below keep the capacity from earlier messages, so a steady stream
        // of large messages reuses these two buffers.
        bytes.clear();
        std::vector<std::uint8_t>& chunk = sendChunk_;
        for (std::size_t i = 0; i < chunkCount; ++i) {
            const std::size_t start = i * maxChunkBody;
            // Every chunk but the last carries maxChunkBody bytes, and the last carries the rest.
            // With 10000 and 4000 that is 2000.
            const std::size_t length = std::min(maxChunkBody, bodySize - start);
            chunk.resize(kSymmetricHeaderSize);
            fillHeader(chunk.data(), i + 1 == chunkCount ? 'F' : 'C', length);
            chunk.insert(chunk.end(), body.begin() + static_cast<std::ptrdiff_t>(start),
                         body.begin() + static_cast<std::ptrdiff_t>(start + length));
            if (const UaStatusCode status = protect_symmetric_chunk(*policy_, protection_, keys->keys.clientKeys, chunk,
                                                                    kSymmetricSecurityHeaderEnd);
                status != OpcUa_Good) {
                // The sequence numbers of chunks already built stay used up even though nothing is
                // written.
                bytes.clear();
                return status;
            }
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
        const UaStatusCode status = transport_.write(bytes);
        // A send buffer grown past kMaxSpareBufferSize is released, so one very large message does
        // not pin its memory.
        if (bytes.capacity() > kMaxSpareBufferSize) {
            bytes = {};
        }
        keep_request_buffer(message.take());
        return status;
    }

    if (chunkCount == 1) {
        // The room left in front of the body takes the header: no copy.
        std::vector<std::uint8_t> bytes = message.take();
        fillHeader(bytes.data(), 'F', bodySize);
        const UaStatusCode status = transport_.write(bytes);
        keep_request_buffer(std::move(bytes));
        return status;
    }
    // The body stays where it was encoded: the first chunk's header goes into the room in front
    // of it, the others' headers into a list kept for the next large request (under
    // the sender), and the socket takes headers and body pieces in one gathered write.
    std::vector<std::uint8_t>& headers = sendBuffer_;
    // Sized once, before any pointer into it is taken. Nothing grows it later, so the header spans
    // in parts stay valid until write_parts returns.
    headers.resize((chunkCount - 1) * kSymmetricHeaderSize);
    std::vector<std::span<const std::uint8_t>> parts;
    parts.reserve(2 * chunkCount);
    // The first part is the header room plus the first body piece, which lie next to each other in
    // the writer's buffer.
    std::uint8_t* const front = message.mutable_data();
    const std::span<const std::uint8_t> whole = message.bytes();
    for (std::size_t i = 0; i < chunkCount; ++i) {
        const std::size_t start = i * maxChunkBody;
        const std::size_t length = std::min(maxChunkBody, bodySize - start);
        const char chunkType = i + 1 == chunkCount ? 'F' : 'C';
        if (i == 0) {
            fillHeader(front, chunkType, length);
            parts.push_back(whole.first(kSymmetricHeaderSize + length));
        } else {
            std::uint8_t* header = headers.data() + (i - 1) * kSymmetricHeaderSize;
            fillHeader(header, chunkType, length);
            parts.emplace_back(header, kSymmetricHeaderSize);
            parts.push_back(body.subspan(start, length));
        }
    }
    // The parts point into message and headers, so message's buffer is taken for reuse only after
    // the gathered write returns.
    const UaStatusCode status = transport_.write_parts(parts);
    keep_request_buffer(message.take());
    return status;
}

UaStatusCode SecureChannel::check_sequence(std::uint32_t sequenceNumber)
{
    // The first chunk received sets the starting point. After that only the next number is
    // accepted, or, once the last number reached the wrap limit, any number below 1024. For
    // example, after 4294966271, 5 is accepted. A rejected number leaves lastReceivedSequence_
    // unchanged.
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

// Reads the asymmetric security header of a received OpenSecureChannel chunk at `offset`,
// checks it against the channel's configuration and, when secured, decrypts and verifies the
// chunk; `offset` ends at the sequence header and the chunk at the end of the body.
UaStatusCode SecureChannel::read_open_security_header(std::size_t& offset)
{
    DecodeLimits limits;
    // These caps limit what a malformed header can make the reader allocate: 256 bytes for the
    // policy URI, and no byte string longer than the chunk itself.
    limits.maxStringLength = 256;
    limits.maxByteStringLength = chunk_.size();
    BinaryReader reader(std::span<const std::uint8_t>(chunk_).subspan(offset), limits);
    std::string policyUri;
    std::vector<std::uint8_t> senderCertificate;
    std::vector<std::uint8_t> receiverThumbprint;
    bool isNull = false;
    if (!reader.read_string(policyUri, isNull) || !reader.read_bytestring(senderCertificate, isNull) ||
        !reader.read_bytestring(receiverThumbprint, isNull)) {
        return OpcUa_BadDecodingError;
    }
    // The policy URI must match the configured one on unsecured channels too.
    if (policyUri != policy_->uri) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    // offset now points at the sequence header. For a secured chunk it stays there after
    // decryption, because the security header is not encrypted.
    offset += reader.position();
    if (!is_secured()) {
        return OpcUa_Good;
    }
    // The server signs with the key of the certificate it was chosen by; a chain sent along
    // starts with that certificate.
    if (senderCertificate.size() < serverCertificateDer_.size() ||
        !std::equal(serverCertificateDer_.begin(), serverCertificateDer_.end(), senderCertificate.begin())) {
        return OpcUa_BadCertificateInvalid;
    }
    // The receiver thumbprint must be exactly the client certificate's thumbprint, so a response
    // for another certificate is refused.
    if (receiverThumbprint.size() != clientThumbprint_.size() ||
        !std::equal(receiverThumbprint.begin(), receiverThumbprint.end(), clientThumbprint_.begin())) {
        return OpcUa_BadCertificateInvalid;
    }
    std::size_t bodyEnd = 0;
    if (const UaStatusCode status =
            unprotect_asymmetric_chunk(*policy_, credentials_.privateKey, serverKey_.evp(), chunk_, offset, bodyEnd);
        status != OpcUa_Good) {
        return status;
    }
    // Cutting chunk_ at the body's end drops padding and signature, so receive can treat secured
    // and unsecured chunks alike from here.
    chunk_.resize(bodyEnd);
    return OpcUa_Good;
}

// Checks and decrypts a received MSG/CLO chunk with the server keys of its token. The first
// chunk under the current token retires the previous one.
UaStatusCode SecureChannel::unprotect_symmetric(std::uint32_t tokenId)
{
    std::shared_ptr<const TokenKeys> keys;
    {
        std::lock_guard lock(keysMutex_);
        // The keys are copied out under the lock and used after it is released. Chunks under the
        // previous token are still accepted until the first chunk under the current one arrives.
        if (currentKeys_ && currentKeys_->tokenId == tokenId) {
            keys = currentKeys_;
            previousKeys_.reset();
        } else if (previousKeys_ && previousKeys_->tokenId == tokenId) {
            keys = previousKeys_;
        }
    }
    if (!keys) {
        return OpcUa_BadSecureChannelTokenUnknown;
    }
    std::size_t bodyEnd = 0;
    if (const UaStatusCode status = unprotect_symmetric_chunk(*policy_, protection_, keys->keys.serverKeys, chunk_,
                                                              kSymmetricSecurityHeaderEnd, bodyEnd);
        status != OpcUa_Good) {
        return status;
    }
    chunk_.resize(bodyEnd);
    return OpcUa_Good;
}

UaStatusCode SecureChannel::receive(ReceivedMessage& received)
{
    // Built lazily, since the response limits are read from the transport at the first receive and
    // not at construction.
    if (!assemblerReady_) {
        const NegotiatedLimits& limits = transport_.limits();
        assembler_ = ChunkAssembler(limits.maxResponseSize, limits.maxResponseChunks);
        assemblerReady_ = true;
    }
    for (;;) {
        // chunk_ loses its storage each time it is moved into the assembler, so a pooled buffer is
        // taken before the next read.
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
        // The declared size must match the bytes read, and 12 bytes are needed for the message
        // header plus channel id.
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
            if (const UaStatusCode status = read_open_security_header(offset); status != OpcUa_Good) {
                return status;
            }
        } else {
            if (channelId != expectedChannel) {
                return OpcUa_BadSecureChannelIdInvalid;
            }
            // Four bytes are needed for the token id that starts the symmetric security header.
            if (chunk_.size() < offset + 4) {
                return OpcUa_BadDecodingError;
            }
            const std::uint32_t tokenId = get_u32(chunk_.data() + offset);
            if (is_secured()) {
                if (const UaStatusCode status = unprotect_symmetric(tokenId); status != OpcUa_Good) {
                    return status;
                }
            } else if (tokenId != tokenId_.load(std::memory_order_acquire) &&
                       tokenId != previousTokenId_.load(std::memory_order_acquire)) {
                return OpcUa_BadSecureChannelTokenUnknown;
            }
            offset += 4;
        }
        // For a secured chunk this checks against the decrypted, truncated chunk, since unprotect
        // has already removed padding and signature.
        if (chunk_.size() < offset + 8) {
            return OpcUa_BadDecodingError;
        }
        const std::uint32_t sequenceNumber = get_u32(chunk_.data() + offset);
        const std::uint32_t requestId = get_u32(chunk_.data() + offset + 4);
        offset += 8;
        // The check comes after verification, so a chunk that fails verification never moves the
        // expected sequence number.
        if (const UaStatusCode status = check_sequence(sequenceNumber); status != OpcUa_Good) {
            return status;
        }
        // A chunk for a request nobody awaits is dropped, together with any partial message of
        // that id. Chunks whose id was never issued count as stray until a message completes. More
        // than kMaxStrayChunks of them end the receive with BadUnknownResponse.
        if (isAwaited_ && !isAwaited_(requestId)) {
            assembler_.discard(requestId);
            chunk_.clear();
            if (!was_issued(requestId) && ++strayChunks_ > kMaxStrayChunks) {
                return OpcUa_BadUnknownResponse;
            }
            continue;
        }
        bool isFinished = false;
        // offset marks where the body starts within the chunk. The assembler takes the chunk's
        // storage, which is why chunk_ is cleared and later refilled from the pool.
        if (const UaStatusCode status =
                assembler_.add(requestId, header.chunkType, std::move(chunk_), offset, received.message, isFinished);
            status != OpcUa_Good) {
            return status;
        }
        chunk_.clear();
        if (isFinished) {
            strayChunks_ = 0;
            received.type = header.type;
            return OpcUa_Good;
        }
    }
}

void SecureChannel::recycle(std::vector<std::uint8_t>&& buffer)
{
    // Only nonempty buffers up to kMaxSpareBufferSize return to the pool, and at most
    // kSpareBuffers of them are held.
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
    // The pool is used last in, first out. With the pool empty, buffer is left as it is.
    if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
    }
}

// On an unsecured channel the nonce stays empty. Otherwise a fresh nonce goes to the caller, and
// its secret copy waits under keysMutex_ for activate_token. A second call replaces the pending
// nonce.
UaStatusCode SecureChannel::begin_token_request(std::vector<std::uint8_t>& clientNonce)
{
    clientNonce.clear();
    if (!is_secured()) {
        return OpcUa_Good;
    }
    SecretBytes nonce;
    if (const UaStatusCode status = make_nonce(*policy_, nonce); status != OpcUa_Good) {
        return status;
    }
    clientNonce.assign(nonce.data(), nonce.data() + nonce.size());
    std::lock_guard lock(keysMutex_);
    pendingClientNonce_ = std::move(nonce);
    return OpcUa_Good;
}

UaStatusCode SecureChannel::activate_token(std::uint32_t channelId, std::uint32_t tokenId,
                                           std::span<const std::uint8_t> serverNonce)
{
    if (is_secured()) {
        // The server's nonce must have exactly the policy's length before any keys are derived.
        if (serverNonce.size() != policy_->nonceLength) {
            return OpcUa_BadNonceInvalid;
        }
        auto keys = std::make_shared<TokenKeys>();
        keys->tokenId = tokenId;
        std::lock_guard lock(keysMutex_);
        // activate_token needs a nonce from a begin_token_request that no earlier activation has
        // used. Clearing the pending nonce below means each nonce derives one set of keys.
        if (pendingClientNonce_.empty()) {
            return OpcUa_BadInvalidState;
        }
        if (const UaStatusCode status =
                derive_channel_keys(*policy_, pendingClientNonce_.view(), serverNonce, keys->keys);
            status != OpcUa_Good) {
            return status;
        }
        pendingClientNonce_ = SecretBytes();
        // The current keys become the previous ones, so chunks still under the old token verify
        // until the new token is used.
        previousKeys_ = std::move(currentKeys_);
        currentKeys_ = std::move(keys);
    }
    set_token(channelId, tokenId);
    return OpcUa_Good;
}

void SecureChannel::set_token(std::uint32_t channelId, std::uint32_t tokenId)
{
    channelId_.store(channelId, std::memory_order_release);
    // The current token id moves to previous before it is replaced, so unsecured receives accept
    // chunks under both ids.
    previousTokenId_.store(tokenId_.load(std::memory_order_acquire), std::memory_order_release);
    tokenId_.store(tokenId, std::memory_order_release);
}

} // namespace UaStack
