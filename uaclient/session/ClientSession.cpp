// Session establishment, keep-alive and reconnect.
#include "uaclient/session/ClientSession.h"

#include "uaclient/codec/ExtensionObjectCodec.h"
#include "uaclient/security/SessionSignature.h"
#include "uaclient/security/UserTokenSecret.h"

#include <openssl/rand.h>

#include <algorithm>

namespace UaStack {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t kServerStatusState = 2259;
constexpr milliseconds kFirstRetryDelay{100};
constexpr std::uint32_t kServerStateShutdown = 4;
constexpr std::uint32_t kMaxNodesPerRead = 11705;
constexpr std::uint32_t kMaxNodesPerWrite = 11707;
constexpr std::uint32_t kMaxNodesPerMethodCall = 11709;
constexpr std::uint32_t kMaxNodesPerBrowse = 11710;
constexpr std::uint32_t kMaxNodesPerTranslateBrowsePathsToNodeIds = 11712;

bool is_session_gone(UaStatusCode status)
{
    const UaStatusCode code = status & 0xFFFF0000u;
    return code == OpcUa_BadSessionIdInvalid || code == OpcUa_BadSessionClosed ||
           code == OpcUa_BadSessionNotActivated || code == OpcUa_BadIdentityTokenInvalid;
}

// The user token policy for the identity: an endpoint with the channel's security mode and
// policy first, then any endpoint.
const UserTokenPolicy* find_token_policy(const std::vector<EndpointDescription>& endpoints, UserTokenType type,
                                         const ChannelSecurity& security, const EndpointDescription** endpointOut)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& endpoint : endpoints) {
            if (pass == 0 && (endpoint.securityMode != security.mode ||
                              endpoint.securityPolicyUri.view() != security.policyUri)) {
                continue;
            }
            for (const auto& policy : endpoint.userIdentityTokens) {
                if (policy.tokenType == type) {
                    *endpointOut = &endpoint;
                    return &policy;
                }
            }
        }
    }
    return nullptr;
}

// The public key of the first certificate in `certificate` (a chain may follow it).
UaStatusCode first_certificate_key(std::span<const std::uint8_t> certificate, UaPkiPublicKey& key)
{
    std::vector<UaPkiCertificate> chain;
    if (split_certificate_chain(certificate, chain) != OpcUa_Good || chain.empty()) {
        return OpcUa_BadCertificateInvalid;
    }
    key = chain.front().public_key();
    return key.evp() != nullptr ? OpcUa_Good : OpcUa_BadCertificateInvalid;
}

bool is_secured(const ChannelSecurity& security) { return security.mode != MessageSecurityMode::None; }

// The time left until `deadline`, at least 1 ms so that a step that starts late still fails
// with its own time-out instead of not being tried.
milliseconds time_left(Clock::time_point deadline)
{
    return std::max(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()), milliseconds(1));
}

// Whether a value is empty or a scalar that owns no memory (numbers, Boolean, DateTime, Guid,
// StatusCode): such a value may stay in a spare result list.
bool holds_plain_scalar(const UaVariant& value)
{
    const std::size_t type = value.storage().index();
    return value.array_dimensions().empty() &&
           (type <= static_cast<std::size_t>(OpcUaType_Double) || type == static_cast<std::size_t>(OpcUaType_DateTime) ||
            type == static_cast<std::size_t>(OpcUaType_Guid) || type == static_cast<std::size_t>(OpcUaType_StatusCode));
}

} // namespace

ClientSession::ClientSession(TransportFactory transportFactory) : transportFactory_(std::move(transportFactory)) {}

ClientSession::~ClientSession()
{
    abort_connect();
    std::lock_guard connectLock(connectMutex_);
    stop_keep_alive();
    auto [channel, token, wasConnected] = take_channel();
    if (channel) {
        if (wasConnected) {
            close_session(*channel, token, true, milliseconds(5000));
        }
        channel->close();
    }
}

ClientSession::TakenChannel ClientSession::take_channel()
{
    std::lock_guard lock(stateMutex_);
    TakenChannel taken{std::move(channel_), authenticationToken_, connected_};
    connected_ = false;
    return taken;
}

