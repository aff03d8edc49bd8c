#include "connections/connection/UaHmiNamespaceConnection.h"

#include "support/log/Log.h"
#include "uaclient/codec/EncodingIds.h"
#include "uaclient/dictionary/UaDataTypeDictionary.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <initializer_list>

namespace ZuvoOpcUa {

namespace {

constexpr const char* kStandardNamespaceUri = "http://opcfoundation.org/UA/";
constexpr const char* kDefaultLoopbackEndpoint = "opc.tcp://127.0.0.1:4840";
constexpr std::uint32_t kDefaultLoopbackNamespaceIndex = 4;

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

// Why a connect failed, in words an operator can act on; `userName` tells which identity was
// offered (a user name and password, or none: an anonymous login). Never holds the user name,
// the password or a key.
std::string connect_failure_reason(UaStatusCode status, const std::string& endpoint, bool userName)
{
    if (is_one_of(status, {OpcUa_BadUserAccessDenied, OpcUa_BadIdentityTokenInvalid, OpcUa_BadIdentityTokenRejected})) {
        return userName ? "the server refused the user name or password" : "the server refused the anonymous login";
    }
    if (is_one_of(status, {OpcUa_BadTimeout, OpcUa_BadCommunicationError, OpcUa_BadConnectionRejected,
                           OpcUa_BadConnectionClosed, OpcUa_BadNotConnected, OpcUa_BadServerNotConnected,
                           OpcUa_BadTcpEndpointUrlInvalid, OpcUa_BadSecureChannelClosed, OpcUa_BadDisconnect,
                           OpcUa_BadServerHalted, OpcUa_BadRequestTimeout, OpcUa_BadTcpServerTooBusy,
                           OpcUa_BadMaxConnectionsReached, 0xA0060000u /* BadHostUnknown */})) {
        return "the server at " + endpoint + " cannot be reached";
    }
    return "the server at " + endpoint + " refused the connection";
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
    info.bAutomaticReconnect = true;
    info.bRetryInitialConnect = false;
    info.nMaxOperationsPerServiceCall = 0;
    info.sLocaleId = UaString("en");
    return info;
}

// Counts a connect as pending from the moment it is asked for until it has finished.
class UaHmiNamespaceConnection::PendingConnect {
public:
    explicit PendingConnect(UaHmiNamespaceConnection& connection) : owner_(&connection)
    {
        std::lock_guard lock(owner_->pendingMutex_);
        ++owner_->pendingConnects_;
    }
    ~PendingConnect()
    {
        std::lock_guard lock(owner_->pendingMutex_);
        if (--owner_->pendingConnects_ == 0) {
            owner_->pendingDone_.notify_all();
        }
    }
    PendingConnect(const PendingConnect&) = delete;
    PendingConnect& operator=(const PendingConnect&) = delete;

private:
    UaHmiNamespaceConnection* owner_;
};

UaHmiNamespaceConnection::UaHmiNamespaceConnection(ZuvoSrv::IZuvoSrvExtHost* hostObject,
                                                   const MultiConnectionConfiguration& configuration,
                                                   std::string namespaceName, std::shared_ptr<WorkerGroup> workerGroup,
                                                   std::stop_token stop)
    : name(std::move(namespaceName)), host_(hostObject),
      workers_(workerGroup ? std::move(workerGroup) : std::make_shared<WorkerGroup>()), stopToken_(std::move(stop))
{
    NamespaceSettings settings = configuration.get_settings(name);
    hmiNamespace_ = std::move(settings.hmiNamespace);
    securitySettings_ = std::move(settings.securitySettings);
    advancedSettings_ = std::move(settings.advancedSettings);
    connectionSettings_ = std::move(settings.connectionSettings);
    // The session of the moment; a connect that makes the session looks at the stop afterwards.
    // The status first: a command whose call the shutdown cuts off answers with it.
    onStop_ = std::make_unique<std::stop_callback<std::function<void()>>>(stopToken_, [this] {
        (void)move_state(ConnectionEvent::Stopped);
        if (const UaSessionPtr current = session()) {
            current->shutdown();
        }
    });
}

UaHmiNamespaceConnection::~UaHmiNamespaceConnection()
{
    onStop_.reset(); // a stop running on another thread is waited for here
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
    PendingConnect pending(*this);
    CertificateWriteBack writeBack;
    {
        std::lock_guard connectLock(connectMutex_);
        connect_locked(context, callback, user, password, timeoutMs, allowCertificateCreation, writeBack);
    }
    write_back_certificate(context, writeBack);
}

void UaHmiNamespaceConnection::connect_locked(const ZuvoSrv::Context& context, UaClientSdk::UaSessionCallback* callback,
                                              const std::string& user, const std::string& password,
                                              std::int32_t timeoutMs, bool allowCertificateCreation,
                                              CertificateWriteBack& writeBack)
{
    // A session that a configuration change withdrew is closed before anything else happens.
    close_withdrawn_sessions();

    UaSessionPtr session;
    std::shared_ptr<const UaHmiNamespace> ns;
    std::shared_ptr<SecuritySettings> security;
    std::shared_ptr<const ConnectionSettings> connection;
    {
        std::lock_guard lock(recordsMutex_);
        if (!sessionPtr_) {
            sessionPtr_ = std::make_shared<UaClientSdk::UaSession>();
        }
        session = sessionPtr_;
        ns = hmiNamespace_;
        security = securitySettings_;
        connection = connectionSettings_;
        domain_ = context.domain();
    }
    if (!ns) {
        return;
    }
    // Checked after the session exists: a stop before that found no session to shut down.
    if (stopToken_.stop_requested()) {
        note_connect_outcome(context, OpcUa_BadShutdown);
        return;
    }
    if (const std::string missing = missing_entry(); !missing.empty() || !security) {
        // An incomplete configuration holds no session.
        release_session();
        note_connect_outcome(context, OpcUa_BadConfigurationError);
        if (loggedFailure_.exchange(OpcUa_BadConfigurationError) != OpcUa_BadConfigurationError) {
            ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_NAMESPACE_ENTRY_MISSING", context)
                .add_parameter(name)
                .add_parameter(missing);
        }
        return;
    }
    // A session that is up, or lost and reconnecting by itself, is left as it is when nothing it
    // was opened with has changed: a second connect that queued behind the first must not close
    // the session the first has just opened. Changed records close it first, before the security
    // setup (which may fail, and must not leave the old session serving), also while it
    // reconnects (to a server that may never come back at the old endpoint).
    const bool sessionInUse = session->isConnected() || connection_phase() == ConnectionPhase::Reconnecting;
    {
        std::lock_guard lock(recordsMutex_);
        if (sessionInUse && connectedWith_ &&
            connectedWith_->matches(
                NamespaceSettings{hmiNamespace_, securitySettings_, advancedSettings_, connectionSettings_}, user,
                password)) {
            return;
        }
        connectedWith_.reset();
    }
    if (sessionInUse) {
        close_session(session, true);
    }
    if (timeoutMs <= 0) {
        timeoutMs = connection ? connection->connectionTimeout : MultiConnectionConfiguration::kDefaultConnectTimeoutMs;
    }

    const UaClientSdk::SessionConnectInfo info = make_connect_info(*security, timeoutMs);
    UaClientSdk::SessionSecurityInfo securityInfo;
    setupFailureReason_.clear();
    const UaStatus setup = setup_security(context, securityInfo, allowCertificateCreation, writeBack);
    if (stopToken_.stop_requested()) {
        note_connect_outcome(context, OpcUa_BadShutdown); // not the server's failure: not logged
        return;
    }
    if (setup.isBad()) {
        note_connect_outcome(context, setup.statusCode());
        log_connect_outcome(context, setup.statusCode(),
                            setupFailureReason_.empty()
                                ? connect_failure_reason(setup.statusCode(), ns->endpoint, security->authEnabled)
                                : setupFailureReason_);
        return;
    }
    if (security->authEnabled) {
        if (security->useGlobalUaUser) {
            securityInfo.setUserPasswordUserIdentity(UaString(security->globalUser),
                                                     UaString(security->globalPassword));
        } else {
            securityInfo.setUserPasswordUserIdentity(UaString(user), UaString(password));
        }
    }
    ++sessionEpoch_;
    // The records as this connect uses them (the setup may have completed the security record).
    ConnectedWith attempt{current_records(), user, password};
    if (attempt.records.securitySettings) {
        attempt.records.securitySettings = std::make_shared<SecuritySettings>(*attempt.records.securitySettings);
    }
    const UaStatus status =
        session->connect(UaString(ns->endpoint), info, securityInfo, callback != nullptr ? callback : this);
    bool withdrawnMeanwhile = false;
    {
        std::lock_guard lock(recordsMutex_);
        withdrawnMeanwhile = sessionPtr_ != session;
        if (status.isGood() && !withdrawnMeanwhile) {
            connectedWith_ = std::move(attempt);
        }
    }
    if (stopToken_.stop_requested() && status.isBad()) {
        note_connect_outcome(context, OpcUa_BadShutdown);
        return;
    }
    if (withdrawnMeanwhile || status.statusCode() == OpcUa_BadInvalidState) {
        // Withdrawn by a configuration change while it connected: the connect queued behind
        // this one closes it and decides. A session busy with a reconnect of its own (a lost
        // session) refuses a connect: that one's outcome comes through the status callback.
        return;
    }
    note_connect_outcome(context, status.statusCode());
    log_connect_outcome(context, status.statusCode(),
                        connect_failure_reason(status.statusCode(), ns->endpoint, security->authEnabled));
}

void UaHmiNamespaceConnection::log_connect_outcome(const ZuvoSrv::Context& context, std::uint32_t status,
                                                   const std::string& reason)
{
    if (!ua_is_bad(status)) {
        if (ua_is_bad(loggedFailure_.exchange(OpcUa_Good))) {
            ZuvoSrv::Log(ZuvoSrv::Severity::Info, "OPCUA_CONNECTION_RESTORED", context).add_parameter(name);
        }
        return;
    }
    if (loggedFailure_.exchange(status) != status) {
        ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OPCUA_CONNECT_FAILED", context)
            .add_parameter(name)
            .add_parameter(UaStack::status_code_name(status))
            .add_parameter(reason);
    }
}

std::string UaHmiNamespaceConnection::missing_entry() const
{
    std::lock_guard lock(recordsMutex_);
    if (!hmiNamespace_) {
        return {};
    }
    const auto describe = [](const char* member, const std::string& entry, const char* section) {
        if (entry.empty()) {
            return std::string("the namespace names no \"") + member + "\" entry";
        }
        return std::string("the \"") + member + "\" entry \"" + entry + "\" is not an object in \"" + section + "\"";
    };
    if (!securitySettings_) {
        return describe("security", hmiNamespace_->security, "securitySettings");
    }
    if (!connectionSettings_) {
        return describe("connection", hmiNamespace_->connection, "connectionSettings");
    }
    if (!advancedSettings_) {
        return describe("advanced", hmiNamespace_->advanced, "advancedSettings");
    }
    return {};
}

std::string UaHmiNamespaceConnection::log_domain() const
{
    std::lock_guard lock(recordsMutex_);
    return domain_;
}

void UaHmiNamespaceConnection::connect_async(ZuvoSrv::Context context, UaClientSdk::UaSessionCallback* callback,
                                             std::string user, std::string password, std::int32_t timeoutMs,
                                             bool allowCertificateCreation)
{
    ConnectRequest request{std::move(context),  callback,  std::move(user),
                           std::move(password), timeoutMs, allowCertificateCreation};
    auto ticket = std::make_shared<ConnectTicket>();
    {
        std::lock_guard lock(pendingMutex_);
        if (connectInFlight_) {
            queuedConnect_ = std::move(request); // runs once the one under way has ended
            return;
        }
        connectInFlight_ = true;
        ++pendingConnects_;
        ticket->request = std::move(request);
        waitingTicket_ = ticket;
    }
    // A request no worker will run frees the slot, unless a command has taken it over meanwhile.
    const auto drop = [&] {
        bool taken = false;
        {
            std::lock_guard lock(pendingMutex_);
            taken = ticket->taken;
            ticket->taken = true;
        }
        if (!taken) {
            release_connect_slot();
        }
    };
    bool started = false;
    try {
        started = workers_->start([self = shared_from_this(), ticket] {
            std::optional<ConnectRequest> mine;
            {
                std::lock_guard lock(self->pendingMutex_);
                if (ticket->taken) {
                    return; // a command took the request over while it waited for a worker
                }
                ticket->taken = true;
                self->waitingTicket_.reset();
                mine = std::move(ticket->request);
            }
            self->run_connects(std::move(*mine));
        });
    } catch (...) {
        drop();
        throw;
    }
    if (!started) {
        drop();
    }
}

void UaHmiNamespaceConnection::release_connect_slot()
{
    std::lock_guard lock(pendingMutex_);
    connectInFlight_ = false;
    queuedConnect_.reset();
    waitingTicket_.reset();
    if (--pendingConnects_ == 0) {
        pendingDone_.notify_all();
    }
}

void UaHmiNamespaceConnection::run_connects(ConnectRequest request)
{
    for (;;) {
        try {
            connect(request.context, request.callback, request.user, request.password, request.timeoutMs,
                    request.allowCertificateCreation);
        } catch (...) {
            release_connect_slot();
            throw;
        }
        report_connect_finished();
        std::lock_guard lock(pendingMutex_);
        if (!queuedConnect_ || stopToken_.stop_requested()) {
            connectInFlight_ = false;
            queuedConnect_.reset();
            if (--pendingConnects_ == 0) {
                pendingDone_.notify_all();
            }
            return;
        }
        request = std::move(*queuedConnect_);
        queuedConnect_.reset();
    }
}

std::int32_t UaHmiNamespaceConnection::connect_timeout_ms() const
{
    const auto settings = connection_settings();
    return settings ? settings->connectionTimeout : MultiConnectionConfiguration::kDefaultConnectTimeoutMs;
}

std::chrono::milliseconds UaHmiNamespaceConnection::connect_wait_limit() const
{
    return std::chrono::milliseconds(std::int64_t{connect_timeout_ms()} + kDiscoveryAllowanceMs);
}

void UaHmiNamespaceConnection::connect_on_demand(const ZuvoSrv::Context& context, std::int32_t timeoutMs,
                                                 bool allowCertificateCreation, std::chrono::milliseconds waitLimit)
{
    if (is_reconnecting()) {
        return;
    }
    std::optional<ConnectRequest> request;
    {
        std::lock_guard lock(pendingMutex_);
        if (connectInFlight_ && waitingTicket_ && !waitingTicket_->taken) {
            // Asked for, but still waiting for a worker (all busy with other namespaces): this
            // thread runs it now instead.
            waitingTicket_->taken = true;
            request = std::move(waitingTicket_->request);
            waitingTicket_.reset();
        } else if (!connectInFlight_) {
            const std::int64_t failedAt = lastFailedAttemptNs_.load();
            const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
            if (failedAt != 0 && now - failedAt < std::chrono::nanoseconds(kOnDemandSpacing).count()) {
                return; // the last attempt's outcome stands
            }
            connectInFlight_ = true;
            ++pendingConnects_;
            request =
                ConnectRequest{context, nullptr, std::string(), std::string(), timeoutMs, allowCertificateCreation};
        }
    }
    if (!request) {
        (void)wait_connects_finished(waitLimit); // a connect runs: its outcome stands
        return;
    }
    // This thread holds the slot: the connect runs here, and a request queued meanwhile goes on
    // on a worker.
    try {
        connect(request->context, request->callback, request->user, request->password, request->timeoutMs,
                request->allowCertificateCreation);
    } catch (...) {
        release_connect_slot();
        throw;
    }
    report_connect_finished();
    std::optional<ConnectRequest> queued;
    {
        std::lock_guard lock(pendingMutex_);
        queued.swap(queuedConnect_);
        connectInFlight_ = false;
        if (--pendingConnects_ == 0) {
            pendingDone_.notify_all();
        }
    }
    if (queued && !stopToken_.stop_requested()) {
        connect_async(std::move(queued->context), queued->callback, std::move(queued->user),
                      std::move(queued->password), queued->timeoutMs, queued->allowCertificateCreation);
    }
}

void UaHmiNamespaceConnection::report_connect_finished()
{
    ConnectFinishedHandler handler;
    {
        std::lock_guard lock(identityMutex_);
        handler = connectFinishedHandler_;
    }
    if (handler) {
        handler(name, status());
    }
}

void UaHmiNamespaceConnection::set_connect_finished_handler(ConnectFinishedHandler handler)
{
    std::lock_guard lock(identityMutex_);
    connectFinishedHandler_ = std::move(handler);
}

bool UaHmiNamespaceConnection::withdraw_outdated_session()
{
    const bool incomplete = !missing_entry().empty();
    {
        std::lock_guard lock(recordsMutex_);
        if (!sessionPtr_ || !hmiNamespace_) {
            return false;
        }
        const NamespaceSettings now{hmiNamespace_, securitySettings_, advancedSettings_, connectionSettings_};
        // A session no connect has opened (a failed one) serves nothing: it stays for the next
        // connect, unless an entry is missing (an incomplete configuration holds no session).
        if (!incomplete && (!connectedWith_ || same_settings(connectedWith_->records, now))) {
            return false;
        }
        connectedWith_.reset();
        withdrawnIds_.push_back(sessionPtr_->clientConnectionId());
        withdrawnSessions_.push_back(std::move(sessionPtr_));
    }
    ++sessionEpoch_;
    (void)move_state(ConnectionEvent::Reconfigured,
                     incomplete ? OpcUa_BadConfigurationError : OpcUa_BadServerNotConnected);
    return true;
}

void UaHmiNamespaceConnection::close_async()
{
    (void)workers_->start([self = shared_from_this()] {
        const auto connectLock = self->hold_connects();
        self->close_withdrawn_sessions();
        self->release_session();
    });
}

void UaHmiNamespaceConnection::connectionStatusChanged(std::uint32_t clientConnectionId,
                                                       UaClientSdk::UaClient::ServerStatus serverStatus)
{
    using UaClientSdk::UaClient::ServerStatus;
    {
        // A session that a configuration change withdrew speaks no more for the namespace (it may
        // still reconnect by itself until the next connect closes it).
        std::lock_guard lock(recordsMutex_);
        if (std::find(withdrawnIds_.begin(), withdrawnIds_.end(), clientConnectionId) != withdrawnIds_.end()) {
            return;
        }
    }
    if (serverStatus == ServerStatus::ConnectionErrorApiReconnect || serverStatus == ServerStatus::ServerShutdown) {
        // The session reconnects by itself; until then the namespace is not connected.
        const ConnectionNotice notice = move_state(ConnectionEvent::Lost);
        ++sessionEpoch_;
        if (notice == ConnectionNotice::LossBegins) {
            const std::shared_ptr<const UaHmiNamespace> ns = hmi_namespace();
            ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OPCUA_CONNECTION_LOST", log_domain().c_str())
                .add_parameter(name)
                .add_parameter(ns ? ns->endpoint : std::string());
        }
        return;
    }
    if (serverStatus == ServerStatus::Disconnected) {
        // Closed by the shutdown: the commands that still look at the connection say so.
        (void)move_state(ConnectionEvent::Closed,
                         stopToken_.stop_requested() ? OpcUa_BadShutdown : OpcUa_BadServerNotConnected);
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
                self->update_namespace_index();
            }
        });
    } catch (const std::exception&) {
        // No thread: the index keeps its value until the next status change.
    }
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

