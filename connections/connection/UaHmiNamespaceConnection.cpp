#include "connections/connection/UaHmiNamespaceConnection.h"

#include "connections/connection/NamespaceConnect.h"
#include "support/log/Log.h"
#include "uaclient/security/SecurityPolicy.h"
#include "uaclient/security/UaPkiCertificate.h"
#include "uaclient/codec/EncodingIds.h"
#include "uaclient/dictionary/UaDataTypeDictionary.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <initializer_list>

namespace ZuvoOpcUa {

namespace {

constexpr const char* kStandardNamespaceUri = "http://opcfoundation.org/UA/";
constexpr const char* kDefaultLoopbackEndpoint = "opc.tcp://127.0.0.1:4840";
constexpr std::uint32_t kDefaultLoopbackNamespaceIndex = 4;
constexpr std::int32_t kMessageSecurityModeNone = 1; // "securityMode" 1: no discovery before the connect

template <class T>
bool same_record(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return *a == *b;
}

bool same_security(const std::shared_ptr<SecuritySettings>& a, const std::shared_ptr<SecuritySettings>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return a->same_as(*b);
}

bool same_settings(const NamespaceSettings& a, const NamespaceSettings& b)
{
    return same_record(a.hmiNamespace, b.hmiNamespace) && same_security(a.securitySettings, b.securitySettings) &&
           same_record(a.advancedSettings, b.advancedSettings) &&
           same_record(a.connectionSettings, b.connectionSettings);
}

bool is_one_of(UaStatusCode status, std::initializer_list<UaStatusCode> codes)
{
    const UaStatusCode withoutInfoBits = status & 0xFFFF0000u;
    return std::find(codes.begin(), codes.end(), withoutInfoBits) != codes.end();
}

// The connection's own refusal of a secured connect (before anything is sent): a key that the
// security policy does not take. Empty when the keys fit (the refusal was the server's).
std::string client_side_refusal(const UaClientSdk::SessionSecurityInfo& securityInfo)
{
    const UaStack::SecurityPolicy* policy = UaStack::find_security_policy(securityInfo.sSecurityPolicy.view());
    if (policy == nullptr || policy->is_none()) {
        return {};
    }
    const auto fits = [&](int bits) {
        return bits > 0 && static_cast<std::size_t>(bits) >= policy->minAsymmetricKeyBits &&
               static_cast<std::size_t>(bits) <= policy->maxAsymmetricKeyBits;
    };
    const std::string range = std::string(policy->shortName) + " takes keys of " +
                              std::to_string(policy->minAsymmetricKeyBits) + " to " +
                              std::to_string(policy->maxAsymmetricKeyBits) + " bits";
    const int clientBits = securityInfo.clientCredentials.certificate.public_key().key_bits();
    if (!fits(clientBits)) {
        return "the client refused the connection: the client certificate's key has " + std::to_string(clientBits) +
               " bits and security policy " + range + " (configure a client certificate and key that fit)";
    }
    const int serverBits = UaPkiCertificate::from_der(securityInfo.serverCertificate.bytes()).public_key().key_bits();
    if (!fits(serverBits)) {
        return "the client refused the connection: the server certificate's key has " + std::to_string(serverBits) +
               " bits and security policy " + range;
    }
    return {};
}

} // namespace

std::string local_host_name()
{
    std::array<char, 1024> buffer{};
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) {
        return "ZuvoOpcUa";
    }
    return std::string(buffer.data());
}

std::string client_application_uri() { return "urn:" + local_host_name() + ":Vornach:ZuvoOpcUaClient"; }

std::string client_product_uri() { return "urn:Vornach:ZuvoOpcUaClient"; }

UaClientSdk::SessionConnectInfo make_connect_info(const SecuritySettings& security, std::int32_t timeoutMs)
{
    UaClientSdk::SessionConnectInfo info;
    info.sApplicationName = UaString("ZuvoOpcUaClient");
    if (!security.useHmiServerCertificate) {
        info.sApplicationUri = UaString(client_application_uri());
    }
    info.sProductUri = UaString(client_product_uri());
    info.nSessionTimeout = 1'200'000.0;
    info.nSecureChannelLifetime = 3'600'000;
    info.nConnectTimeout = timeoutMs;
    info.nPublishTimeout = 60'000;
    info.nWatchdogTime = 5'000;
    info.nWatchdogTimeout = 5'000;
    // A lost session only says so: the namespace's own connect reconnects it (ask_reconnect).
    info.bAutomaticReconnect = false;
    info.bRetryInitialConnect = false;
    info.nMaxOperationsPerServiceCall = 0;
    info.sLocaleId = UaString("en");
    return info;
}

