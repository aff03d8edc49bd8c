// Secure channel framing for policy None: headers, sequence numbers, splitting into chunks
// within the server's limits, and the checks on what comes back.
#include "uaclient/channel/SecureChannel.h"

#include "tests/uaclient/channel/FakeTransport.h"
#include "uaclient/codec/BinaryReader.h"

#include <gtest/gtest.h>

namespace secure_channel_test {

using namespace UaStack;
using UaTest::as_bytes;
using UaTest::FakeTransport;
using UaTest::server_chunk;

std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    // Reads a little-endian u32; the top byte is cast so the 24-bit shift stays in unsigned range.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Body byte i is i*7 mod 256, so two calls with the same size produce equal messages.
BinaryWriter message_with_body(std::size_t size)
{
    BinaryWriter writer = SecureChannel::begin_message(size);
    for (std::size_t i = 0; i < size; ++i) {
        writer.write_u8(static_cast<std::uint8_t>(i * 7));
    }
    return writer;
}

TEST(SecureChannel, FramesOpenAndServiceMessages)
{
    FakeTransport transport;
    SecureChannel channel(transport);
    // An OPN sent before any set_token carries channel id 0.
    ASSERT_EQ(channel.send(MessageType::OpenChannel, 1, message_with_body(10)), OpcUa_Good);
    // Channel 77, token 5: every later MSG and CLO chunk must carry both.
    channel.set_token(77, 5);
    ASSERT_EQ(channel.send(MessageType::Message, 2, message_with_body(3)), OpcUa_Good);
    ASSERT_EQ(channel.send(MessageType::CloseChannel, 3, message_with_body(0)), OpcUa_Good);

    const auto written = transport.written();
    ASSERT_EQ(written.size(), 3u);
    const auto& open = written[0];
    EXPECT_EQ(std::string(open.begin(), open.begin() + 4), "OPNF");
    EXPECT_EQ(u32_at(open, 4), open.size());
    EXPECT_EQ(u32_at(open, 8), 0u); // no channel yet
    BinaryReader reader(std::span<const std::uint8_t>(open).subspan(12));
    std::string policy;
    std::vector<std::uint8_t> certificate, thumbprint;
    bool certificateNull = false, thumbprintNull = false;
    ASSERT_TRUE(reader.read_string(policy, certificateNull));
    ASSERT_TRUE(reader.read_bytestring(certificate, certificateNull) &&
                reader.read_bytestring(thumbprint, thumbprintNull));
    EXPECT_EQ(policy, kSecurityPolicyNoneUri);
    // Policy None sends a null certificate and a null thumbprint.
    EXPECT_TRUE(certificateNull && thumbprintNull);
    std::uint32_t sequence = 0, requestId = 0;
    ASSERT_TRUE(reader.read_u32(sequence) && reader.read_u32(requestId));
    EXPECT_EQ(requestId, 1u);
    // Only the 10 body bytes remain after the sequence number and request id.
    EXPECT_EQ(reader.remaining(), 10u);

    const auto& message = written[1];
    EXPECT_EQ(std::string(message.begin(), message.begin() + 4), "MSGF");
    // Under policy None a MSG chunk is exactly its header plus the body; there is no padding or
    // signature.
    EXPECT_EQ(message.size(), kSymmetricHeaderSize + 3);
    EXPECT_EQ(u32_at(message, 4), message.size());
    // Offsets 8, 12, 16 and 20 of a MSG chunk hold the channel id, token id, sequence number and
    // request id.
    EXPECT_EQ(u32_at(message, 8), 77u);
    EXPECT_EQ(u32_at(message, 12), 5u);
    // Sequence numbers run on from the OPN's across message types: the OPN's number, then +1 for
    // MSG and +2 for CLO.
    EXPECT_EQ(u32_at(message, 16), sequence + 1);
    EXPECT_EQ(u32_at(message, 20), 2u);
    EXPECT_EQ(std::string(written[2].begin(), written[2].begin() + 4), "CLOF");
    EXPECT_EQ(u32_at(written[2], 16), sequence + 2);
}

TEST(SecureChannel, SplitsLargeMessagesIntoChunks)
{
    FakeTransport transport;
    NegotiatedLimits limits;
    limits.sendBufferSize = 8192;
    limits.receiveBufferSize = 8192;
    transport.set_limits(limits);
    SecureChannel channel(transport);
    channel.set_token(9, 1);
    // Each chunk holds 8192 - kSymmetricHeaderSize body bytes, so three full chunks plus 5 bytes
    // give four chunks.
    const std::size_t bodySize = 3 * (8192 - kSymmetricHeaderSize) + 5; // four chunks
    // A second, identical message kept for comparison, because the first is handed to send.
    const BinaryWriter reference = message_with_body(bodySize);
    ASSERT_EQ(channel.send(MessageType::Message, 42, message_with_body(bodySize)), OpcUa_Good);

    const auto written = transport.written();
    ASSERT_EQ(written.size(), 1u);
    std::vector<std::uint8_t> joined;
    std::size_t offset = 0;
    std::uint32_t lastSequence = 0;
    std::string chunkTypes;
    while (offset < written[0].size()) {
        const std::uint32_t size = u32_at(written[0], offset + 4);
        ASSERT_LE(size, 8192u);
        // Byte 3 is the chunk type: 'C' for an intermediate chunk, 'F' for the final one.
        chunkTypes += static_cast<char>(written[0][offset + 3]);
        const std::uint32_t sequence = u32_at(written[0], offset + 16);
        // From the second chunk on, each sequence number must be one more than the previous
        // chunk's.
        if (!chunkTypes.empty() && chunkTypes.size() > 1) {
            EXPECT_EQ(sequence, lastSequence + 1);
        }
        lastSequence = sequence;
        EXPECT_EQ(u32_at(written[0], offset + 20), 42u);
        joined.insert(joined.end(), written[0].begin() + static_cast<std::ptrdiff_t>(offset + kSymmetricHeaderSize),
                      written[0].begin() + static_cast<std::ptrdiff_t>(offset + size));
        offset += size;
    }
    EXPECT_EQ(chunkTypes, "CCCF");
    // The joined chunk bodies must equal the reference's bytes after its header area.
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), reference.bytes().begin() + kSymmetricHeaderSize,
                           reference.bytes().end()));
}

