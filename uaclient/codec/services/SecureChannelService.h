// OpenSecureChannel and CloseSecureChannel bodies (OPC UA Part 4, 5.5.2, 5.5.3; Part 6, 6.7.4).
#pragma once

#include "uaclient/codec/services/EndpointTypes.h"
#include "uaclient/codec/services/ServiceHeaders.h"

namespace UaStack {

// Issue opens a new channel. Renew asks for a new token on an existing channel before
// revisedLifetime runs out.
enum class SecurityTokenRequestType : std::int32_t { Issue = 0, Renew = 1 };

// This is the server's answer to OpenSecureChannel: channelId names the channel and tokenId names
// the key set. A renewal keeps channelId and receives a new tokenId.
struct ChannelSecurityToken {
    std::uint32_t channelId = 0;
    std::uint32_t tokenId = 0;
    UaDateTime createdAt;
    std::uint32_t revisedLifetime = 0; // milliseconds
    friend bool operator==(const ChannelSecurityToken&, const ChannelSecurityToken&) = default;
};

// clientNonce stays empty under None. Otherwise it combines with serverNonce to derive the
// channel's symmetric keys.
struct OpenSecureChannelRequest {
    RequestHeader requestHeader;
    std::uint32_t clientProtocolVersion = 0;
    SecurityTokenRequestType requestType = SecurityTokenRequestType::Issue;
    MessageSecurityMode securityMode = MessageSecurityMode::None;
    UaByteString clientNonce;
    // requestedLifetime is only a request; the lifetime in force is securityToken.revisedLifetime
    // in the response.
    std::uint32_t requestedLifetime = 0; // milliseconds
    friend bool operator==(const OpenSecureChannelRequest&, const OpenSecureChannelRequest&) = default;
};

// securityToken carries the ids and the revised lifetime the client uses from now on. serverNonce
// is the server's half of the key derivation.
struct OpenSecureChannelResponse {
    ResponseHeader responseHeader;
    std::uint32_t serverProtocolVersion = 0;
    ChannelSecurityToken securityToken;
    UaByteString serverNonce;
    friend bool operator==(const OpenSecureChannelResponse&, const OpenSecureChannelResponse&) = default;
};

// This request carries only the header. Per Part 6 the server closes the channel without
// answering, so CloseSecureChannelResponse may never appear on the wire.
struct CloseSecureChannelRequest {
    RequestHeader requestHeader;
    friend bool operator==(const CloseSecureChannelRequest&, const CloseSecureChannelRequest&) = default;
};

struct CloseSecureChannelResponse {
    ResponseHeader responseHeader;
    friend bool operator==(const CloseSecureChannelResponse&, const CloseSecureChannelResponse&) = default;
};

// Each specialization gives the type name, the DataType node id and the DefaultBinary encoding id.
// The encoding id precedes a service message body on the wire, and the field tuple follows
// declaration order.
template <>
struct StructureInfo<ChannelSecurityToken> {
    static constexpr std::string_view name = "ChannelSecurityToken";
    static constexpr std::uint32_t dataTypeId = OpcUaId_ChannelSecurityToken;
    static constexpr std::uint32_t binaryEncodingId = OpcUaId_ChannelSecurityToken_Encoding_DefaultBinary;
    static constexpr auto fields = std::make_tuple(field("channelId", &ChannelSecurityToken::channelId),
                                                   field("tokenId", &ChannelSecurityToken::tokenId),
                                                   field("createdAt", &ChannelSecurityToken::createdAt),
                                                   field("revisedLifetime", &ChannelSecurityToken::revisedLifetime));
};

// Fields are listed in Part 4 order; requestType and securityMode are carried as Int32.
template <>
struct StructureInfo<OpenSecureChannelRequest> {
    static constexpr std::string_view name = "OpenSecureChannelRequest";
    static constexpr std::uint32_t dataTypeId = OpcUaId_OpenSecureChannelRequest;
    static constexpr std::uint32_t binaryEncodingId = OpcUaId_OpenSecureChannelRequest_Encoding_DefaultBinary;
    static constexpr auto fields =
        std::make_tuple(field("requestHeader", &OpenSecureChannelRequest::requestHeader),
                        field("clientProtocolVersion", &OpenSecureChannelRequest::clientProtocolVersion),
                        field("requestType", &OpenSecureChannelRequest::requestType),
                        field("securityMode", &OpenSecureChannelRequest::securityMode),
                        field("clientNonce", &OpenSecureChannelRequest::clientNonce),
                        field("requestedLifetime", &OpenSecureChannelRequest::requestedLifetime));
};

// The nested securityToken is encoded through the ChannelSecurityToken specialization above.
template <>
struct StructureInfo<OpenSecureChannelResponse> {
    static constexpr std::string_view name = "OpenSecureChannelResponse";
    static constexpr std::uint32_t dataTypeId = OpcUaId_OpenSecureChannelResponse;
    static constexpr std::uint32_t binaryEncodingId = OpcUaId_OpenSecureChannelResponse_Encoding_DefaultBinary;
    static constexpr auto fields =
        std::make_tuple(field("responseHeader", &OpenSecureChannelResponse::responseHeader),
                        field("serverProtocolVersion", &OpenSecureChannelResponse::serverProtocolVersion),
                        field("securityToken", &OpenSecureChannelResponse::securityToken),
                        field("serverNonce", &OpenSecureChannelResponse::serverNonce));
};

// These are single-field tuples: the message body is just the header.
template <>
struct StructureInfo<CloseSecureChannelRequest> {
    static constexpr std::string_view name = "CloseSecureChannelRequest";
    static constexpr std::uint32_t dataTypeId = OpcUaId_CloseSecureChannelRequest;
    static constexpr std::uint32_t binaryEncodingId = OpcUaId_CloseSecureChannelRequest_Encoding_DefaultBinary;
    static constexpr auto fields = std::make_tuple(field("requestHeader", &CloseSecureChannelRequest::requestHeader));
};

template <>
struct StructureInfo<CloseSecureChannelResponse> {
    static constexpr std::string_view name = "CloseSecureChannelResponse";
    static constexpr std::uint32_t dataTypeId = OpcUaId_CloseSecureChannelResponse;
    static constexpr std::uint32_t binaryEncodingId = OpcUaId_CloseSecureChannelResponse_Encoding_DefaultBinary;
    static constexpr auto fields =
        std::make_tuple(field("responseHeader", &CloseSecureChannelResponse::responseHeader));
};

} // namespace UaStack