std::string connect_failure_reason(UaStatusCode status, const std::string& endpoint, bool userName,
                                   std::int32_t timeoutMs)
{
    if (is_one_of(status, {OpcUa_BadUserAccessDenied, OpcUa_BadIdentityTokenInvalid, OpcUa_BadIdentityTokenRejected})) {
        return userName ? "the server refused the user name or password" : "the server refused the anonymous login";
    }
    if (is_one_of(status, {OpcUa_BadSecurityModeInsufficient})) {
        return "the client did not send the user name and password: the server at " + endpoint +
               " offers no user-name login that encrypts the password, and the connection is not signed and "
               "encrypted (securityMode 3, or a server whose user token policy encrypts the password)";
    }
    if (is_one_of(status, {OpcUa_BadTimeout, OpcUa_BadRequestTimeout})) {
        // The server may have taken the connection and left it unanswered: not "cannot be reached".
        return "the server at " + endpoint + " did not answer the connect within " + std::to_string(timeoutMs) + " ms";
    }
    if (is_one_of(status, {OpcUa_BadResourceUnavailable})) {
        // This process's shortage, never the server's: most often the connect waited for a socket
        // place while connects to servers that do not answer held them all.
        return "the client could not get what the connect needs on this machine: it waited for a socket place for " +
               std::to_string(timeoutMs) +
               " ms while other connects held them all, or found no thread or descriptor free";
    }
    if (is_one_of(status, {OpcUa_BadOutOfMemory})) {
        return "the client could not get the memory the connect to " + endpoint + " needs on this machine";
    }
    if (is_one_of(status, {OpcUa_BadInternalError})) {
        // A step of the client's own that failed (a nonce, a message it could not make or secure,
        // as under a shortage of memory): not the server's refusal.
        return "the client failed while it connected to " + endpoint + " (BadInternalError)";
    }
    if (is_one_of(status, {OpcUa_BadConnectionClosed, OpcUa_BadSecureChannelClosed})) {
        // Taken and then ended (by the server, or on the way): it was reached. A server at its
        // limit of connections does this, for example.
        return "the server at " + endpoint + " closed the connection";
    }
    if (is_one_of(status, {OpcUa_BadTcpEndpointUrlInvalid})) {
        // Nothing was sent: the namespace's "endpoint" is no opc.tcp URL the client can open.
        return endpoint.empty() ? "the namespace has no \"endpoint\""
                                : "the endpoint \"" + endpoint + "\" is not a valid opc.tcp URL";
    }
    if (is_one_of(status,
                  {OpcUa_BadCommunicationError, OpcUa_BadConnectionRejected, OpcUa_BadNotConnected,
                   OpcUa_BadServerNotConnected, OpcUa_BadDisconnect, OpcUa_BadServerHalted, OpcUa_BadTcpServerTooBusy,
                   OpcUa_BadMaxConnectionsReached, 0xA0060000u /* BadHostUnknown */})) {
        return "the server at " + endpoint + " cannot be reached";
    }
    if (is_one_of(status, {OpcUa_BadCertificateUriInvalid})) {
        return "the server at " + endpoint +
               " refused the client certificate (BadCertificateUriInvalid): a configured client certificate must "
               "carry the client's application URI " +
               client_application_uri() + " in its subject alternative names";
    }
    return "the server at " + endpoint + " refused the connection (" + UaStack::status_code_name(status) + ")";
}

std::string security_mode_refusal(std::int32_t securityMode, const std::string& entry)
{
    return "the client refused its own configuration: \"securityMode\" " + std::to_string(securityMode) +
           (securityMode == 0 ? " (none set)" : "") + " of security entry \"" + entry +
           "\" is not 1 (None), 2 (Sign) or 3 (SignAndEncrypt); nothing was sent to the server";
}

bool only_a_change_mends(UaStatusCode status)
{
    return is_one_of(status, {OpcUa_BadUserAccessDenied, OpcUa_BadIdentityTokenInvalid, OpcUa_BadIdentityTokenRejected,
                              OpcUa_BadSecurityModeInsufficient, OpcUa_BadSecurityModeRejected,
                              OpcUa_BadSecurityPolicyRejected, OpcUa_BadConfigurationError});
}

bool server_not_there(UaStatusCode status)
{
    return is_one_of(status, {OpcUa_BadCommunicationError, OpcUa_BadConnectionRejected, OpcUa_BadNotConnected,
                              OpcUa_BadServerNotConnected, OpcUa_BadDisconnect, OpcUa_BadServerHalted,
                              OpcUa_BadTcpServerTooBusy, OpcUa_BadMaxConnectionsReached, OpcUa_BadConnectionClosed,
                              OpcUa_BadSecureChannelClosed, OpcUa_BadTimeout, OpcUa_BadRequestTimeout,
                              0xA0060000u /* BadHostUnknown */});
}

UaHmiNamespaceConnection::UaHmiNamespaceConnection(ZuvoSrv::IZuvoSrvExtHost* hostObject,
                                                   const MultiConnectionConfiguration& configuration,
                                                   std::string namespaceName, std::shared_ptr<WorkerGroup> workerGroup,
                                                   std::stop_token setStop)
    : name(std::move(namespaceName)), host_(hostObject),
      workers_(workerGroup ? std::move(workerGroup) : std::make_shared<WorkerGroup>())
{
    records_ = configuration.get_settings(name);
    // The stop of the moment: the state first (a command whose call the stop cuts off answers
    // with it), then the attempt under way and the session.
    onStop_ = std::make_unique<std::stop_callback<std::function<void()>>>(ownStop_.get_token(), [this] {
        // Retired (its namespace removed or replaced): no connection any more, as for a namespace
        // that is not there. The extension's stop: BadShutdown.
        if (setStopped_.load()) {
            (void)move_state(ConnectionEvent::Stopped);
        } else {
            (void)move_state(ConnectionEvent::Reconfigured, OpcUa_BadServerNotConnected);
        }
        UaSessionPtr current;
        {
            std::lock_guard lock(recordsMutex_);
            stop_attempt_locked();
            current = sessionPtr_;
        }
        if (current) {
            current->shutdown();
        }
    });
    onSetStop_ = std::make_unique<std::stop_callback<std::function<void()>>>(std::move(setStop), [this] {
        setStopped_ = true;
        ownStop_.request_stop();
    });
}

UaHmiNamespaceConnection::~UaHmiNamespaceConnection()
{
    onSetStop_.reset(); // a stop running on another thread is waited for here
    onStop_.reset();
    // The session's destructor closes it on the server and stops its callbacks; released here
    // first, while every other member is still whole.
    UaSessionPtr released;
    {
        std::lock_guard lock(recordsMutex_);
        released.swap(sessionPtr_);
    }
}