void UaHmiNamespaceConnection::set_security_settings(std::shared_ptr<SecuritySettings> settings)
{
    std::lock_guard lock(recordsMutex_);
    securitySettings_ = std::move(settings);
}

void UaHmiNamespaceConnection::set_advanced_settings(std::shared_ptr<const AdvancedSettings> settings)
{
    std::lock_guard lock(recordsMutex_);
    advancedSettings_ = std::move(settings);
}

void UaHmiNamespaceConnection::set_connection_settings(std::shared_ptr<const ConnectionSettings> settings)
{
    std::lock_guard lock(recordsMutex_);
    connectionSettings_ = std::move(settings);
}

void UaHmiNamespaceConnection::set_hmi_namespace(std::shared_ptr<const UaHmiNamespace> record)
{
    std::lock_guard lock(recordsMutex_);
    hmiNamespace_ = std::move(record);
}

std::shared_ptr<const UaHmiNamespace> UaHmiNamespaceConnection::hmi_namespace() const
{
    std::lock_guard lock(recordsMutex_);
    return hmiNamespace_;
}

std::shared_ptr<SecuritySettings> UaHmiNamespaceConnection::security_settings() const
{
    std::lock_guard lock(recordsMutex_);
    return securitySettings_;
}

std::shared_ptr<const AdvancedSettings> UaHmiNamespaceConnection::advanced_settings() const
{
    std::lock_guard lock(recordsMutex_);
    return advancedSettings_;
}