void ClientSession::abort_connect()
{
    std::shared_ptr<ChannelConnection> connecting;
    {
        std::lock_guard lock(stateMutex_);
        isConnectAborted_ = true;
        connecting = std::move(connecting_);
    }
    wake_.notify_all();
    if (connecting) {
        connecting->close();
    }
}

UaStatusCode ClientSession::open_channel(std::shared_ptr<ChannelConnection>& channel, Clock::time_point deadline)
{
    auto connection = std::make_shared<ChannelConnection>(transportFactory_());
    connection->set_broken_listener([this](UaStatusCode) {
        {
            std::lock_guard lock(stateMutex_);
            channelBroken_ = true;
        }
        wake_.notify_all();
    });
    if (const UaStatusCode status = connection->set_security(options_.security); status != OpcUa_Good) {
        return status;
    }
    {
        // Registered while it opens, so that abort_connect() can close it from another thread.
        std::lock_guard lock(stateMutex_);
        if (isConnectAborted_) {
            return OpcUa_BadConnectionClosed;
        }
        connecting_ = connection;
    }
    const UaStatusCode status = connection->open(endpointUrl_, time_left(deadline), options_.channelLifetime);
    if (status != OpcUa_Good) {
        end_connecting();
        return status;
    }
    channel = std::move(connection);
    return OpcUa_Good;
}

UaStatusCode ClientSession::end_connecting()
{
    std::lock_guard lock(stateMutex_);
    connecting_.reset();
    return isConnectAborted_ ? OpcUa_BadConnectionClosed : OpcUa_Good;
}

UaStatusCode ClientSession::create_session(ChannelConnection& channel, CreateSessionResponse& response,
                                           Clock::time_point deadline)
{
    CreateSessionRequest request;
    request.clientDescription.applicationUri = UaString(options_.applicationUri);
    request.clientDescription.productUri = UaString(options_.productUri);
    request.clientDescription.applicationName = UaLocalizedText(UaString(options_.localeId), UaString(options_.applicationName));
    request.clientDescription.applicationType = ApplicationType::Client;
    request.endpointUrl = UaString(endpointUrl_);
    std::string sessionName = options_.sessionName;
    if (sessionName.empty()) {
        sessionName = (options_.applicationName.empty() ? std::string("Session") : options_.applicationName) + ":" +
                      std::to_string(reinterpret_cast<std::uintptr_t>(this) & 0xFFFFFF);
    }
    request.sessionName = UaString(sessionName);
    std::vector<std::uint8_t> nonce(32);
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
        return OpcUa_BadInternalError;
    }
    request.clientNonce = UaByteString(nonce);
    request.requestedSessionTimeout = options_.sessionTimeout;
    request.maxResponseMessageSize = 0;
    const ChannelSecurity& security = options_.security;
    if (is_secured(security)) {
        request.clientCertificate = UaByteString(security.credentials.certificateDer);
    }
    CallSettings settings;
    settings.timeout = time_left(deadline);
    if (const UaStatusCode status = invoke_on(channel, UaNodeId(), request, response, settings); status != OpcUa_Good) {
        return status;
    }
    if (!is_secured(security)) {
        return OpcUa_Good;
    }
    // The server must answer with the certificate of the endpoint the channel was opened for,
    // and prove it holds its key by signing our certificate and nonce.
    std::array<std::uint8_t, 20> expected{};
    std::array<std::uint8_t, 20> received{};
    if (certificate_thumbprint(security.serverCertificateDer, expected) != OpcUa_Good ||
        certificate_thumbprint(response.serverCertificate.bytes(), received) != OpcUa_Good || expected != received) {
        return OpcUa_BadCertificateInvalid;
    }
    UaPkiPublicKey serverKey;
    if (const UaStatusCode status = first_certificate_key(response.serverCertificate.bytes(), serverKey);
        status != OpcUa_Good) {
        return status;
    }
    SessionSignature signature;
    signature.algorithm = response.serverSignature.algorithm.to_utf8();
    const auto signatureBytes = response.serverSignature.signature.bytes();
    signature.signature.assign(signatureBytes.begin(), signatureBytes.end());
    const SecurityPolicy* policy = find_security_policy(security.policyUri);
    if (policy == nullptr) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    return verify_session_signature(*policy, serverKey.evp(), security.credentials.certificateDer,
                                    nonce, signature);
}