void UaHmiNamespaceConnection::connect(ZuvoSrv::Context context, UaClientSdk::UaSessionCallback* callback,
                                       const std::string& user, const std::string& password, std::int32_t timeoutMs,
                                       bool allowCertificateCreation)
{
    // The one connect of the connection, asked for as every other: queued behind a connect under
    // way, and waited for until the slot is free (its outcome stands then).
    request_connect(ConnectRequest{std::move(context), callback, user, password, timeoutMs, allowCertificateCreation});
    (void)slot_.wait_idle(kDirectConnectWait);
}

void UaHmiNamespaceConnection::end_attempt()
{
    std::lock_guard lock(recordsMutex_);
    attemptRecords_.reset();
    attemptStop_.reset();
}

void UaHmiNamespaceConnection::log_worker_failure(const ZuvoSrv::Context& context, const std::string& what) const
{
    try {
        ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_WORKER_FAILED", context).add_parameter(name).add_parameter(what);
    } catch (...) {
        // Not even the log line could be made.
    }
}

void UaHmiNamespaceConnection::log_worker_failure(const ZuvoSrv::Context& context,
                                                  const std::exception_ptr& failure) const noexcept
{
    // The line's text is made inside the try as well: its string may be what cannot be had.
    try {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            log_worker_failure(context, error.what());
        } catch (...) {
            log_worker_failure(context, "an unknown failure");
        }
    } catch (...) {
        // Not even the log line could be made.
    }
}

std::optional<UaHmiNamespaceConnection::PreparedConnect>
UaHmiNamespaceConnection::prepare_connect(const ConnectRequest& request, Attempt connectAttempt)
{
    const ZuvoSrv::Context& context = request.context;
    // The connect's one snapshot (begin_connect took it), its session and its stop.
    PreparedConnect prepared;
    prepared.attempt = std::move(connectAttempt);
    Attempt& attempt = prepared.attempt;
    if (!attempt.records.hmiNamespace) {
        return std::nullopt;
    }
    UaSessionPtr outdated;
    bool sessionMatches = false;
    bool openedBefore = false;
    // A session no connect has opened (the last one failed, and it neither serves nor reconnects)
    // serves this connect: one that its deadline cut off while the server made its session leaves
    // that session's end to the session, whose next connect to the server waits for it (one
    // session there at a time).
    UaSessionPtr unopened;
    {
        std::lock_guard lock(recordsMutex_);
        if (!connectedWith_ && missing_entry(attempt.records).empty()) {
            unopened = sessionPtr_;
        }
    }
    if (unopened && (unopened->isConnected() || connection_phase() == ConnectionPhase::Reconnecting)) {
        unopened.reset();
    }
    {
        std::lock_guard lock(recordsMutex_);
        sessionMatches =
            sessionPtr_ && connectedWith_ && connectedWith_->matches(attempt.records, request.user, request.password);
        const bool reused = unopened && sessionPtr_ == unopened && !connectedWith_;
        if (!sessionMatches && !reused) {
            // Opened with other records: a new session for this connect, unless an entry is
            // missing (an incomplete configuration holds no session, not even for the moment this
            // connect takes to fail).
            openedBefore = connectedWith_.has_value();
            connectedWith_.reset();
            outdated = take_session_locked();
            if (missing_entry(attempt.records).empty()) {
                sessionPtr_ = std::make_shared<UaClientSdk::UaSession>();
            }
        }
        prepared.session = sessionPtr_;
    }
    if (outdated) {
        // Before the security setup, which may fail: the old session must not serve on.
        if (openedBefore) {
            ++sessionEpoch_;
            (void)move_state(ConnectionEvent::Reconfigured, OpcUa_BadServerNotConnected);
        }
        outdated->shutdown();
    }
    if (attempt.stop.stop_requested()) {
        if (ownStop_.stop_requested()) {
            note_connect_outcome(context, stopped_status());
        }
        return std::nullopt;
    }
    if (const std::string missing = missing_entry(attempt.records); !missing.empty()) {
        // An incomplete configuration holds no session.
        release_session();
        note_connect_outcome(context, OpcUa_BadConfigurationError);
        if (loggedFailure_.exchange(OpcUa_BadConfigurationError) != OpcUa_BadConfigurationError) {
            ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_NAMESPACE_ENTRY_MISSING", context)
                .add_parameter(name)
                .add_parameter(missing);
        }
        return std::nullopt;
    }
    // A session that is up, with what it was opened with still the records of now, is left as it
    // is: a second connect that queued behind the first must not close the session the first has
    // just opened. One that is lost is this connect's: it re-activates itself on the new channel.
    if (sessionMatches && prepared.session->isConnected()) {
        // A loss that the connect before this one ended: the state follows the session.
        if (connection_phase() == ConnectionPhase::Reconnecting &&
            move_state(ConnectionEvent::Reconnected) == ConnectionNotice::LossEnds) {
            loggedFailure_ = OpcUa_Good;
            ZuvoSrv::Log(ZuvoSrv::Severity::Info, "OPCUA_CONNECTION_RESTORED", context).add_parameter(name);
        }
        return std::nullopt;
    }
    const SecuritySettings& security = *attempt.records.securitySettings;
    prepared.timeoutMs = request.timeoutMs;
    if (prepared.timeoutMs <= 0) {
        prepared.timeoutMs = attempt.records.connectionSettings->connectionTimeout > 0
                                 ? attempt.records.connectionSettings->connectionTimeout
                                 : MultiConnectionConfiguration::kDefaultConnectTimeoutMs;
    }

    prepared.info = make_connect_info(security, prepared.timeoutMs);
    setupFailureReason_.clear();
    setupRefusedOwnConfiguration_ = false;
    prepared.setup =
        setup_security(context, attempt, prepared.securityInfo, request.allowCertificateCreation, prepared.writeBack);
    if (attempt.stop.stop_requested()) {
        // Stopped: the extension's stop or the retirement (not the server's failure: not logged),
        // or records that changed meanwhile (the connect asked for with the change decides). A
        // pair made meanwhile stays in the store only: the entry may now carry a pair of its own,
        // and the next connect that copies the store's pair writes it back.
        if (ownStop_.stop_requested()) {
            note_connect_outcome(context, stopped_status());
        }
        return std::nullopt;
    }
    if (prepared.setup.isBad()) {
        // Noted by the caller once the write-back is made (prepare_and_connect).
        prepared.setupReason = setupFailureReason_;
        prepared.ownRefusal = setupRefusedOwnConfiguration_;
        return prepared;
    }
    if (security.authEnabled) {
        if (security.useGlobalUaUser) {
            prepared.securityInfo.setUserPasswordUserIdentity(UaString(security.globalUser),
                                                              UaString(security.globalPassword));
        } else {
            prepared.securityInfo.setUserPasswordUserIdentity(UaString(request.user), UaString(request.password));
        }
    }
    ++sessionEpoch_;
    // What the session is opened with: the snapshot, the security record as the setup left it.
    prepared.opened = ConnectedWith{attempt.records, request.user, request.password, prepared.timeoutMs};
    prepared.opened.records.securitySettings = std::make_shared<SecuritySettings>(security);
    return prepared;
}