TEST(SecureChannel, RefusesRequestsBeyondTheServerLimits)
{
    // A limit of 0 means no limit, as the last case shows with a 100000-byte body.
    const struct {
        const char* label;
        std::uint32_t maxSize;
        std::uint32_t maxChunks;
        std::size_t bodySize;
        UaStatusCode expected;
    } cases[] = {
        {"within both limits", 20000, 3, 20000, OpcUa_Good},
        {"one byte over the message size", 20000, 0, 20001, OpcUa_BadRequestTooLarge},
        {"one chunk too many", 0, 2, 2 * (8192 - kSymmetricHeaderSize) + 1, OpcUa_BadRequestTooLarge},
        {"no limits", 0, 0, 100000, OpcUa_Good},
    };
    for (const auto& c : cases) {
        FakeTransport transport;
        NegotiatedLimits limits;
        limits.sendBufferSize = 8192;
        limits.maxRequestSize = c.maxSize;
        limits.maxRequestChunks = c.maxChunks;
        transport.set_limits(limits);
        SecureChannel channel(transport);
        EXPECT_EQ(channel.send(MessageType::Message, 1, message_with_body(c.bodySize)), c.expected) << c.label;
        // A refused request writes nothing, so no chunks of an oversized message reach the server.
        EXPECT_EQ(transport.written().size(), c.expected == OpcUa_Good ? 1u : 0u) << c.label;
    }
}