UaStatusCode ClientSession::activate_session(ChannelConnection& channel, const UaNodeId& token,
                                             CreateSessionResponse& created, Clock::time_point deadline)
{
    ActivateSessionRequest request;
    request.localeIds.push_back(UaString(options_.localeId));
    const ChannelSecurity& security = options_.security;
    if (is_secured(security)) {
        const SecurityPolicy* policy = find_security_policy(security.policyUri);
        if (policy == nullptr) {
            return OpcUa_BadSecurityPolicyRejected;
        }
        SessionSignature signature;
        if (const UaStatusCode status =
                create_session_signature(*policy, security.credentials.privateKey,
                                         created.serverCertificate.bytes(), created.serverNonce.bytes(), signature);
            status != OpcUa_Good) {
            return status;
        }
        request.clientSignature.algorithm = UaString(signature.algorithm);
        request.clientSignature.signature = UaByteString(std::move(signature.signature));
    }
    const EndpointDescription* endpoint = nullptr;
    if (identity_.kind == UserIdentityKind::Anonymous) {
        AnonymousIdentityToken anonymous;
        if (const UserTokenPolicy* policy =
                find_token_policy(created.serverEndpoints, UserTokenType::Anonymous, security, &endpoint)) {
            anonymous.policyId = policy->policyId;
        } else if (!created.serverEndpoints.empty()) {
            return OpcUa_BadIdentityTokenInvalid; // the server accepts no anonymous user
        }
        request.userIdentityToken = make_extension_object(std::move(anonymous));
    } else {
        const UserTokenPolicy* policy =
            find_token_policy(created.serverEndpoints, UserTokenType::UserName, security, &endpoint);
        if (policy == nullptr) {
            return OpcUa_BadIdentityTokenInvalid;
        }
        UserNameIdentityToken userToken;
        userToken.policyId = policy->policyId;
        userToken.userName = UaString(identity_.userName);
        // The token policy's own security policy rules; without one, the channel's.
        const SecurityPolicy* tokenPolicy = token_security_policy(policy->securityPolicyUri.view(), security.policyUri);
        if (tokenPolicy == nullptr) {
            return OpcUa_BadSecurityPolicyRejected;
        }
        const auto* passwordBytes = reinterpret_cast<const std::uint8_t*>(identity_.password.data());
        const std::span<const std::uint8_t> password(passwordBytes, identity_.password.size());
        if (tokenPolicy->is_none()) {
            // A password goes without its own encryption only inside an encrypted channel.
            if (security.mode != MessageSecurityMode::SignAndEncrypt) {
                return OpcUa_BadSecurityModeInsufficient;
            }
            userToken.password = UaByteString(std::vector<std::uint8_t>(password.begin(), password.end()));
        } else {
            const UaByteString& certificate =
                !created.serverCertificate.is_empty() ? created.serverCertificate : endpoint->serverCertificate;
            UaPkiPublicKey serverKey;
            if (const UaStatusCode status = first_certificate_key(certificate.bytes(), serverKey); status != OpcUa_Good) {
                return status;
            }
            EncryptedTokenSecret encrypted;
            if (const UaStatusCode status =
                    encrypt_token_secret(*tokenPolicy, serverKey.evp(), password, created.serverNonce.bytes(), encrypted);
                status != OpcUa_Good) {
                return status;
            }
            userToken.password = UaByteString(std::move(encrypted.data));
            userToken.encryptionAlgorithm = UaString(encrypted.encryptionAlgorithm);
        }
        request.userIdentityToken = make_extension_object(std::move(userToken));
    }
    ActivateSessionResponse response;
    CallSettings settings;
    settings.timeout = time_left(deadline);
    if (const UaStatusCode status = invoke_on(channel, token, request, response, settings); status != OpcUa_Good) {
        return status;
    }
    // The next activation (on a reconnect) signs the nonce of this answer.
    if (!response.serverNonce.is_empty()) {
        created.serverNonce = std::move(response.serverNonce);
    }
    return OpcUa_Good;
}