void UaHmiNamespaceConnection::finish_connect(const ZuvoSrv::Context& context, PreparedConnect& prepared,
                                              const UaStatus& status)
{
    const Attempt& attempt = prepared.attempt;
    bool superseded = false;
    {
        std::lock_guard lock(recordsMutex_);
        superseded = sessionPtr_ != prepared.session || attempt.stop.stop_requested();
        if (status.isGood() && !superseded) {
            connectedWith_ = std::move(prepared.opened);
        }
    }
    if (ownStop_.stop_requested() && status.isBad()) {
        note_connect_outcome(context, stopped_status());
        return;
    }
    if (superseded) {
        // Withdrawn, or its records changed, while it connected: the connect asked for with the
        // change decides.
        return;
    }
    if (status.isGood() && !prepared.session->isConnected()) {
        // Connected, and lost again before this end ran: the loss the session reported stands
        // (a success noted now would hide it), and the reconnect it asked for follows.
        return;
    }
    if (status.statusCode() == OpcUa_BadInvalidState && connection_phase() == ConnectionPhase::Reconnecting) {
        // A connect that came between the session's loss and the end of its task (the reconnect
        // its Disconnected asked for, or a retry): the retry comes again on its spacing.
        arm_retry();
        return;
    }
    std::string reason;
    if (status.statusCode() == OpcUa_BadCertificatePolicyCheckFailed) {
        reason = client_side_refusal(prepared.securityInfo);
    }
    // A key the policy does not take is the client's own refusal: only a change mends it.
    note_connect_outcome(context, status.statusCode(), !reason.empty());
    const SecuritySettings& security = *attempt.records.securitySettings;
    log_connect_outcome(context, status.statusCode(),
                        reason.empty()
                            ? connect_failure_reason(status.statusCode(), attempt.records.hmiNamespace->endpoint,
                                                     security.authEnabled, prepared.timeoutMs)
                            : reason);
}

void UaHmiNamespaceConnection::log_connect_outcome(const ZuvoSrv::Context& context, std::uint32_t status,
                                                   const std::string& reason, bool again)
{
    if (!ua_is_bad(status)) {
        // After failures that were logged, the connect that ends them is logged too (the end of a
        // loss is logged by note_connect_outcome, which leaves nothing logged then).
        if (loggedFailure_.exchange(OpcUa_Good) != OpcUa_Good) {
            const std::shared_ptr<const UaHmiNamespace> ns = hmi_namespace();
            ZuvoSrv::Log(ZuvoSrv::Severity::Info, "OPCUA_CONNECTED", context)
                .add_parameter(name)
                .add_parameter(ns ? ns->endpoint : std::string());
        }
        return;
    }
    if (loggedFailure_.exchange(status) != status || again) {
        // While a lost session is reconnected, its attempts' failures are the reconnect's.
        const char* message =
            connection_phase() == ConnectionPhase::Reconnecting ? "OPCUA_RECONNECT_FAILED" : "OPCUA_CONNECT_FAILED";
        ZuvoSrv::Log(ZuvoSrv::Severity::Warning, message, context)
            .add_parameter(name)
            .add_parameter(UaStack::status_code_name(status))
            .add_parameter(reason);
    }
}

std::string UaHmiNamespaceConnection::missing_entry(const NamespaceSettings& records)
{
    if (!records.hmiNamespace) {
        return {};
    }
    const auto describe = [](const char* member, const std::string& entry, const char* section) {
        if (entry.empty()) {
            return std::string("the namespace names no \"") + member + "\" entry";
        }
        return std::string("the \"") + member + "\" entry \"" + entry + "\" is not an object in \"" + section + "\"";
    };
    const UaHmiNamespace& ns = *records.hmiNamespace;
    if (!records.securitySettings) {
        return describe("security", ns.security, "securitySettings");
    }
    if (!records.connectionSettings) {
        return describe("connection", ns.connection, "connectionSettings");
    }
    if (!records.advancedSettings) {
        return describe("advanced", ns.advanced, "advancedSettings");
    }
    return {};
}

