// Fuzzes what a server's byte stream goes through before a message body is decoded: the UA-TCP
// message framing, the secure channel's header checks (OpenSecureChannel answer, tokens,
// sequence numbers, request ids) under policy None, and the chunk assembler. The first input
// byte picks the part: even, the whole stream through a secure channel; odd, a script of chunks
// straight into the assembler, whose memory bounds are checked after every step.
#include "fuzz/FuzzSupport.h"
#include "uaclient/channel/SecureChannel.h"
#include "uaclient/codec/services/SecureChannelService.h"
#include "uaclient/session/ServiceMessage.h"
#include "uaclient/transport/ChunkAssembler.h"

#include <span>
#include <vector>

using namespace UaStack;

namespace {

// Hands out the input as UA-TCP messages, as the socket transport would, then reports the
// connection closed.
class InputTransport final : public Transport {
public:
    explicit InputTransport(std::span<const std::uint8_t> input) : input_(input)
    {
        limits_.sendBufferSize = 8192;
        limits_.receiveBufferSize = 8192;
        limits_.maxResponseSize = 65536;
        limits_.maxResponseChunks = 32;
    }
    UaStatusCode open(const std::string&, std::chrono::milliseconds) override { return OpcUa_Good; }
    const NegotiatedLimits& limits() const override { return limits_; }
    UaStatusCode write(std::span<const std::uint8_t>) override { return OpcUa_Good; }
    UaStatusCode read(std::vector<std::uint8_t>& message) override
    {
        const std::span<const std::uint8_t> rest = input_.subspan(position_);
        MessageHeader header;
        if (rest.size() < kMessageHeaderSize) {
            return OpcUa_BadConnectionClosed;
        }
        if (const UaStatusCode status = decode_message_header(rest, header); status != OpcUa_Good) {
            return status;
        }
        if (header.messageSize > limits_.receiveBufferSize) {
            return OpcUa_BadTcpMessageTooLarge;
        }
        if (rest.size() < header.messageSize) {
            return OpcUa_BadConnectionClosed;
        }
        position_ += header.messageSize;
        if (header.type == MessageType::Error) {
            ErrorMessage error;
            return decode_error(rest.subspan(kMessageHeaderSize, header.messageSize - kMessageHeaderSize), error) ==
                           OpcUa_Good
                       ? error.error
                       : OpcUa_BadTcpInternalError;
        }
        message.assign(rest.begin(), rest.begin() + header.messageSize);
        return OpcUa_Good;
    }
    void close() override {}

private:
    std::span<const std::uint8_t> input_;
    std::size_t position_ = 0;
    NegotiatedLimits limits_;
};

void run_stream(std::span<const std::uint8_t> input)
{
    InputTransport transport(input);
    SecureChannel channel(transport);
    constexpr std::uint32_t kIssued = 4;
    for (std::uint32_t i = 0; i < kIssued; ++i) {
        (void)channel.next_request_id();
    }
    // Ids 1 and 2 are awaited; 3 and 4 were sent and given up; the rest never sent.
    channel.set_response_filter([](std::uint32_t requestId) { return requestId == 1 || requestId == 2; });
    for (int message = 0; message < 256; ++message) {
        ReceivedMessage received;
        if (channel.receive(received) != OpcUa_Good) {
            return;
        }
        ZuvoFuzz::require(received.message.requestId == 1 || received.message.requestId == 2,
                          "a message for an id nobody awaits came through");
        if (received.message.status != OpcUa_Good) {
            continue;
        }
        ZuvoFuzz::require(received.message.buffer.size() - received.message.bodyOffset <=
                              transport.limits().maxResponseSize,
                          "message beyond the size limit");
        if (received.type == MessageType::OpenChannel) {
            OpenSecureChannelResponse response;
            const auto body =
                std::span<const std::uint8_t>(received.message.buffer).subspan(received.message.bodyOffset);
            if (decode_response_message(body, response) == OpcUa_Good && response.securityToken.channelId != 0) {
                (void)channel.activate_token(response.securityToken.channelId, response.securityToken.tokenId,
                                             response.serverNonce.bytes());
            }
        }
    }
}

// Steps of three bytes (request id, chunk type, body length) followed by the body.
void run_assembler(std::span<const std::uint8_t> script)
{
    constexpr std::uint32_t kMaxSize = 1024;
    constexpr std::uint32_t kMaxChunks = 8;
    ChunkAssembler assembler(kMaxSize, kMaxChunks);
    std::size_t position = 0;
    while (position + 3 <= script.size()) {
        const std::uint32_t requestId = script[position] % 80; // more ids than open messages allowed
        const char types[] = {'C', 'F', 'A', 'C'};
        const char type = types[script[position + 1] % 4];
        const std::size_t length = std::min<std::size_t>(script[position + 2] * 4, script.size() - position - 3);
        std::vector<std::uint8_t> chunk(script.begin() + static_cast<std::ptrdiff_t>(position + 3),
                                        script.begin() + static_cast<std::ptrdiff_t>(position + 3 + length));
        chunk.insert(chunk.begin(), 24, 0); // stand-in headers
        position += 3 + length;
        AssembledMessage out;
        bool finished = false;
        if (assembler.add(requestId, type, std::move(chunk), 24, out, finished) != OpcUa_Good) {
            assembler.clear();
            continue;
        }
        ZuvoFuzz::require(assembler.held_bytes() <= kMaxSize, "partial messages hold more than the limit");
        ZuvoFuzz::require(assembler.open_messages() <= ChunkAssembler::kMaxOpenMessages, "too many open messages");
        if (finished && out.status == OpcUa_Good) {
            ZuvoFuzz::require(out.buffer.size() - out.bodyOffset <= kMaxSize, "message beyond the size limit");
        }
        if (script[position - 1] == 0xFF) {
            assembler.discard(requestId);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        run_stream(rest);
    } else {
        run_assembler(rest);
    }
    return 0;
}
