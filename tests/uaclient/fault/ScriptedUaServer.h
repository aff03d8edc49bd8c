// Pieces for scripted misbehaving UA-TCP servers (on ScriptedTcpServer): reading the client's
// secure-channel messages and writing OpenSecureChannel and service answers under policy None,
// so that a script can answer some requests well and the one under test badly.
#pragma once

#include "tests/uaclient/transport/ScriptedTcpServer.h"
#include "uaclient/channel/SecureChannel.h"
#include "uaclient/codec/MessageCodec.h"
#include "uaclient/codec/services/SecureChannelService.h"
#include "uaclient/codec/services/SessionService.h"

#include <cstdint>
#include <vector>

namespace UaFaultTest {

struct ClientMessage {
    std::vector<std::uint8_t> bytes; // the whole chunk; empty when the connection ended
    std::uint32_t requestId = 0;
    std::uint32_t typeId = 0; // the body's encoding id (0 for a CLO chunk or an unreadable one)
};

class ScriptedUaSide {
public:
    explicit ScriptedUaSide(boost::asio::ip::tcp::socket& socket) : socket_(socket) {}

    static constexpr std::uint32_t kChannelId = 7;
    static constexpr std::uint32_t kTokenId = 1;

    // Reads the client's next OPN, MSG or CLO chunk.
    ClientMessage read()
    {
        ClientMessage message;
        message.bytes = UaTest::ScriptedTcpServer::read_message(socket_);
        const auto& b = message.bytes;
        if (b.size() < 24) {
            message.bytes.clear();
            return message;
        }
        std::size_t offset = 12;
        if (b[0] == 'O') { // asymmetric header: policy, certificate, thumbprint
            UaStack::BinaryReader reader(std::span<const std::uint8_t>(b).subspan(offset));
            std::string policy;
            std::vector<std::uint8_t> ignored;
            bool isNull = false;
            (void)reader.read_string(policy, isNull);
            (void)reader.read_bytestring(ignored, isNull);
            (void)reader.read_bytestring(ignored, isNull);
            offset += reader.position();
        } else {
            offset += 4; // token id
        }
        if (b.size() < offset + 8) {
            return message;
        }
        message.requestId =
            b[offset + 4] | b[offset + 5] << 8 | b[offset + 6] << 16 | static_cast<std::uint32_t>(b[offset + 7]) << 24;
        UaStack::BinaryReader body(std::span<const std::uint8_t>(b).subspan(offset + 8));
        (void)UaStack::decode_message_type(body, message.typeId);
        return message;
    }

    // Answers an OpenSecureChannel request (under any request id the script chooses).
    void answer_open(std::uint32_t requestId)
    {
        UaStack::OpenSecureChannelResponse response;
        response.securityToken.channelId = kChannelId;
        response.securityToken.tokenId = kTokenId;
        response.securityToken.revisedLifetime = 600000;
        UaStack::BinaryWriter body;
        UaStack::encode_message(body, response);
        UaStack::BinaryWriter chunk;
        UaStack::write_message_header(chunk, UaStack::MessageType::OpenChannel, 'F', 0);
        chunk.write_u32(kChannelId);
        chunk.write_string(UaStack::kSecurityPolicyNoneUri);
        chunk.write_null_bytestring();
        chunk.write_null_bytestring();
        chunk.write_u32(nextSequence_++);
        chunk.write_u32(requestId);
        write_body(chunk, body.bytes());
    }

    // Writes one MSG chunk ('F', 'C' or 'A') carrying `body` for `requestId`.
    void write_chunk(char chunkType, std::uint32_t requestId, std::span<const std::uint8_t> body)
    {
        UaStack::BinaryWriter chunk;
        UaStack::write_message_header(chunk, UaStack::MessageType::Message, chunkType, 0);
        chunk.write_u32(kChannelId);
        chunk.write_u32(kTokenId);
        chunk.write_u32(nextSequence_++);
        chunk.write_u32(requestId);
        write_body(chunk, body);
    }

    template <typename Response>
    void answer(std::uint32_t requestId, const Response& response)
    {
        UaStack::BinaryWriter body;
        UaStack::encode_message(body, response);
        write_chunk('F', requestId, body.bytes());
    }

    // Answers CreateSession and ActivateSession as a plain anonymous server would.
    void answer_session(const ClientMessage& request)
    {
        if (request.typeId == UaStack::OpcUaId_CreateSessionRequest_Encoding_DefaultBinary) {
            UaStack::CreateSessionResponse response;
            response.sessionId = UaNodeId(1, 1);
            response.authenticationToken = UaNodeId(2, 1);
            response.revisedSessionTimeout = 60000;
            answer(request.requestId, response);
        } else if (request.typeId == UaStack::OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary) {
            answer(request.requestId, UaStack::ActivateSessionResponse{});
        }
    }

private:
    void write_body(UaStack::BinaryWriter& chunk, std::span<const std::uint8_t> body)
    {
        chunk.write_bytes(body);
        chunk.patch_u32(4, static_cast<std::uint32_t>(chunk.size()));
        UaTest::ScriptedTcpServer::write(socket_,
                                         std::vector<std::uint8_t>(chunk.bytes().begin(), chunk.bytes().end()));
    }

    boost::asio::ip::tcp::socket& socket_;
    std::uint32_t nextSequence_ = 1;
};

} // namespace UaFaultTest