std::string UaHmiNamespaceConnection::log_domain() const
{
    std::lock_guard lock(recordsMutex_);
    return domain_;
}

void UaHmiNamespaceConnection::remember_domain(const ZuvoSrv::Context& context)
{
    // Noted when the connect is asked for, not when it begins: a connect that could not begin (no
    // thread) is retried with it all the same. A retry's own context carries it already.
    if (*context.domain() != '\0') {
        std::lock_guard lock(recordsMutex_);
        domain_ = context.domain();
    }
}

void UaHmiNamespaceConnection::connect_async(ZuvoSrv::Context context, UaClientSdk::UaSessionCallback* callback,
                                             std::string user, std::string password, std::int32_t timeoutMs,
                                             bool allowCertificateCreation)
{
    request_connect(ConnectRequest{std::move(context), callback, std::move(user), std::move(password), timeoutMs,
                                   allowCertificateCreation});
}

std::int32_t UaHmiNamespaceConnection::connect_timeout_ms() const
{
    const auto settings = connection_settings();
    return settings ? settings->connectionTimeout : MultiConnectionConfiguration::kDefaultConnectTimeoutMs;
}

std::chrono::milliseconds UaHmiNamespaceConnection::connect_wait_limit() const
{
    return own_connect_limit(connect_timeout_ms());
}

std::chrono::milliseconds UaHmiNamespaceConnection::own_connect_limit(std::int32_t timeoutMs) const
{
    const std::int64_t connectMs = timeoutMs > 0 ? timeoutMs : connect_timeout_ms();
    const auto security = security_settings();
    const bool secured = security && security->securityMode != kMessageSecurityModeNone;
    return std::chrono::milliseconds(connectMs + (secured ? kDiscoveryAllowanceMs : 0));
}

void UaHmiNamespaceConnection::connect_on_demand(const ZuvoSrv::Context& context, std::int32_t timeoutMs,
                                                 bool allowCertificateCreation, std::chrono::milliseconds waitLimit)
{
    if (is_reconnecting() || is_retrying() || ownStop_.stop_requested()) {
        return; // the session's own reconnect, or a retry, runs: the last outcome stands meanwhile
    }
    const std::int64_t failedAt = lastFailedAttemptNs_.load();
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    const bool spaced = failedAt == 0 || now - failedAt >= std::chrono::nanoseconds(kOnDemandSpacing).count();
    // Asked for as every connect (a free slot is claimed, a parked request takes this time-out),
    // and waited for no longer than this connect takes itself: then the namespace's status stands.
    remember_domain(context);
    // The connect is made before it may claim the slot (see request_connect); one that cannot be
    // made claims nothing and, where none is under way, is a failed connect.
    std::shared_ptr<Connect> connect;
    std::exception_ptr noConnect;
    try {
        connect = Connect::make(shared_from_this());
    } catch (...) {
        noConnect = std::current_exception();
    }
    const std::uint64_t ticket = slot_.ask_now(
        ConnectRequest{context, nullptr, std::string(), std::string(), timeoutMs, allowCertificateCreation},
        spaced && connect);
    if (ticket != 0) {
        connect->start(ticket);
    } else if (noConnect && spaced && !slot_.busy()) {
        note_unmade_connect(context, ConnectFailure{noConnect});
        return;
    }
    (void)slot_.wait_idle(std::min(waitLimit, own_connect_limit(timeoutMs)));
}

void UaHmiNamespaceConnection::report_connect_finished(const ZuvoSrv::Context& context)
{
    try {
        ConnectFinishedHandler handler;
        {
            std::lock_guard lock(identityMutex_);
            handler = connectFinishedHandler_;
        }
        if (handler) {
            handler(name, status());
        }
    } catch (...) {
        log_worker_failure(context, std::current_exception()); // the slot is freed all the same
    }
}

void UaHmiNamespaceConnection::set_connect_finished_handler(ConnectFinishedHandler handler)
{
    std::lock_guard lock(identityMutex_);
    connectFinishedHandler_ = std::move(handler);
}

void UaHmiNamespaceConnection::set_automatic_retry(bool on) { automaticRetry_ = on; }

std::function<void()> UaHmiNamespaceConnection::retry_work()
{
    return [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        self->retryArmed_ = false;
        // Still down or lost, and not a failure that only a change mends: tried again, unless a
        // connect is on its way (the slot takes a retry only when it is free, in one step). A
        // connect that fails arms the next retry.
        const ConnectionPhase phase = self->connection_phase();
        if (self->ownStop_.stop_requested() ||
            (phase != ConnectionPhase::Down && phase != ConnectionPhase::Reconnecting) ||
            self->waitsForChange_.load()) {
            return;
        }
        try {
            ConnectRequest request;
            request.context = ZuvoSrv::Context(self->log_domain().c_str());
            request.retry = true;
            // A session's user and password stay its own: the retry takes it over (a lost session
            // re-activates itself) instead of opening another.
            self->take_identity_opened_with(request);
            self->request_connect(std::move(request));
        } catch (const std::exception& error) {
            // No memory for the request: the next change or command connects it.
            self->log_worker_failure(ZuvoSrv::Context(), error.what());
        }
    };
}

void UaHmiNamespaceConnection::reserve_retry()
{
    {
        std::lock_guard lock(retryMutex_);
        if (!retryWork_.empty()) {
            return;
        }
    }
    WorkerGroup::Reserved work = WorkerGroup::reserve(retry_work());
    std::lock_guard lock(retryMutex_);
    if (retryWork_.empty()) {
        retryWork_ = std::move(work);
    }
}

