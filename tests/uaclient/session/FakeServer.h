// A message-level stand-in for a server behind FakeTransport: it answers OpenSecureChannel and
// the session services from handlers that tests choose, and can stay silent, answer out of
// order or drop the connection, which a real server seldom does on demand.
#pragma once

#include "tests/uaclient/channel/FakeTransport.h"
#include "uaclient/codec/ExtensionObjectCodec.h"
#include "uaclient/codec/services/ReadService.h"
#include "uaclient/codec/services/SecureChannelService.h"
#include "uaclient/codec/services/SessionService.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace UaTest {

// Hands a shared FakeTransport to a client that owns its transport.
class SharedTransport : public UaStack::Transport {
public:
    explicit SharedTransport(std::shared_ptr<FakeTransport> inner) : inner_(std::move(inner)) {}
    UaStatusCode open(const std::string& url, std::chrono::milliseconds timeout) override
    {
        return inner_->open(url, timeout);
    }
    const UaStack::NegotiatedLimits& limits() const override { return inner_->limits(); }
    UaStatusCode write(std::span<const std::uint8_t> bytes) override { return inner_->write(bytes); }
    UaStatusCode read(std::vector<std::uint8_t>& message) override { return inner_->read(message); }
    void close() override { inner_->close(); }

private:
    std::shared_ptr<FakeTransport> inner_;
};

class FakeServer {
public:
    // A handler gets the request body after its type id and returns the encoded response
    // (type id included), or nothing to stay silent.
    using Handler = std::function<std::optional<std::vector<std::uint8_t>>(UaStack::BinaryReader&)>;

    FakeServer()
    {
        on(UaStack::OpcUaId_CreateSessionRequest_Encoding_DefaultBinary, [this](UaStack::BinaryReader&) {
            UaStack::CreateSessionResponse response;
            const std::uint32_t number = ++sessionsCreated;
            response.sessionId = UaNodeId(1000 + number, 1);
            response.authenticationToken = UaNodeId(2000 + number, 1);
            response.revisedSessionTimeout = 60000;
            UaStack::EndpointDescription& endpoint = response.serverEndpoints.emplace_back();
            endpoint.securityMode = UaStack::MessageSecurityMode::None;
            endpoint.securityPolicyUri = UaString(UaStack::kSecurityPolicyNoneUri);
            endpoint.userIdentityTokens.push_back({UaString("anon"), UaStack::UserTokenType::Anonymous, {}, {}, {}});
            return respond(response);
        });
        on(UaStack::OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary, [this](UaStack::BinaryReader& reader) {
            UaStack::ActivateSessionRequest request;
            if (!decode(reader, request)) {
                return respond_fault(OpcUa_BadDecodingError);
            }
            // Only the newest session is known (as after a server restart).
            if (request.requestHeader.authenticationToken != UaNodeId(2000 + sessionsCreated.load(), 1)) {
                return respond_fault(staleSessionStatus);
            }
            ++activations;
            return respond(UaStack::ActivateSessionResponse{});
        });
        on(UaStack::OpcUaId_CloseSessionRequest_Encoding_DefaultBinary, [this](UaStack::BinaryReader& reader) {
            UaNodeId token; // the request header's first field
            if (decode(reader, token)) {
                std::lock_guard lock(mutex_);
                closedTokens_.push_back(token);
            }
            ++sessionsClosed;
            return respond(UaStack::CloseSessionResponse{});
        });
        on(UaStack::OpcUaId_ReadRequest_Encoding_DefaultBinary, [this](UaStack::BinaryReader& reader) {
            UaStack::ReadRequest request;
            if (!decode(reader, request)) {
                return respond_fault(OpcUa_BadDecodingError);
            }
            UaStack::ReadResponse response;
            for (const auto& item : request.nodesToRead) {
                response.results.emplace_back().value.set_int32(static_cast<std::int32_t>(item.nodeId.numeric()));
            }
            return respond(response);
        });
    }

    void on(std::uint32_t requestEncodingId, Handler handler) { handlers_[requestEncodingId] = std::move(handler); }
    // The handler of a request type (empty when none), for a test that answers in its place for a
    // while and leaves the rest to it.
    Handler handler(std::uint32_t requestEncodingId) const
    {
        const auto it = handlers_.find(requestEncodingId);
        return it != handlers_.end() ? it->second : Handler();
    }

    // Answers of this request type are held back until release_held(): a server that answers
    // late, after the client gave up on the request.
    void hold(std::uint32_t requestEncodingId)
    {
        std::lock_guard lock(mutex_);
        heldType_ = requestEncodingId;
    }
    bool wait_for_held(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock lock(mutex_);
        return heldArrived_.wait_for(lock, timeout, [this] { return !held_.empty(); });
    }
    void release_held()
    {
        std::vector<Held> answers;
        {
            std::lock_guard lock(mutex_);
            heldType_ = 0;
            answers.swap(held_);
        }
        // Numbered as they go out: a server's sequence numbers follow its sends.
        for (auto& held : answers) {
            held.transport->push(server_chunk(UaStack::MessageType::Message, 'F', channelId, held.token, ++sequence_,
                                              held.requestId, held.body));
        }
    }

