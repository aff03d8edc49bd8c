// One OPC UA session over a secure channel: CreateSession/ActivateSession/CloseSession, service
// calls multiplexed on the channel, the server's operation limits, and the keep-alive thread
// (token renewal, watchdog reads of the server state, automatic reconnect).
#pragma once

#include "uaclient/codec/services/ReadService.h"
#include "uaclient/codec/services/SessionService.h"
#include "uaclient/session/ChannelConnection.h"
#include "uaclient/session/ServiceMessage.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace UaStack {

struct SessionOptions {
    std::string applicationName;
    std::string applicationUri;
    std::string productUri;
    std::string sessionName; // empty: made from the application name
    std::string localeId = "en";
    double sessionTimeout = 1200000.0;              // ms
    std::uint32_t channelLifetime = 3600000;        // ms
    std::chrono::milliseconds connectTimeout{5000}; // whole connect: socket, channel, session
    std::chrono::milliseconds watchdogTime{5000};   // 0: no watchdog
    std::chrono::milliseconds watchdogTimeout{5000};
    std::chrono::milliseconds reconnectDelay{1000}; // between two reconnect attempts (the first few come sooner)
    bool automaticReconnect = true;
    // Policy, mode and certificates of every channel the session opens (also on reconnect).
    ChannelSecurity security;
};

enum class UserIdentityKind { Anonymous, UserName };

struct UserIdentity {
    UserIdentityKind kind = UserIdentityKind::Anonymous;
    std::string userName;
    std::string password;
};

// The numbers are those of the session callback's statuses.
enum class SessionStatus {
    Disconnected = 0,
    Connected = 1,
    ConnectionWarningWatchdogTimeout = 2,
    ConnectionErrorApiReconnect = 3,
    ServerShutdown = 4,
    NewSessionCreated = 5,
};

// The server's per-call limits (Server.ServerCapabilities.OperationLimits); 0 = no limit or
// not published.
struct OperationLimits {
    std::uint32_t maxNodesPerRead = 0;
    std::uint32_t maxNodesPerWrite = 0;
    std::uint32_t maxNodesPerMethodCall = 0;
    std::uint32_t maxNodesPerBrowse = 0;
    std::uint32_t maxNodesPerTranslateBrowsePathsToNodeIds = 0;
};

struct CallSettings {
    std::chrono::milliseconds timeout{10000};
    std::uint32_t returnDiagnostics = 0;
    UaString auditEntryId;
};

// Thread use: connect() and disconnect() from owner threads (serialised by connectMutex_);
// invoke() from any number of threads at once: each takes a reference to the current channel
// and the authentication token under stateMutex_ and then waits for its own response without a
// lock. The keep-alive thread owns renewal, watchdog and reconnect. The status listener is
// called without any lock held: on the connecting thread for the first Connected, on the
// keep-alive thread afterwards, on the disconnecting thread for Disconnected.
class ClientSession {
public:
    using TransportFactory = std::function<std::unique_ptr<Transport>()>;
    using StatusListener = std::function<void(SessionStatus)>;

    explicit ClientSession(TransportFactory transportFactory);
    // Stops the keep-alive thread and closes the session and channel without calling the
    // listener (its owner may be going away).
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    [[nodiscard]] UaStatusCode connect(const std::string& endpointUrl, const SessionOptions& options,
                                       const UserIdentity& identity, StatusListener listener);
    // CloseSession (deleteSubscriptions as given) and CloseSecureChannel; reports Disconnected
    // when the session was connected or reconnecting.
    UaStatusCode disconnect(bool deleteSubscriptions, std::chrono::milliseconds timeout);
    [[nodiscard]] bool is_connected() const;
    [[nodiscard]] OperationLimits operation_limits() const;

    // Sends one request on the current channel with the session's authentication token and
    // returns the transport's or the service's status (ServiceFault or responseHeader).
    template <KnownStructure Request, KnownStructure Response>
    [[nodiscard]] UaStatusCode invoke(Request& request, Response& response, const CallSettings& settings)
    {
        UaNodeId token;
        const std::shared_ptr<ChannelConnection> channel = connected_channel(token);
        if (!channel) {
            return OpcUa_BadServerNotConnected;
        }
        return invoke_on(*channel, token, request, response, settings);
    }