void UaHmiNamespaceConnection::arm_retry()
{
    if (!automaticRetry_.load() || ownStop_.stop_requested() || retryArmed_.exchange(true)) {
        return;
    }
    const std::size_t failures = failedInARow_.load();
    const std::chrono::milliseconds spacing =
        kRetrySpacing[std::min(failures > 0 ? failures - 1 : 0, kRetrySpacing.size() - 1)];
    // Made ahead by the connect that failed (reserve_retry): arming it allocates nothing.
    WorkerGroup::Reserved work;
    {
        std::lock_guard lock(retryMutex_);
        work = std::move(retryWork_);
    }
    if (work.empty()) {
        try {
            work = WorkerGroup::reserve(retry_work());
        } catch (const std::exception&) {
            retryArmed_ = false; // no memory: the next failure, change or command tries again
            return;
        }
    }
    if (!workers_->start_reserved_after(spacing, work)) {
        retryArmed_ = false; // a closed group: the extension is going away
    }
}

void UaHmiNamespaceConnection::stop_attempt_locked()
{
    if (attemptStop_) {
        attemptStop_->request_stop();
    }
}

UaSessionPtr UaHmiNamespaceConnection::take_session_locked()
{
    UaSessionPtr taken;
    taken.swap(sessionPtr_);
    return taken;
}

void UaHmiNamespaceConnection::replace_records(const std::function<void(NamespaceSettings&)>& change)
{
    std::lock_guard lock(recordsMutex_);
    change(records_);
    // A connect under way that started with other records stops: the one asked for with this
    // change runs with the newest.
    if (attemptRecords_ && !same_settings(*attemptRecords_, records_)) {
        stop_attempt_locked();
    }
}

bool UaHmiNamespaceConnection::apply_settings(const NamespaceSettings& settings)
{
    bool changed = false;
    replace_records([&](NamespaceSettings& records) {
        changed = !same_settings(records, settings);
        records = settings;
    });
    if (changed) {
        // A saved entry (a pin, say) that the server's certificate still fails: the log gives
        // that certificate again, whichever the log gave before.
        forget_refused_certificate();
    }
    (void)withdraw_outdated_session();
    return changed;
}

bool UaHmiNamespaceConnection::withdraw_outdated_session()
{
    UaSessionPtr withdrawn;
    bool incomplete = false;
    {
        std::lock_guard lock(recordsMutex_);
        if (!sessionPtr_ || !records_.hmiNamespace) {
            return false;
        }
        incomplete = !missing_entry(records_).empty();
        const bool attemptOutdated = attemptRecords_ && !same_settings(*attemptRecords_, records_);
        const bool sessionOutdated = connectedWith_ && !same_settings(connectedWith_->records, records_);
        // A session no connect has opened (a failed one) serves nothing: it stays for the next
        // connect, unless an entry is missing (an incomplete configuration holds no session) or
        // a connect on it runs with other records.
        if (!incomplete && !attemptOutdated && !sessionOutdated) {
            return false;
        }
        // An attempt with other records was stopped when they were replaced (replace_records);
        // the one on this session ends with its shutdown.
        connectedWith_.reset();
        withdrawn = take_session_locked();
    }
    ++sessionEpoch_;
    (void)move_state(ConnectionEvent::Reconfigured,
                     incomplete ? OpcUa_BadConfigurationError : OpcUa_BadServerNotConnected);
    // Its calls and its connect end now; the server is told without being waited for. Its
    // callbacks no longer move the state (it is not the connection's session any more).
    withdrawn->shutdown();
    return true;
}

void UaHmiNamespaceConnection::retire() { ownStop_.request_stop(); }

std::uint32_t UaHmiNamespaceConnection::stopped_status() const
{
    return setStopped_.load() ? OpcUa_BadShutdown : OpcUa_BadServerNotConnected;
}

void UaHmiNamespaceConnection::connectionStatusChanged(std::uint32_t clientConnectionId,
                                                       UaClientSdk::UaClient::ServerStatus serverStatus)
{
    using UaClientSdk::UaClient::ServerStatus;
    UaSessionPtr current;
    {
        // A session that was withdrawn or replaced speaks no more for the namespace.
        std::lock_guard lock(recordsMutex_);
        if (!sessionPtr_ || sessionPtr_->clientConnectionId() != clientConnectionId) {
            return;
        }
        current = sessionPtr_;
    }
    // A session that was connected and is lost reports it, then (last of its task) Disconnected;
    // whatever the state says meanwhile (a connect's failure may have moved it), the session is
    // lost and the reconnect is asked for.
    bool openedSession = false;
    {
        std::lock_guard lock(recordsMutex_);
        openedSession = connectedWith_.has_value();
    }
    const bool lostForGood = serverStatus == ServerStatus::Disconnected && !ownStop_.stop_requested() && openedSession;
    if (serverStatus == ServerStatus::Disconnected && !ownStop_.stop_requested() && current->isConnected()) {
        return; // a connect has taken the session over again since: that Disconnected is no news
    }
    if (serverStatus == ServerStatus::ConnectionErrorApiReconnect || serverStatus == ServerStatus::ServerShutdown ||
        lostForGood) {
        // Until the reconnect ends the namespace is not connected.
        const ConnectionNotice notice = move_state(ConnectionEvent::Lost);
        ++sessionEpoch_;
        if (notice == ConnectionNotice::LossBegins) {
            loggedFailure_ = OpcUa_Good; // the reconnect's first failure is logged
            const std::shared_ptr<const UaHmiNamespace> ns = hmi_namespace();
            ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OPCUA_CONNECTION_LOST", log_domain().c_str())
                .add_parameter(name)
                .add_parameter(ns ? ns->endpoint : std::string());
        }
        if (serverStatus == ServerStatus::Disconnected) {
            // The session's task ends with this report: the reconnect is the connection's connect.
            ask_reconnect();
        }
        return;
    }
    if (serverStatus == ServerStatus::Disconnected) {
        // Closed by the stop (the commands that still look at the connection say so), or a
        // session that was never connected.
        (void)move_state(ConnectionEvent::Closed,
                         ownStop_.stop_requested() ? stopped_status() : OpcUa_BadServerNotConnected);
        ++sessionEpoch_;
        return;
    }
    if (serverStatus != ServerStatus::Connected) {
        return;
    }
    if (move_state(ConnectionEvent::Reconnected) == ConnectionNotice::LossEnds) {
        loggedFailure_ = OpcUa_Good;
        ZuvoSrv::Log(ZuvoSrv::Severity::Info, "OPCUA_CONNECTION_RESTORED", log_domain().c_str()).add_parameter(name);
    }
    // On a worker: the session's own thread must never end up releasing the connection.
    try {
        workers_->start([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                try {
                    self->update_namespace_index();
                } catch (const std::exception& error) {
                    self->log_worker_failure(ZuvoSrv::Context(self->log_domain().c_str()), error.what());
                }
            }
        });
    } catch (const std::exception&) {
        // No thread: the index keeps its value until the next status change.
    }
}