    // A transport wired to this server; the session's transport factory hands these out. The
    // server keeps every transport it made, so tests can look at them after the client let go.
    std::unique_ptr<UaStack::Transport> make_transport()
    {
        auto transport = std::make_shared<FakeTransport>();
        FakeTransport* raw = transport.get();
        transport->responder = [this, raw](std::vector<std::uint8_t> bytes) { answer(*raw, bytes); };
        std::lock_guard lock(mutex_);
        transports_.push_back(transport);
        return std::make_unique<SharedTransport>(std::move(transport));
    }
    // The authentication tokens of the sessions that CloseSession named, in order.
    std::vector<UaNodeId> closed_tokens() const
    {
        std::lock_guard lock(mutex_);
        return closedTokens_;
    }
    FakeTransport* current() const
    {
        std::lock_guard lock(mutex_);
        return transports_.empty() ? nullptr : transports_.back().get();
    }

    template <typename Response>
    static std::optional<std::vector<std::uint8_t>> respond(const Response& response)
    {
        UaStack::BinaryWriter writer;
        encode(writer, UaStack::binary_encoding_id<Response>());
        encode(writer, response);
        return writer.take();
    }
    static std::optional<std::vector<std::uint8_t>> respond_fault(UaStatusCode code)
    {
        UaStack::ServiceFault fault;
        fault.responseHeader.serviceResult = code;
        return respond(fault);
    }

    std::atomic<std::uint32_t> sessionsCreated{0};
    std::atomic<std::uint32_t> activations{0};
    std::atomic<std::uint32_t> sessionsClosed{0};
    // The answer to an activation of any but the newest session.
    UaStatusCode staleSessionStatus = OpcUa_BadSessionIdInvalid;
    std::uint32_t channelId = 7;

private:
    void answer(FakeTransport& transport, const std::vector<std::uint8_t>& bytes)
    {
        UaStack::MessageHeader header;
        if (UaStack::decode_message_header(bytes, header) != OpcUa_Good ||
            header.type == UaStack::MessageType::CloseChannel) {
            return;
        }
        UaStack::BinaryReader reader(std::span<const std::uint8_t>(bytes).subspan(12));
        const bool isOpen = header.type == UaStack::MessageType::OpenChannel;
        // A server keeps answering under the token a request came with until the client uses
        // the new one (a renewal's answer may still be on its way to the client meanwhile).
        std::uint32_t token = 0;
        if (isOpen) {
            std::string policy;
            std::vector<std::uint8_t> ignored;
            bool isNull = false;
            (void)reader.read_string(policy, isNull);
            (void)reader.read_bytestring(ignored, isNull);
            (void)reader.read_bytestring(ignored, isNull);
        } else {
            (void)reader.read_u32(token);
        }
        std::uint32_t sequence = 0, requestId = 0;
        UaNodeId typeId;
        if (!reader.read_u32(sequence) || !reader.read_u32(requestId) || !decode(reader, typeId)) {
            return;
        }
        std::optional<std::vector<std::uint8_t>> body;
        if (isOpen) {
            UaStack::OpenSecureChannelResponse response;
            response.securityToken = {channelId, ++tokens_, UaDateTime::now(), tokenLifetime};
            token = tokens_;
            body = respond(response);
        } else if (auto it = handlers_.find(typeId.numeric()); it != handlers_.end()) {
            body = it->second(reader);
        } else {
            body = respond_fault(OpcUa_BadServiceUnsupported);
        }
        if (body) {
            {
                std::lock_guard lock(mutex_);
                if (!isOpen && heldType_ != 0 && typeId.numeric() == heldType_) {
                    held_.push_back({&transport, token, requestId, std::move(*body)});
                    heldArrived_.notify_all();
                    return;
                }
            }
            transport.push(server_chunk(header.type, 'F', channelId, token, ++sequence_, requestId, *body));
        }
    }

public:
    std::uint32_t tokenLifetime = 600000;

private:
    std::map<std::uint32_t, Handler> handlers_;
    std::uint32_t tokens_ = 0;
    std::atomic<std::uint32_t> sequence_{100};
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FakeTransport>> transports_;
    struct Held {
        FakeTransport* transport;
        std::uint32_t token;
        std::uint32_t requestId;
        std::vector<std::uint8_t> body;
    };
    std::uint32_t heldType_ = 0;
    std::vector<Held> held_;
    std::vector<UaNodeId> closedTokens_;
    std::condition_variable heldArrived_;
};

} // namespace UaTest
