// The secure channel over a transport (OPC UA Part 6, 6.7): frames outgoing OPN, MSG and CLO
// messages into chunks with sequence numbers and request ids, protects them under the channel's
// security policy and mode (asymmetric for OpenSecureChannel, the keys of the current token for
// the rest), and checks, unprotects and joins the chunks that come back.
#pragma once

#include "uaclient/codec/BinaryWriter.h"
#include "uaclient/codec/services/EndpointTypes.h"
#include "uaclient/security/ChunkSecurity.h"
#include "uaclient/security/ClientCredentials.h"
#include "uaclient/transport/ChunkAssembler.h"
#include "uaclient/transport/Transport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace UaStack {

constexpr std::string_view kSecurityPolicyNoneUri = "http://opcfoundation.org/UA/SecurityPolicy#None";

// Message header, secure channel id, token id, sequence number and request id.
constexpr std::size_t kSymmetricHeaderSize = 24;
// Message header and token id: where the protected part of a MSG/CLO chunk starts.
constexpr std::size_t kSymmetricSecurityHeaderEnd = 16;

// The security configuration of a channel: policy, mode, the client's certificate and key and
// the server's certificate (DER, as the endpoint names it). Mode None needs nothing else.
struct ChannelSecurity {
    std::string policyUri = std::string(kSecurityPolicyNoneUri);
    MessageSecurityMode mode = MessageSecurityMode::None;
    ClientCredentials credentials;
    std::vector<std::uint8_t> serverCertificateDer;
};

struct ReceivedMessage {
    MessageType type = MessageType::Message;
    AssembledMessage message;
};

// Thread use: configure() once before the first send; send() from any thread (one send lock
// keeps the chunks of a message and their sequence numbers together); receive() on one reading
// thread at a time; begin_token_request() and activate_token() from the thread that runs the
// OpenSecureChannel exchange. Channel and token ids are atomics read by both sides; the keys of
// the current and the previous token sit behind keysMutex_ as shared immutable sets.
class SecureChannel {
public:
    explicit SecureChannel(Transport& transport);

    // Takes the security configuration. A secured mode needs a known policy other than None,
    // complete client credentials (BadConfigurationError otherwise) and a readable server
    // certificate whose key fits the policy (BadCertificateInvalid,
    // BadCertificatePolicyCheckFailed).
    [[nodiscard]] UaStatusCode configure(const ChannelSecurity& security);
    [[nodiscard]] MessageSecurityMode security_mode() const { return mode_; }
    [[nodiscard]] const SecurityPolicy& security_policy() const { return *policy_; }

    // A writer for one message body with room for the chunk header in front; encode the body
    // (encoding id first) into it and pass it to send().
    static BinaryWriter begin_message(std::size_t reserve = 256);
    // The same in the buffer a sent request left behind, when there is one, so that a large
    // request does not allocate (and fault in) a fresh buffer each time. Any thread.
    [[nodiscard]] BinaryWriter begin_reused_message(std::size_t reserve = 256);

    [[nodiscard]] std::uint32_t next_request_id();