void UaHmiNamespaceConnection::ask_reconnect()
{
    // Not on this loop thread: a connect that could not get a worker ends on the asking thread,
    // and the ask takes the slot's and the group's locks.
    try {
        WorkerGroup::Reserved work = WorkerGroup::reserve([weak = weak_from_this()] {
            // Whatever the state says by now: a connect that finds the session up leaves it be.
            const auto self = weak.lock();
            if (!self || self->ownStop_.stop_requested()) {
                return;
            }
            ConnectRequest request;
            request.context = ZuvoSrv::Context(self->log_domain().c_str());
            // The connect takes the session over, with the time-out it was opened with.
            request.timeoutMs = self->take_identity_opened_with(request);
            self->request_connect(std::move(request));
        });
        // Where no thread runs and none can be started, it waits in the queue for the thread the
        // supervisor starts once one can be had; a closed group: the extension is going away.
        (void)workers_->start_reserved(work);
    } catch (...) {
        // No memory to ask for it: a failed connect of this process's own (its status, a line, a
        // retry), as a connect that cannot get what it needs.
        ZuvoSrv::Context context;
        try {
            context = ZuvoSrv::Context(log_domain().c_str());
        } catch (...) {
            // The line goes without the domain.
        }
        note_connect_failure(context, ConnectFailure{std::current_exception()});
    }
}

std::int32_t UaHmiNamespaceConnection::take_identity_opened_with(ConnectRequest& request) const
{
    std::lock_guard lock(recordsMutex_);
    if (!connectedWith_) {
        return 0;
    }
    request.user = connectedWith_->user;
    request.password = connectedWith_->password;
    return connectedWith_->timeoutMs;
}

bool UaHmiNamespaceConnection::connected_as_it_stands() const
{
    std::lock_guard lock(recordsMutex_);
    return connectedWith_ && same_settings(connectedWith_->records, records_);
}

void UaHmiNamespaceConnection::update_namespace_index()
{
    const UaSessionPtr current = session();
    std::shared_ptr<const UaHmiNamespace> ns = hmi_namespace();
    bool found = false;
    std::uint32_t index = 0;
    std::string identity;
    if (current) {
        UaClientSdk::ServiceSettings settings;
        settings.callTimeout = kNamespaceArrayTimeoutMs;
        UaStack::ReadValueId namespaces;
        namespaces.nodeId = UaNodeId(UaStack::OpcUaId_Server_NamespaceArray);
        namespaces.attributeId = UaStack::AttributeId_Value;
        UaStack::ReadValueId servers = namespaces;
        servers.nodeId = UaNodeId(UaStack::OpcUaId_Server_ServerArray);
        UaDataValues values;
        UaDiagnosticInfos diagnostics;
        const UaStatus status = current->read(settings, 0, UaStack::TimestampsToReturn::Neither, {namespaces, servers},
                                              values, diagnostics);
        if (status.isGood() && values.size() == 2) {
            identity = server_identity(values[1].value, values[0].value);
            if (const auto* uris = values.front().value.array_if<OpcUaType_String>()) {
                for (std::size_t i = 0; i < uris->size(); ++i) {
                    if ((*uris)[i].view() == kStandardNamespaceUri) {
                        index = static_cast<std::uint32_t>(i);
                        found = true;
                    }
                }
            }
        }
    }
    if (!found) {
        index = ns && ns->endpoint == kDefaultLoopbackEndpoint ? kDefaultLoopbackNamespaceIndex : 0;
    }
    namespaceIndex_ = index;
    note_server_identity(identity);
}

std::string UaHmiNamespaceConnection::server_identity(const UaVariant& serverArray, const UaVariant& namespaceArray)
{
    // The server's own URI comes first in its ServerArray. Entries are joined with a character
    // no URI holds.
    std::string identity;
    bool any = false;
    for (const UaVariant* value : {&serverArray, &namespaceArray}) {
        if (const auto* uris = value->array_if<OpcUaType_String>()) {
            any = true;
            for (const UaString& uri : *uris) {
                identity += uri.to_utf8();
                identity += '\n';
            }
        }
        identity += '\t';
    }
    return any ? identity : std::string();
}