    template <KnownStructure Request, KnownStructure Response>
    [[nodiscard]] static UaStatusCode invoke_on(ChannelConnection& channel, const UaNodeId& token, Request& request,
                                                Response& response, const CallSettings& settings)
    {
        return invoke_encoded(
            channel, token, StructureInfo<Request>::binaryEncodingId, 256,
            [&request](BinaryWriter& writer, RequestHeader& header) {
                request.requestHeader = std::move(header);
                encode(writer, request);
            },
            response, settings);
    }

    // As invoke(), for callers that encode the body themselves (to encode large lists from the
    // caller's own containers without copying them into a request structure first):
    // encodeBody(writer, header) writes the whole request structure, header first.
    template <KnownStructure Response, typename EncodeBody>
    [[nodiscard]] UaStatusCode invoke_with(std::uint32_t requestEncodingId, std::size_t sizeHint, EncodeBody&& encodeBody,
                                           Response& response, const CallSettings& settings)
    {
        UaNodeId token;
        const std::shared_ptr<ChannelConnection> channel = connected_channel(token);
        if (!channel) {
            return OpcUa_BadServerNotConnected;
        }
        return invoke_encoded(*channel, token, requestEncodingId, sizeHint, std::forward<EncodeBody>(encodeBody),
                              response, settings);
    }

    template <KnownStructure Response, typename EncodeBody>
    [[nodiscard]] static UaStatusCode invoke_encoded(ChannelConnection& channel, const UaNodeId& token,
                                                     std::uint32_t requestEncodingId, std::size_t sizeHint,
                                                     EncodeBody&& encodeBody, Response& response,
                                                     const CallSettings& settings)
    {
        return exchange(
            channel, token, requestEncodingId, sizeHint, std::forward<EncodeBody>(encodeBody),
            [&response](std::span<const std::uint8_t> body) -> UaStatusCode {
                if (const UaStatusCode status = decode_response_message(body, response); status != OpcUa_Good) {
                    return status;
                }
                return response.responseHeader.serviceResult;
            },
            settings);
    }

    // As invoke_with(), for callers that also decode the response body themselves (into storage
    // they reuse): decodeBody(body) gets the message body (encoding id first) and returns the
    // call's status. The body's buffer goes back to the channel afterwards.
    template <typename EncodeBody, typename DecodeBody>
    [[nodiscard]] UaStatusCode invoke_decoding(std::uint32_t requestEncodingId, std::size_t sizeHint,
                                               EncodeBody&& encodeBody, DecodeBody&& decodeBody,
                                               const CallSettings& settings)
    {
        UaNodeId token;
        const std::shared_ptr<ChannelConnection> channel = connected_channel(token);
        if (!channel) {
            return OpcUa_BadServerNotConnected;
        }
        return exchange(*channel, token, requestEncodingId, sizeHint, std::forward<EncodeBody>(encodeBody),
                        std::forward<DecodeBody>(decodeBody), settings);
    }

