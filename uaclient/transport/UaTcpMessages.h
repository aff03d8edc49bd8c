// The UA-TCP connection protocol (OPC UA Part 6, 7.1): the 8-byte message header, the Hello,
// Acknowledge and Error messages, and the negotiation of buffer sizes and message limits.
#pragma once

#include "uaclient/codec/BinaryReader.h"
#include "uaclient/codec/BinaryWriter.h"
#include "uaclient/types/StatusCodes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace UaStack {

constexpr std::size_t kMessageHeaderSize = 8;
constexpr std::uint32_t kMinBufferSize = 8192;
constexpr std::size_t kMaxEndpointUrlLength = 4096;
constexpr std::size_t kMaxErrorReasonLength = 4096;

enum class MessageType : std::uint8_t { Hello, Acknowledge, Error, ReverseHello, Message, OpenChannel, CloseChannel };

struct MessageHeader {
    MessageType type = MessageType::Message;
    char chunkType = 'F'; // 'F' final, 'C' intermediate, 'A' abort
    std::uint32_t messageSize = 0;
};

// Reads the first eight bytes of a UA-TCP message. Unknown types and chunk types, and sizes
// below the header, give BadTcpMessageTypeInvalid.
[[nodiscard]] UaStatusCode decode_message_header(std::span<const std::uint8_t> bytes, MessageHeader& header);
void write_message_header(BinaryWriter& writer, MessageType type, char chunkType, std::uint32_t size);
std::array<char, 3> message_type_tag(MessageType type);

// What one side of the connection offers or accepts. 0 for maxMessageSize or maxChunkCount
// means no limit.
struct TransportLimits {
    std::uint32_t protocolVersion = 0;
    std::uint32_t receiveBufferSize = 65536;
    std::uint32_t sendBufferSize = 65536;
    std::uint32_t maxMessageSize = kClientMaxMessageSize;
    std::uint32_t maxChunkCount = 0;
};

struct HelloMessage {
    TransportLimits limits;
    std::string endpointUrl;
};

struct ErrorMessage {
    UaStatusCode error = OpcUa_BadTcpInternalError;
    std::string reason;
};

// Whole messages including their header.
std::vector<std::uint8_t> encode_hello(const HelloMessage& hello);
std::vector<std::uint8_t> encode_acknowledge(const TransportLimits& limits);
std::vector<std::uint8_t> encode_error(const ErrorMessage& error);

// Bodies without the header.
[[nodiscard]] UaStatusCode decode_acknowledge(std::span<const std::uint8_t> body, TransportLimits& limits);
[[nodiscard]] UaStatusCode decode_error(std::span<const std::uint8_t> body, ErrorMessage& error);

// The limits the client works with after the server's Acknowledge: it sends chunks of at most
// the server's receive buffer (never more than it offered to send), receives chunks of at most
// the server's send buffer (never more than it offered to receive), and keeps to the server's
// message and chunk limits when sending, and to its own message limit as well: it never sends a
// message larger than one it would accept, so that what it writes it can read back. An Acknowledge that revises a size below 8192 or above
// what the client offered is refused with BadConnectionRejected (OPC UA Part 6, 7.1.2.4).
struct NegotiatedLimits {
    std::uint32_t sendBufferSize = 0;    // largest chunk the client may send
    std::uint32_t receiveBufferSize = 0; // largest chunk the client accepts
    std::uint32_t maxRequestSize = 0;    // the smaller of both MaxMessageSizes; 0 = no limit
    std::uint32_t maxRequestChunks = 0;  // server's MaxChunkCount; 0 = no limit
    std::uint32_t maxResponseSize = 0;   // client's own limits for what it receives
    std::uint32_t maxResponseChunks = 0;
};

[[nodiscard]] UaStatusCode negotiate_limits(const TransportLimits& offered, const TransportLimits& acknowledged,
                                            NegotiatedLimits& negotiated);

// The length limit of one value in both directions: elements of an array (or matrix) and bytes
// of a String, ByteString or XmlElement, as many as the smaller message limit has bytes (every
// element and every byte takes at least one), at most what an Int32 length can say. A write of a
// longer value is not sent, and a response holding one does not decode.
[[nodiscard]] std::size_t value_length_limit(const NegotiatedLimits& limits);

} // namespace UaStack