void UaHmiNamespaceConnection::note_server_identity(const std::string& identity)
{
    if (identity.empty()) {
        return; // nothing read: the server is not known to have changed
    }
    ServerChangeHandler handler;
    {
        std::lock_guard lock(identityMutex_);
        const bool changed = !serverIdentity_.empty() && serverIdentity_ != identity;
        serverIdentity_ = identity;
        if (!changed) {
            return;
        }
        handler = serverChangeHandler_;
    }
    if (const UaSessionPtr current = session()) {
        if (const auto dictionary = current->dataTypeDictionary()) {
            dictionary->clear(); // the types of the server that was there before
        }
    }
    if (handler) {
        handler(name);
    }
}

void UaHmiNamespaceConnection::set_server_change_handler(ServerChangeHandler handler)
{
    std::lock_guard lock(identityMutex_);
    serverChangeHandler_ = std::move(handler);
}

std::shared_ptr<const UaHmiNamespace> UaHmiNamespaceConnection::hmi_namespace() const
{
    std::lock_guard lock(recordsMutex_);
    return records_.hmiNamespace;
}

std::shared_ptr<SecuritySettings> UaHmiNamespaceConnection::security_settings() const
{
    std::lock_guard lock(recordsMutex_);
    return records_.securitySettings;
}

std::shared_ptr<const AdvancedSettings> UaHmiNamespaceConnection::advanced_settings() const
{
    std::lock_guard lock(recordsMutex_);
    return records_.advancedSettings;
}

std::shared_ptr<const ConnectionSettings> UaHmiNamespaceConnection::connection_settings() const
{
    std::lock_guard lock(recordsMutex_);
    return records_.connectionSettings;
}

UaSessionPtr UaHmiNamespaceConnection::session() const
{
    std::lock_guard lock(recordsMutex_);
    return sessionPtr_;
}

bool UaHmiNamespaceConnection::is_connected() const
{
    const UaSessionPtr current = session();
    return current && current->isConnected();
}

bool UaHmiNamespaceConnection::is_reconnecting() const
{
    const UaSessionPtr current = session();
    return connection_phase() == ConnectionPhase::Reconnecting && current && !current->isConnected();
}

std::uint32_t UaHmiNamespaceConnection::status() const
{
    std::lock_guard lock(stateMutex_);
    return connectionState_.status();
}

ConnectionPhase UaHmiNamespaceConnection::connection_phase() const
{
    std::lock_guard lock(stateMutex_);
    return connectionState_.phase();
}

ConnectionNotice UaHmiNamespaceConnection::move_state(ConnectionEvent event, std::uint32_t status)
{
    std::lock_guard lock(stateMutex_);
    return connectionState_.move(event, status);
}

void UaHmiNamespaceConnection::note_connect_outcome(const ZuvoSrv::Context& context, std::uint32_t status,
                                                    bool ownRefusal)
{
    const bool failed = ua_is_bad(status);
    // An entry that once connected as it stands meets a server that is passing through a state
    // (restarted without its policy, a login store not yet loaded): retried on the clock.
    waitsForChange_ = failed && (ownRefusal || only_a_change_mends(status)) && !connected_as_it_stands();
    if (failed && server_not_there(status) && connection_phase() == ConnectionPhase::Reconnecting) {
        status = OpcUa_BadServerNotConnected; // a lost session's reconnect meets a server still away
    }
    lastFailedAttemptNs_ =
        failed ? std::max<std::int64_t>(1, std::chrono::steady_clock::now().time_since_epoch().count()) : 0;
    const ConnectionNotice notice =
        move_state(failed ? ConnectionEvent::ConnectFailed : ConnectionEvent::ConnectSucceeded, status);
    if (notice == ConnectionNotice::LossEnds) {
        // A connect ended a loss: its end is logged as when the session reconnects by itself.
        loggedFailure_ = OpcUa_Good;
        ZuvoSrv::Log(ZuvoSrv::Severity::Info, "OPCUA_CONNECTION_RESTORED", context).add_parameter(name);
    }
    if (!failed) {
        failedInARow_ = 0;
        return;
    }
    ++failedInARow_;
    // A refusal that only a change of the entries mends (a missing entry, a refused login, a
    // configuration the connect refuses) waits for that change; a stop waits for nothing.
    if (!waitsForChange_.load() && !ownStop_.stop_requested()) {
        arm_retry();
    }
}

void UaHmiNamespaceConnection::release_session()
{
    UaSessionPtr released;
    {
        std::lock_guard lock(recordsMutex_);
        connectedWith_.reset(); // the next connect opens a new session
        released = take_session_locked();
    }
    if (released) {
        released->shutdown();
    }
}

bool UaHmiNamespaceConnection::has_settings(const NamespaceSettings& settings) const
{
    return same_settings(records(), settings);
}

NamespaceSettings UaHmiNamespaceConnection::records() const
{
    std::lock_guard lock(recordsMutex_);
    return records_;
}

bool UaHmiNamespaceConnection::ConnectedWith::matches(const NamespaceSettings& current, const std::string& userName,
                                                      const std::string& userPassword) const
{
    return same_settings(records, current) && user == userName && password == userPassword;
}

bool UaHmiNamespaceConnection::has_pending_connect() const { return slot_.busy(); }

bool UaHmiNamespaceConnection::wait_connects_finished(std::chrono::milliseconds limit) const
{
    return slot_.wait_idle(limit);
}

void UaHmiNamespaceConnection::set_list_symbols_state(ListSymbolsState state)
{
    std::lock_guard lock(stateMutex_);
    listSymbolsState_ = state;
}

} // namespace ZuvoOpcUa