    // Result lists kept between reads, so that a large read decodes into storage that is already
    // there instead of allocating (and faulting in) a new block each time. A list taken may
    // still hold elements (empty or plain scalar values) for the decoder to overwrite. Any thread.
    [[nodiscard]] std::vector<UaDataValue> take_value_buffer();
    void recycle_value_buffer(std::vector<UaDataValue>&& values);
    static constexpr std::size_t kSpareValueBuffers = 4;
    static constexpr std::size_t kMaxSpareValues = 65536;

private:
    template <typename EncodeBody, typename DecodeBody>
    [[nodiscard]] static UaStatusCode exchange(ChannelConnection& channel, const UaNodeId& token,
                                               std::uint32_t requestEncodingId, std::size_t sizeHint,
                                               EncodeBody&& encodeBody, DecodeBody&& decodeBody,
                                               const CallSettings& settings)
    {
        const std::uint32_t requestId = channel.next_request_id();
        RequestHeader header;
        header.authenticationToken = token;
        header.timestamp = UaDateTime::now();
        header.requestHandle = requestId;
        header.returnDiagnostics = settings.returnDiagnostics;
        header.auditEntryId = settings.auditEntryId;
        header.timeoutHint = static_cast<std::uint32_t>(settings.timeout.count());
        BinaryWriter message = channel.begin_message(sizeHint);
        encode(message, UaNodeId(requestEncodingId));
        encodeBody(message, header);
        ResponseMessage responseMessage;
        if (const UaStatusCode status = channel.call(requestId, std::move(message),
                                                     ChannelConnection::Clock::now() + settings.timeout, responseMessage);
            status != OpcUa_Good) {
            return status;
        }
        const UaStatusCode status = decodeBody(responseMessage.body());
        channel.recycle(std::move(responseMessage.buffer));
        return status;
    }

private:
    // The channel and authentication token of the connected session, taken together; null
    // (and the token untouched) when the session is not connected.
    [[nodiscard]] std::shared_ptr<ChannelConnection> connected_channel(UaNodeId& token)
    {
        std::lock_guard lock(stateMutex_);
        if (!connected_ || !channel_) {
            return nullptr;
        }
        token = authenticationToken_;
        return channel_;
    }

    struct SessionIds {
        UaNodeId sessionId;
        UaNodeId authenticationToken;
    };

    // The steps of a connect, each within what is left of the connect's `deadline`.
    UaStatusCode open_channel(std::shared_ptr<ChannelConnection>& channel, ChannelConnection::Clock::time_point deadline);
    UaStatusCode create_session(ChannelConnection& channel, CreateSessionResponse& response,
                                ChannelConnection::Clock::time_point deadline);
    // Takes the answer's server nonce into `created` for the next activation.
    UaStatusCode activate_session(ChannelConnection& channel, const UaNodeId& token, CreateSessionResponse& created,
                                  ChannelConnection::Clock::time_point deadline);
    void read_operation_limits(ChannelConnection::Clock::time_point deadline);
    // Closes the channel a connect or reconnect is opening, from any thread, and makes the
    // connect fail (BadConnectionClosed) until the next connect().
    void abort_connect();
    // The channel being opened is done with (kept or closed by the caller); BadConnectionClosed
    // when abort_connect() came meanwhile.
    UaStatusCode end_connecting();
    void close_session(ChannelConnection& channel, const UaNodeId& token, bool deleteSubscriptions,
                       std::chrono::milliseconds timeout);
    void keep_alive_loop();
    bool run_watchdog();
    void recover(SessionStatus firstStatus);
    void report(SessionStatus status);
    void stop_keep_alive();
    // Takes the channel out of the session and marks it disconnected (under stateMutex_).
    struct TakenChannel {
        std::shared_ptr<ChannelConnection> channel;
        UaNodeId token;
        bool wasConnected = false;
    };
    TakenChannel take_channel();

    TransportFactory transportFactory_;
    std::mutex connectMutex_; // serialises connect and disconnect

    mutable std::mutex stateMutex_; // guards the members below up to the next blank line
    std::shared_ptr<ChannelConnection> channel_;
    UaNodeId authenticationToken_;
    bool connected_ = false;
    bool stopping_ = false;
    bool channelBroken_ = false;
    bool isConnectAborted_ = false;
    std::shared_ptr<ChannelConnection> connecting_; // the channel a connect is opening
    OperationLimits limits_;
    std::condition_variable wake_;

    // Written by connect() before the keep-alive thread starts; read by it afterwards.
    std::string endpointUrl_;
    SessionOptions options_;
    UserIdentity identity_;
    StatusListener listener_;
    CreateSessionResponse createdSession_; // the last CreateSession answer (last server nonce, endpoints)

    std::mutex spareValuesMutex_; // guards spareValues_
    std::vector<std::vector<UaDataValue>> spareValues_;
    std::thread keepAlive_;
    bool isReconnecting_ = false; // keep-alive thread only
};

} // namespace UaStack