std::shared_ptr<const ConnectionSettings> UaHmiNamespaceConnection::connection_settings() const
{
    std::lock_guard lock(recordsMutex_);
    return connectionSettings_;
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

void UaHmiNamespaceConnection::note_connect_outcome(const ZuvoSrv::Context& context, std::uint32_t status)
{
    lastFailedAttemptNs_ =
        ua_is_bad(status) ? std::max<std::int64_t>(1, std::chrono::steady_clock::now().time_since_epoch().count()) : 0;
    const ConnectionNotice notice =
        move_state(ua_is_bad(status) ? ConnectionEvent::ConnectFailed : ConnectionEvent::ConnectSucceeded, status);
    if (notice == ConnectionNotice::LossEnds) {
        // A connect ended a loss: its end is logged as when the session reconnects by itself.
        loggedFailure_ = OpcUa_Good;
        ZuvoSrv::Log(ZuvoSrv::Severity::Info, "OPCUA_CONNECTION_RESTORED", context).add_parameter(name);
    }
}

void UaHmiNamespaceConnection::release_session()
{
    UaSessionPtr released;
    {
        std::lock_guard lock(recordsMutex_);
        connectedWith_.reset(); // the next connect opens a new session
        released.swap(sessionPtr_);
    }
    close_session(released);
}

void UaHmiNamespaceConnection::close_session(const UaSessionPtr& session, bool alsoWhenNotConnected)
{
    if (session && (alsoWhenNotConnected || session->isConnected())) {
        UaClientSdk::ServiceSettings settings;
        settings.callTimeout = kDisconnectTimeoutMs;
        (void)session->disconnect(settings, true);
    }
}

void UaHmiNamespaceConnection::close_withdrawn_sessions()
{
    std::vector<UaSessionPtr> withdrawn;
    {
        std::lock_guard lock(recordsMutex_);
        withdrawn.swap(withdrawnSessions_);
    }
    for (const UaSessionPtr& session : withdrawn) {
        close_session(session, true); // also one that reconnects by itself: that ends here
    }
}

bool UaHmiNamespaceConnection::has_settings(const NamespaceSettings& settings) const
{
    return same_settings(current_records(), settings);
}

NamespaceSettings UaHmiNamespaceConnection::current_records() const
{
    std::lock_guard lock(recordsMutex_);
    return NamespaceSettings{hmiNamespace_, securitySettings_, advancedSettings_, connectionSettings_};
}

bool UaHmiNamespaceConnection::ConnectedWith::matches(const NamespaceSettings& current, const std::string& userName,
                                                      const std::string& userPassword) const
{
    return same_settings(records, current) && user == userName && password == userPassword;
}

bool UaHmiNamespaceConnection::has_pending_connect() const
{
    std::lock_guard lock(pendingMutex_);
    return pendingConnects_ > 0;
}

bool UaHmiNamespaceConnection::wait_connects_finished(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(pendingMutex_);
    return pendingDone_.wait_for(lock, limit, [this] { return pendingConnects_ == 0; });
}

void UaHmiNamespaceConnection::set_list_symbols_state(ListSymbolsState state)
{
    std::lock_guard lock(stateMutex_);
    listSymbolsState_ = state;
}

} // namespace ZuvoOpcUa