TEST(SecureChannel, ChecksAndJoinsIncomingChunks)
{
    using Chunks = std::vector<std::vector<std::uint8_t>>;
    const auto body = as_bytes("payload");
    // The open response fixes channel 77 and server sequence 100, so the next chunk must carry
    // sequence 101.
    const auto open = server_chunk(MessageType::OpenChannel, 'F', 77, 0, 100, 1, body);
    // clang-format off
    const struct {
        const char* label;
        Chunks chunks;
        UaStatusCode expectedStatus;
        UaStatusCode expectedMessageStatus;
        std::string expectedBody;
    } cases[] = {
        {"open response then message", {open, server_chunk(MessageType::Message, 'F', 77, 5, 101, 2, body)},
         OpcUa_Good, OpcUa_Good, "payload"},
        {"message in two chunks",
         {open, server_chunk(MessageType::Message, 'C', 77, 5, 101, 2, as_bytes("pay")),
          server_chunk(MessageType::Message, 'F', 77, 5, 102, 2, as_bytes("load"))},
         OpcUa_Good, OpcUa_Good, "payload"},
        {"previous token still accepted", {open, server_chunk(MessageType::Message, 'F', 77, 4, 101, 2, body)},
         OpcUa_Good, OpcUa_Good, "payload"},
        {"wrong channel id", {open, server_chunk(MessageType::Message, 'F', 78, 5, 101, 2, body)},
         OpcUa_BadSecureChannelIdInvalid, OpcUa_Good, ""},
        {"unknown token", {open, server_chunk(MessageType::Message, 'F', 77, 9, 101, 2, body)},
         OpcUa_BadSecureChannelTokenUnknown, OpcUa_Good, ""},
        {"sequence number skipped", {open, server_chunk(MessageType::Message, 'F', 77, 5, 103, 2, body)},
         OpcUa_BadSequenceNumberInvalid, OpcUa_Good, ""},
        {"sequence number repeated", {open, server_chunk(MessageType::Message, 'F', 77, 5, 100, 2, body)},
         OpcUa_BadSequenceNumberInvalid, OpcUa_Good, ""},
        {"sequence number wraps",
         {server_chunk(MessageType::OpenChannel, 'F', 77, 0, 0xFFFFFFFFu - 1000u, 1, body),
          server_chunk(MessageType::Message, 'F', 77, 5, 3, 2, body)},
         OpcUa_Good, OpcUa_Good, "payload"},
        {"other security policy",
         {[] {
             BinaryWriter writer;
             write_message_header(writer, MessageType::OpenChannel, 'F', 0);
             writer.write_u32(77);
             writer.write_string("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");
             writer.write_null_bytestring();
             writer.write_null_bytestring();
             writer.write_u32(1);
             writer.write_u32(1);
             writer.patch_u32(4, static_cast<std::uint32_t>(writer.size()));
             return writer.take();
         }()},
         OpcUa_BadSecurityPolicyRejected, OpcUa_Good, ""},
        {"symmetric header cut short", {open, [] {
             auto chunk = server_chunk(MessageType::Message, 'F', 77, 5, 101, 2, {});
             // 18 bytes is the 12-byte message header plus only 6 of the 12 bytes of token id,
             // sequence number and request id. The size field is set to match, so the missing
             // fields are the only fault.
             chunk.resize(18);
             chunk[4] = 18;
             return chunk;
         }()},
         OpcUa_BadDecodingError, OpcUa_Good, ""},
        {"size field disagrees with the chunk", {open, [] {
             auto chunk = server_chunk(MessageType::Message, 'F', 77, 5, 101, 2, as_bytes("abc"));
             // The size field claims 200 bytes while the chunk is much shorter.
             chunk[4] = 200;
             return chunk;
         }()},
         OpcUa_BadTcpMessageTypeInvalid, OpcUa_Good, ""},
        {"abort chunk fails only its message",
         {open, [] {
             BinaryWriter abortBody;
             // An abort body is a status code followed by a reason string. receive still succeeds,
             // and the message carries that status instead of a body.
             abortBody.write_u32(OpcUa_BadEncodingLimitsExceeded);
             abortBody.write_string("too large");
             return server_chunk(MessageType::Message, 'A', 77, 5, 101, 2, abortBody.bytes());
         }()},
         OpcUa_Good, OpcUa_BadEncodingLimitsExceeded, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        FakeTransport transport;
        SecureChannel channel(transport);
        for (const auto& chunk : c.chunks) {
            transport.push(chunk);
        }
        ReceivedMessage received;
        // Single-chunk cases test the open response itself, so there is no second receive.
        if (c.chunks.size() == 1) {
            EXPECT_EQ(channel.receive(received), c.expectedStatus) << c.label;
            continue;
        }
        ASSERT_EQ(channel.receive(received), OpcUa_Good) << c.label; // the open response
        EXPECT_EQ(received.type, MessageType::OpenChannel) << c.label;
        // Activating token 4 and then token 5 leaves 4 as the previous token, which is still
        // accepted; token 9 is unknown.
        channel.set_token(77, 4);
        channel.set_token(77, 5);
        const UaStatusCode status = channel.receive(received);
        EXPECT_EQ(status, c.expectedStatus) << c.label;
        if (status == OpcUa_Good) {
            EXPECT_EQ(received.message.requestId, 2u) << c.label;
            EXPECT_EQ(received.message.status, c.expectedMessageStatus) << c.label;
            const auto b = std::span<const std::uint8_t>(received.message.buffer).subspan(received.message.bodyOffset);
            EXPECT_EQ(std::string(b.begin(), b.end()), c.expectedBody) << c.label;
        }
    }
}

TEST(SecureChannel, DropsChunksNobodyAwaitsAndEndsAStreamOfStrays)
{
    const auto open = server_chunk(MessageType::OpenChannel, 'F', 77, 0, 100, 1, as_bytes("open"));
    const auto message = [](std::uint32_t sequence, std::uint32_t requestId, char type = 'F') {
        return server_chunk(MessageType::Message, type, 77, 5, sequence, requestId, as_bytes("x"));
    };
    // Ids 1..3 were sent; 2 is awaited, 3 was given up.
    const struct {
        const char* label;
        std::vector<std::vector<std::uint8_t>> chunks; // after the open response
        UaStatusCode expected;
    } cases[] = {
        {"late answer dropped", {message(101, 3), message(102, 2)}, OpcUa_Good},
        {"half message of a given-up request dropped", {message(101, 3, 'C'), message(102, 2)}, OpcUa_Good},
        {"a few strays dropped", {message(101, 900, 'C'), message(102, 901), message(103, 2)}, OpcUa_Good},
        {"a stream of strays ends the channel",
         [&] {
             std::vector<std::vector<std::uint8_t>> chunks;
             // kMaxStrayChunks + 1 chunks for request ids nobody sent exceed the allowance, and
             // the channel gives up with BadUnknownResponse.
             for (std::uint32_t i = 0; i <= SecureChannel::kMaxStrayChunks; ++i) {
                 chunks.push_back(message(101 + i, 1000 + i, 'C'));
             }
             chunks.push_back(message(102 + SecureChannel::kMaxStrayChunks, 2));
             return chunks;
         }(),
         OpcUa_BadUnknownResponse},
        {"many late answers are no strays",
         [&] {
             std::vector<std::vector<std::uint8_t>> chunks;
             // Twice as many late answers for id 3, which was sent, do not count against the stray
             // allowance and are all dropped.
             for (std::uint32_t i = 0; i <= 2 * SecureChannel::kMaxStrayChunks; ++i) {
                 chunks.push_back(message(101 + i, 3));
             }
             chunks.push_back(message(102 + 2 * SecureChannel::kMaxStrayChunks, 2));
             return chunks;
         }(),
         OpcUa_Good},
    };
    for (const auto& c : cases) {
        FakeTransport transport;
        SecureChannel channel(transport);
        // The three calls mark ids 1 to 3 as sent.
        for (int i = 0; i < 3; ++i) {
            (void)channel.next_request_id();
        }
        // Only ids 1 and 2 are awaited; id 1 is the open response.
        channel.set_response_filter([](std::uint32_t requestId) { return requestId == 1 || requestId == 2; });
        transport.push(open);
        for (const auto& chunk : c.chunks) {
            transport.push(chunk);
        }
        ReceivedMessage received;
        ASSERT_EQ(channel.receive(received), OpcUa_Good) << c.label;
        channel.set_token(77, 5);
        // receive silently drops chunks for id 3 and strays within the allowance, and returns the
        // message for request 2.
        EXPECT_EQ(channel.receive(received), c.expected) << c.label;
        if (c.expected == OpcUa_Good) {
            EXPECT_EQ(received.message.requestId, 2u) << c.label;
        }
    }
}

} // namespace secure_channel_test