void ClientSession::close_session(ChannelConnection& channel, const UaNodeId& token, bool deleteSubscriptions,
                                  milliseconds timeout)
{
    CloseSessionRequest request;
    request.deleteSubscriptions = deleteSubscriptions;
    CloseSessionResponse response;
    CallSettings settings;
    settings.timeout = timeout;
    (void)invoke_on(channel, token, request, response, settings);
}

void ClientSession::read_operation_limits(Clock::time_point deadline)
{
    ReadRequest request;
    for (std::uint32_t id : {kMaxNodesPerRead, kMaxNodesPerWrite, kMaxNodesPerMethodCall, kMaxNodesPerBrowse,
                             kMaxNodesPerTranslateBrowsePathsToNodeIds}) {
        ReadValueId& item = request.nodesToRead.emplace_back();
        item.nodeId = UaNodeId(id);
        item.attributeId = AttributeId_Value;
    }
    ReadResponse response;
    CallSettings settings;
    settings.timeout = time_left(deadline);
    OperationLimits limits;
    if (invoke(request, response, settings) == OpcUa_Good && response.results.size() == request.nodesToRead.size()) {
        std::uint32_t* targets[] = {&limits.maxNodesPerRead, &limits.maxNodesPerWrite, &limits.maxNodesPerMethodCall,
                                    &limits.maxNodesPerBrowse, &limits.maxNodesPerTranslateBrowsePathsToNodeIds};
        for (std::size_t i = 0; i < response.results.size(); ++i) {
            std::int64_t value = 0;
            if (ua_is_good(response.results[i].statusCode) && response.results[i].value.to_int64(value) && value > 0 &&
                value <= 0xFFFFFFFFll) {
                *targets[i] = static_cast<std::uint32_t>(value);
            }
        }
    }
    std::lock_guard lock(stateMutex_);
    limits_ = limits;
}

UaStatusCode ClientSession::connect(const std::string& endpointUrl, const SessionOptions& options,
                                    const UserIdentity& identity, StatusListener listener)
{
    std::lock_guard connectLock(connectMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (connected_ || channel_ || keepAlive_.joinable()) {
            return OpcUa_BadInvalidState;
        }
        stopping_ = false;
        channelBroken_ = false;
        isConnectAborted_ = false;
    }
    endpointUrl_ = endpointUrl;
    options_ = options;
    if (options_.connectTimeout <= milliseconds(0)) {
        options_.connectTimeout = milliseconds(5000);
    }
    identity_ = identity;
    listener_ = std::move(listener);

    // One deadline for the whole connect: socket, channel, session and its activation.
    const Clock::time_point deadline = Clock::now() + options_.connectTimeout;
    std::shared_ptr<ChannelConnection> channel;
    if (const UaStatusCode status = open_channel(channel, deadline); status != OpcUa_Good) {
        return status;
    }
    CreateSessionResponse created;
    UaStatusCode status = create_session(*channel, created, deadline);
    if (status == OpcUa_Good) {
        status = activate_session(*channel, created.authenticationToken, created, deadline);
        if (status != OpcUa_Good && channel->is_open()) {
            close_session(*channel, created.authenticationToken, true, time_left(deadline));
        }
    }
    if (const UaStatusCode aborted = end_connecting(); status == OpcUa_Good) {
        status = aborted;
    }
    if (status != OpcUa_Good) {
        channel->close();
        return status;
    }
    {
        std::lock_guard lock(stateMutex_);
        channel_ = channel;
        authenticationToken_ = created.authenticationToken;
        connected_ = true;
    }
    createdSession_ = std::move(created);
    read_operation_limits(deadline);
    keepAlive_ = std::thread([this] { keep_alive_loop(); });
    report(SessionStatus::Connected);
    return OpcUa_Good;
}