    // Frames and writes one message. OpenChannel messages go in one chunk with the asymmetric
    // security header; Message and CloseChannel messages are split into chunks within the
    // sizes agreed with the server, less the room the security footer takes. A message beyond
    // the server's limits is not sent (BadRequestTooLarge). The send waits for the send lock and
    // for the socket until `deadline` at most (steady clock; max(): no limit): BadTimeout then,
    // and a message cut off in the middle ends the connection (Transport::set_write_deadline).
    [[nodiscard]] UaStatusCode
    send(MessageType type, std::uint32_t requestId, BinaryWriter&& message,
         std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

    // Tells receive() which request ids are awaited (set before the first receive). A chunk of
    // any other id is dropped with whatever was held of its message: a late answer to a request
    // whose caller left quietly, and more than kMaxStrayChunks chunks in a row of ids never
    // sent break the stream (BadUnknownResponse). Without a filter every chunk is taken.
    void set_response_filter(std::function<bool(std::uint32_t requestId)> isAwaited)
    {
        isAwaited_ = std::move(isAwaited);
    }
    static constexpr std::uint32_t kMaxStrayChunks = 16;

    // Reads chunks until a message is complete. A bad status means the stream is broken and the
    // channel must close (BadSecurityChecksFailed for a chunk that fails its signature or
    // padding); a message that failed on its own (abort, too large) comes back Good with its
    // own bad status.
    [[nodiscard]] UaStatusCode receive(ReceivedMessage& received);

    // The client nonce for the next OpenSecureChannel request (empty under None); it is kept
    // for the key derivation in activate_token().
    [[nodiscard]] UaStatusCode begin_token_request(std::vector<std::uint8_t>& clientNonce);

    // Takes the token of an OpenSecureChannel response and, when secured, derives its keys from
    // the nonces (BadNonceInvalid for a server nonce of the wrong length). Messages are sent
    // under the new token from now on; incoming messages under the previous token stay accepted
    // until the server uses the new one.
    [[nodiscard]] UaStatusCode activate_token(std::uint32_t channelId, std::uint32_t tokenId,
                                              std::span<const std::uint8_t> serverNonce);
    // The same without keys (policy None).
    void set_token(std::uint32_t channelId, std::uint32_t tokenId);

    // Takes back the buffer of a message the caller has decoded, from any thread, so that the
    // reader receives the next chunks into it instead of allocating (and faulting in) a fresh
    // buffer for every response. At most kSpareBuffers buffers of up to kMaxSpareBufferSize bytes
    // are kept; others are freed.
    void recycle(std::vector<std::uint8_t>&& buffer);
    static constexpr std::size_t kSpareBuffers = 4;
    static constexpr std::size_t kMaxSpareBufferSize = 4 * 1024 * 1024;
    // Request buffers below this size are wiped before they are kept for begin_reused_message().
    static constexpr std::size_t kMinKeptRequestSize = 32 * 1024;
    [[nodiscard]] std::uint32_t channel_id() const { return channelId_.load(std::memory_order_acquire); }

private:
    struct TokenKeys {
        std::uint32_t tokenId = 0;
        ChannelKeys keys;
    };

    [[nodiscard]] bool is_secured() const { return protection_ != ChunkProtection::None; }
    // Whether next_request_id() has handed out `requestId` (ids run up from 1).
    [[nodiscard]] bool was_issued(std::uint32_t requestId) const;
    UaStatusCode write_open_chunk(std::uint32_t requestId, std::span<const std::uint8_t> body);
    UaStatusCode write_chunks(MessageType type, std::uint32_t requestId, BinaryWriter& message);
    UaStatusCode check_sequence(std::uint32_t sequenceNumber);
    UaStatusCode read_open_security_header(std::size_t& offset);
    UaStatusCode unprotect_symmetric(std::uint32_t tokenId);
    void take_spare(std::vector<std::uint8_t>& buffer);
    // Keeps the buffer of a request that has been written for begin_reused_message().
    void keep_request_buffer(std::vector<std::uint8_t>&& buffer);

    Transport& transport_;

    // Set by configure() before the channel is used; read-only afterwards.
    const SecurityPolicy* policy_;
    MessageSecurityMode mode_ = MessageSecurityMode::None;
    ChunkProtection protection_ = ChunkProtection::None;
    ClientCredentials credentials_;
    std::vector<std::uint8_t> serverCertificateDer_;
    UaPkiPublicKey serverKey_;
    std::array<std::uint8_t, 20> clientThumbprint_{};
    std::array<std::uint8_t, 20> serverThumbprint_{};

    // The send lock: one sender at a time, each waiting for its turn until its deadline at most
    // (a flag under a mutex and a condition, which sanitizers follow, rather than a timed mutex).
    std::mutex sendMutex_;
    std::condition_variable sendTurnFree_;
    bool isSending_ = false;               // sendMutex_; while true, the sender that set it owns the members below
    std::uint32_t nextSequenceNumber_ = 1; // the sender's (isSending_)
    std::vector<std::uint8_t>
        sendBuffer_; // the sender's (isSending_): a split message's chunks (headers only when plain)
    std::vector<std::uint8_t> sendChunk_; // the sender's (isSending_): the secured chunk being built
    std::atomic<std::uint32_t> nextRequestId_{1};
    std::atomic<std::uint32_t> channelId_{0};
    std::atomic<std::uint32_t> tokenId_{0};
    std::atomic<std::uint32_t> previousTokenId_{0};

    std::mutex keysMutex_; // guards the three members below
    std::shared_ptr<const TokenKeys> currentKeys_;
    std::shared_ptr<const TokenKeys> previousKeys_;
    SecretBytes pendingClientNonce_;

    // Reading thread only.
    bool hasReceived_ = false;
    std::uint32_t lastReceivedSequence_ = 0;
    ChunkAssembler assembler_;
    bool assemblerReady_ = false;
    std::function<bool(std::uint32_t)> isAwaited_;
    std::uint32_t strayChunks_ = 0; // chunks of ids never sent since the last message
    std::vector<std::uint8_t> chunk_;
    std::mutex spareMutex_; // guards spare_ and spareRequest_
    std::vector<std::vector<std::uint8_t>> spare_;
    std::vector<std::uint8_t> spareRequest_;
};

} // namespace UaStack