void ClientSession::stop_keep_alive()
{
    {
        std::lock_guard lock(stateMutex_);
        stopping_ = true;
    }
    abort_connect(); // a reconnect under way
    wake_.notify_all();
    if (keepAlive_.joinable()) {
        if (keepAlive_.get_id() == std::this_thread::get_id()) {
            keepAlive_.detach(); // disconnect from inside a status callback: the loop ends by itself
        } else {
            keepAlive_.join();
        }
    }
}

UaStatusCode ClientSession::disconnect(bool deleteSubscriptions, milliseconds timeout)
{
    abort_connect(); // a connect under way ends now instead of at its deadline
    std::lock_guard connectLock(connectMutex_);
    stop_keep_alive();
    auto [channel, token, wasConnected] = take_channel();
    const bool hadSession = channel != nullptr || isReconnecting_;
    UaStatusCode status = OpcUa_Good;
    if (channel) {
        if (wasConnected) {
            CloseSessionRequest request;
            request.deleteSubscriptions = deleteSubscriptions;
            CloseSessionResponse response;
            CallSettings settings;
            settings.timeout = timeout;
            status = invoke_on(*channel, token, request, response, settings);
        }
        channel->close();
    }
    isReconnecting_ = false;
    if (hadSession) {
        report(SessionStatus::Disconnected);
    }
    return status;
}

bool ClientSession::is_connected() const
{
    std::lock_guard lock(stateMutex_);
    return connected_;
}

OperationLimits ClientSession::operation_limits() const
{
    std::lock_guard lock(stateMutex_);
    return limits_;
}

void ClientSession::report(SessionStatus status)
{
    {
        std::lock_guard lock(stateMutex_);
        if (stopping_ && status != SessionStatus::Disconnected) {
            return;
        }
    }
    if (listener_) {
        listener_(status);
    }
}

bool ClientSession::run_watchdog()
{
    ReadRequest request;
    ReadValueId& item = request.nodesToRead.emplace_back();
    item.nodeId = UaNodeId(kServerStatusState);
    item.attributeId = AttributeId_Value;
    ReadResponse response;
    CallSettings settings;
    settings.timeout = options_.watchdogTimeout;
    const UaStatusCode status = invoke(request, response, settings);
    if (status == OpcUa_Good && response.results.size() == 1) {
        std::int64_t state = 0;
        if (response.results[0].value.to_int64(state) && state == kServerStateShutdown) {
            recover(SessionStatus::ServerShutdown);
            return true;
        }
        return true;
    }
    return false;
}

void ClientSession::keep_alive_loop()
{
    auto nextWatchdog = Clock::now() + options_.watchdogTime;
    bool warned = false;
    for (;;) {
        std::shared_ptr<ChannelConnection> channel;
        {
            std::unique_lock lock(stateMutex_);
            channel = channel_;
            auto wakeAt = options_.watchdogTime.count() > 0 ? nextWatchdog : Clock::now() + std::chrono::hours(1);
            if (channel) {
                wakeAt = std::min(wakeAt, channel->renewal_time());
            }
            wake_.wait_until(lock, wakeAt, [this] { return stopping_ || channelBroken_; });
            if (stopping_) {
                return;
            }
            if (channelBroken_) {
                lock.unlock();
                recover(SessionStatus::ConnectionErrorApiReconnect);
                nextWatchdog = Clock::now() + options_.watchdogTime;
                warned = false;
                continue;
            }
        }
        if (channel && channel->is_renewal_due(Clock::now())) {
            const UaStatusCode status = channel->renew(options_.connectTimeout);
            if (status != OpcUa_Good) {
                recover(SessionStatus::ConnectionErrorApiReconnect);
                nextWatchdog = Clock::now() + options_.watchdogTime;
                continue;
            }
        }
        if (options_.watchdogTime.count() > 0 && Clock::now() >= nextWatchdog) {
            if (run_watchdog()) {
                if (warned) {
                    warned = false;
                    report(SessionStatus::Connected);
                }
            } else if (!warned && channel && channel->is_open()) {
                // One missed answer on a working channel is a warning; the next one reconnects.
                warned = true;
                report(SessionStatus::ConnectionWarningWatchdogTimeout);
            } else {
                warned = false;
                recover(SessionStatus::ConnectionErrorApiReconnect);
            }
            nextWatchdog = Clock::now() + options_.watchdogTime;
        }
    }
}

void ClientSession::recover(SessionStatus firstStatus)
{
    std::shared_ptr<ChannelConnection> oldChannel;
    UaNodeId token;
    {
        std::lock_guard lock(stateMutex_);
        oldChannel = std::move(channel_);
        token = authenticationToken_;
        connected_ = false;
        channelBroken_ = false;
    }
    if (oldChannel) {
        oldChannel->close();
    }
    isReconnecting_ = true;
    report(firstStatus);
    if (!options_.automaticReconnect) {
        isReconnecting_ = false;
        report(SessionStatus::Disconnected);
        std::lock_guard lock(stateMutex_);
        stopping_ = true;
        return;
    }
    for (int attempt = 0;;) {
        {
            std::lock_guard lock(stateMutex_);
            if (stopping_) {
                return;
            }
        }
        const Clock::time_point deadline = Clock::now() + options_.connectTimeout;
        std::shared_ptr<ChannelConnection> channel;
        UaStatusCode status = open_channel(channel, deadline);
        bool isNewSession = false;
        if (status == OpcUa_Good) {
            // First try to take the existing session over to the new channel.
            status = activate_session(*channel, token, createdSession_, deadline);
            if (ua_is_bad(status) && channel->is_open() && is_session_gone(status)) {
                CreateSessionResponse created;
                status = create_session(*channel, created, deadline);
                if (status == OpcUa_Good) {
                    status = activate_session(*channel, created.authenticationToken, created, deadline);
                    if (status == OpcUa_Good) {
                        token = created.authenticationToken;
                        createdSession_ = std::move(created);
                        isNewSession = true;
                    }
                }
            }
            if (const UaStatusCode aborted = end_connecting(); status == OpcUa_Good) {
                status = aborted;
            }
        }
        if (status == OpcUa_Good) {
            {
                std::lock_guard lock(stateMutex_);
                if (stopping_) {
                    // disconnect() is waiting: hand the new channel over so that it closes it.
                    channel_ = channel;
                    authenticationToken_ = token;
                    connected_ = true;
                    return;
                }
                channel_ = channel;
                authenticationToken_ = token;
                connected_ = true;
                channelBroken_ = false;
            }
            isReconnecting_ = false;
            read_operation_limits(deadline);
            if (isNewSession) {
                report(SessionStatus::NewSessionCreated);
            }
            report(SessionStatus::Connected);
            return;
        }
        if (channel) {
            channel->close();
        }
        // A restarting server is often back within a second: the first retries come soon
        // (kFirstRetryDelay, doubling), later ones every reconnectDelay.
        const milliseconds delay = std::min(options_.reconnectDelay, kFirstRetryDelay * (1 << std::min(attempt, 10)));
        ++attempt;
        std::unique_lock lock(stateMutex_);
        wake_.wait_for(lock, delay, [this] { return stopping_; });
    }
}

std::vector<UaDataValue> ClientSession::take_value_buffer()
{
    std::lock_guard lock(spareValuesMutex_);
    if (spareValues_.empty()) {
        return {};
    }
    std::vector<UaDataValue> values = std::move(spareValues_.back());
    spareValues_.pop_back();
    return values;
}

void ClientSession::recycle_value_buffer(std::vector<UaDataValue>&& values)
{
    if (values.capacity() == 0 || values.capacity() > kMaxSpareValues) {
        return;
    }
    // Outside the lock. The elements stay (a read of as many values decodes into them in place
    // instead of constructing and destroying each one); values holding memory of their own are
    // released here, so a spare list keeps nothing of the old values but their slots.
    for (UaDataValue& value : values) {
        if (!holds_plain_scalar(value.value)) {
            value.value.clear();
        }
    }
    std::lock_guard lock(spareValuesMutex_);
    if (spareValues_.size() < kSpareValueBuffers) {
        spareValues_.push_back(std::move(values));
    }
}

} // namespace UaStack
