// UaHmiNamespaceConnection: the client side of one configured namespace: its four
// configuration records, one OPC UA session, the index of the OPC UA standard namespace on the
// server, the status of the last connect attempt and the state of its symbol-list pass.
//
// The session keeps itself alive inside the platform (watchdog, automatic reconnect); this
// class builds the connect settings, runs connects and hears the status callback. Releasing
// the connection releases its session, which closes it on the server.
//
// Shutdown: a stop requested through the connection's stop token (the connection set's, shared by
// all its connections) shuts the session down at once (UaSession::shutdown: a connect or a call
// waiting on the server ends now), ends a discovery under way, and makes every later connect
// do nothing but answer BadShutdown.
//
// The connection's state is one ConnectionState value (ConnectionState.h), moved only by
// ConnectionStateMachine::move() under stateMutex, along these rows (a test checks that the
// code's table has the same rows). Every state takes every event: they come from connects and
// from the session's threads in any order.
//
// | state           | event            | next state   | status() and what the connection does   |
// |-----------------|------------------|--------------|-----------------------------------------|
// | NotConnectedYet | ConnectSucceeded | Up           | Good                                    |
// | NotConnectedYet | ConnectFailed    | Down         | the attempt's status; logged when new   |
// | NotConnectedYet | Lost             | Reconnecting | BadServerNotConnected; loss logged      |
// | NotConnectedYet | Closed           | Down         | BadServerNotConnected (BadShutdown      |
// |                 |                  |              | after a stop)                           |
// | NotConnectedYet | Reconnected      | Up           | Good; namespace index read on a worker  |
// | NotConnectedYet | Stopped          | Down         | BadShutdown                             |
// | NotConnectedYet | Reconfigured     | Down         | the status given                        |
// | Up              | ConnectSucceeded | Up           | Good                                    |
// | Up              | ConnectFailed    | Down         | the attempt's status                    |
// | Up              | Lost             | Reconnecting | BadServerNotConnected; loss logged      |
// | Up              | Closed           | Down         | as from NotConnectedYet                 |
// | Up              | Reconnected      | Up           | Good; namespace index read              |
// | Up              | Stopped          | Down         | BadShutdown                             |
// | Up              | Reconfigured     | Down         | the status given                        |
// | Down            | ConnectSucceeded | Up           | Good; a loss is logged as restored      |
// | Down            | ConnectFailed    | Down         | the attempt's status; a loss stays      |
// | Down            | Lost             | Reconnecting | BadServerNotConnected; loss logged      |
// |                 |                  |              | unless one is still unrestored          |
// | Down            | Closed           | Down         | as from NotConnectedYet; a loss stays   |
// | Down            | Reconnected      | Up           | Good; a loss is logged as restored      |
// | Down            | Stopped          | Down         | BadShutdown; a loss stays               |
// | Down            | Reconfigured     | Down         | the status given; a loss stays          |
// | Reconnecting    | ConnectSucceeded | Up           | Good; the loss is logged as restored    |
// | Reconnecting    | ConnectFailed    | Reconnecting | the attempt's status                    |
// | Reconnecting    | Lost             | Reconnecting | BadServerNotConnected; not logged again |
// | Reconnecting    | Closed           | Down         | as from NotConnectedYet; the loss stays |
// | Reconnecting    | Reconnected      | Up           | Good; the loss is logged as restored    |
// | Reconnecting    | Stopped          | Reconnecting | BadShutdown                             |
// | Reconnecting    | Reconfigured     | Down         | the status given; a loss stays          |
//
// A connect that the session refuses while it reconnects by itself (BadInvalidState) moves
// nothing. Every connect attempt, loss and close counts one session change (session_epoch()).
// Reconfigured: a handler gave the connection records other than those its session was opened
// with, or took one away (withdraw_outdated_session()); no command uses that session any more,
// the next connect closes it on the server before anything else, and until that connect ends
// the namespace answers BadServerNotConnected (BadConfigurationError when an entry is missing).
//
// Threads: connects run on host threads and on tracked workers; the status callback arrives on
// the session's threads and hands the namespace-index read to a worker, so a platform thread
// never drops the last reference to its own session. `connectMutex` is held for a whole
// connect (connects of one connection are serialised; hold_connects() gives it to callers);
// `recordsMutex` guards the record and session pointers for short copies; `stateMutex` guards
// the connection state and is held while listSymbolsState is written, and nothing is taken under
// it; `listSymbolsMutex` is held by a symbol-list pass over the namespace (hold_symbol_pass());
// `pendingMutex` guards the one slot for a connect under way and the request queued behind it.
// The command lock (command_lock()) is taken by the command executor before the connection
// set's map lock and connectMutex; a thread holds that of one connection at a time and asks for
// none while it holds one.
// The setters, withdraw_outdated_session() and connect_async() never wait for connectMutex, so
// a handler never waits for a server. Lock order: listSymbolsMutex, then the connection set's
// map lock (a pass looks connections up); connectMutex is never held with the map lock;
// recordsMutex and stateMutex come last.
#pragma once

#include "connections/config/MultiConnectionConfiguration.h"
#include "connections/connection/CommandLock.h"
#include "connections/connection/ConnectionState.h"
#include "connections/connection/ListSymbolsState.h"
#include "connections/security/ClientCertificateFactory.h"
#include "connections/services/UaServiceHelper.h"
#include "connections/workers/WorkerGroup.h"
#include "host/api/Context.h"
#include "uaclient/client/UaSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace ZuvoSrv {
class IZuvoSrvExtHost;
}

namespace ZuvoOpcUa {

class UaHmiNamespaceConnection : public UaClientSdk::UaSessionCallback,
                                 public std::enable_shared_from_this<UaHmiNamespaceConnection> {
public:
    // The status of a connection that has not finished a connect attempt yet.
    static constexpr std::uint32_t kNotYetConnected = ConnectionStateMachine::kNotConnectedYet;
    static constexpr std::uint32_t kDisconnectTimeoutMs = 10'000;
    static constexpr std::uint32_t kNamespaceArrayTimeoutMs = 10'000;

    // Takes the four records of the namespace from the configuration. Workers (asynchronous
    // connects, namespace-index reads) run in `workers`; without one the connection keeps its own.
    UaHmiNamespaceConnection(ZuvoSrv::IZuvoSrvExtHost* host, const MultiConnectionConfiguration& configuration,
                             std::string name, std::shared_ptr<WorkerGroup> workers = {}, std::stop_token stop = {});
    ~UaHmiNamespaceConnection() override;

    UaHmiNamespaceConnection(const UaHmiNamespaceConnection&) = delete;
    UaHmiNamespaceConnection& operator=(const UaHmiNamespaceConnection&) = delete;

    // Synchronous connect; its outcome lands in last_connect_status(). Without a namespace record
    // nothing is done; after a stop it answers BadShutdown without a server call; a namespace
    // whose security, connection or advanced entry is missing gets BadConfigurationError and one
    // log line naming the entry. A session that is connected, or lost and reconnecting by itself,
    // is left as it is when the records, user and password it was opened with are still the
    // connection's (the connect changes nothing); otherwise it is closed first, also while it
    // reconnects, and opened with the records of now. A failed connect is logged with its status
    // and reason (once while the status stays the same). A time-out of 0 or less means the
    // connection's "connectionTimeout", or 500 ms when it has none. `callback` null: this
    // connection hears the session's status changes.
    void connect(ZuvoSrv::Context context, UaClientSdk::UaSessionCallback* callback, const std::string& user,
                 const std::string& password, std::int32_t timeoutMs, bool allowCertificateCreation);
    // The same on a worker. At most one such connect of the connection is under way: one asked
    // for meanwhile runs once after it, with the arguments of the last request (several requests
    // meanwhile give one connect). Does nothing once the worker group is closed; the thread
    // library's std::system_error propagates when no thread can be started.
    void connect_async(ZuvoSrv::Context context, UaClientSdk::UaSessionCallback* callback, std::string user,
                       std::string password, std::int32_t timeoutMs, bool allowCertificateCreation);
    // A connect that a command or a symbol-list pass needs: a connect under way is waited for
    // (up to waitLimit) and its outcome stands; a session that reconnects by itself is left to it;
    // a connect asked for that still waits for a worker (all busy with other namespaces) runs on
    // this thread instead; otherwise this thread connects, unless the last attempt failed less
    // than kOnDemandSpacing ago (that outcome stands then: a namespace whose server is away is
    // not tried by every command). Never more than one connect of the connection under way.
    void connect_on_demand(const ZuvoSrv::Context& context, std::int32_t timeoutMs, bool allowCertificateCreation,
                           std::chrono::milliseconds waitLimit);
    static constexpr std::chrono::milliseconds kOnDemandSpacing{2'000};
    // The connection's "connectionTimeout", or the default when it has none.
    std::int32_t connect_timeout_ms() const;
    // How long a command or a pass waits for a connect under way: the connect's time-out and the
    // endpoint discovery that a secured one makes first.
    std::chrono::milliseconds connect_wait_limit() const;
    static constexpr std::int64_t kDiscoveryAllowanceMs = 15'000;

    // Called on the connecting thread with the connection's name and status after each connect
    // that connect_async or connect_on_demand ran; set by the owner before it connects.
    using ConnectFinishedHandler = std::function<void(const std::string&, std::uint32_t)>;
    void set_connect_finished_handler(ConnectFinishedHandler handler);

    // Takes the session out of use at once when it was opened with records other than the
    // connection's now, or when an entry is missing: commands no longer find it, the state moves
    // by Reconfigured, and the next connect closes it on the server before anything else. Takes
    // no lock a network call holds. True when it withdrew a session.
    bool withdraw_outdated_session();
    // For a connection removed from the set: on a worker, waits for a connect under way and
    // closes the session on the server.
    void close_async();

    void connectionStatusChanged(std::uint32_t clientConnectionId,
                                 UaClientSdk::UaClient::ServerStatus serverStatus) override;
    // Reads the server's NamespaceArray and keeps the index of the OPC UA standard namespace
    // (the last match); falls back to 4 for the default loopback endpoint and 0 otherwise.
    // Reads the ServerArray with it: when the server's application URI or namespace array
    // differ from those the last read saw (another server took over the endpoint), the session's
    // data-type dictionary is cleared and the server-change handler is called.
    void update_namespace_index();

    // Called with the connection's name on a worker thread when another server took over the
    // endpoint; set by the owner of the connection before it connects.
    using ServerChangeHandler = std::function<void(const std::string&)>;
    void set_server_change_handler(ServerChangeHandler handler);

    // Replaces one record. A connect under way keeps the records it started with.
    void set_security_settings(std::shared_ptr<SecuritySettings> settings);
    void set_advanced_settings(std::shared_ptr<const AdvancedSettings> settings);
    void set_connection_settings(std::shared_ptr<const ConnectionSettings> settings);
    void set_hmi_namespace(std::shared_ptr<const UaHmiNamespace> record);

    std::shared_ptr<const UaHmiNamespace> hmi_namespace() const;
    std::shared_ptr<SecuritySettings> security_settings() const;
    std::shared_ptr<const AdvancedSettings> advanced_settings() const;
    std::shared_ptr<const ConnectionSettings> connection_settings() const;
    // The session, empty before the first connect and after release_session.
    UaSessionPtr session() const;
    bool is_connected() const;
    // True while a session that was connected is lost and reconnects by itself (the platform's
    // automatic reconnect): a connect would only be refused then, so commands leave it be.
    bool is_reconnecting() const;
    // Counts the changes of the connection's session: every connect attempt and every loss. What
    // was browsed while it changed may be incomplete.
    std::uint64_t session_epoch() const { return sessionEpoch_.load(); }

    // Holds connectMutex: waits for a running connect, and keeps the next one waiting while held.
    [[nodiscard]] std::unique_lock<std::mutex> hold_connects() { return std::unique_lock(connectMutex_); }
    // Holds listSymbolsMutex: a symbol-list pass over the namespace, or a wait for one to end.
    [[nodiscard]] std::unique_lock<std::mutex> hold_symbol_pass() { return std::unique_lock(listSymbolsMutex_); }

    // The lock of the symbol commands on this connection, the command executor's: shared while
    // one of their records executes on it, exclusive while a symbol path is resolved by browsing
    // it (a browse may reconnect the session); granted in arrival order (CommandLock.h). One per
    // connection, so that nothing done on one namespace holds up another.
    CommandLock& command_lock() { return commandLock_; }

    // Disconnects a connected session (kDisconnectTimeoutMs, deleting subscriptions) and
    // releases it. The caller holds connectMutex (hold_connects()).
    void release_session();

    // True when every record equals, by value, the records given.
    bool has_settings(const NamespaceSettings& settings) const;
    // A connect has been asked for (connect_async) or runs, and has not finished.
    bool has_pending_connect() const;
    // Waits until no connect is pending; true when none is.
    bool wait_connects_finished(std::chrono::milliseconds limit) const;

    // A connection that replaces `previous` for the same namespace: a failure already logged
    // there is not logged again.
    void carry_logged_failure(const UaHmiNamespaceConnection& previous)
    {
        loggedFailure_ = previous.loggedFailure_.load();
    }

    void set_list_symbols_state(ListSymbolsState state);
    ListSymbolsState list_symbols_state() const { return listSymbolsState_.load(); }
    std::int32_t list_symbols_state_value() const { return static_cast<std::int32_t>(listSymbolsState_.load()); }
    std::uint32_t last_connect_status() const { return status(); }
    // The connection's status as it stands: the outcome of the last connect, BadServerNotConnected
    // once the session is lost, Good again when it has reconnected (the table above).
    std::uint32_t status() const;
    ConnectionPhase connection_phase() const;
    // True, once, when `path` and `text` are those of a configuration write of this connection's
    // certificate write-back whose notice has not come yet.
    bool take_own_write_back_notice(const std::string& path, const std::string& text);
    std::uint32_t namespace_index() const { return namespaceIndex_.load(); }

    // Prepares the security record of a connect from the security entry: for the modes Sign and
    // SignAndEncrypt the entry's PKI store, the client certificate and key (created, or copied
    // into the configuration, only when allowCertificateCreation), the server endpoint and the
    // server-certificate rules. Bad, logged, on every failure; never falls back to mode None.
    UaStatus setup_security(ZuvoSrv::Context context, UaClientSdk::SessionSecurityInfo& securityInfo,
                            bool allowCertificateCreation);
    // Asks the server for its endpoints (10,000 ms) and copies the last one that matches the
    // entry's mode and policy into the record. With `check` the endpoint's certificate must be
    // trusted (judge_server_certificate). Without a match BadSecurityPolicyRejected; a failed
    // discovery answers its status. The record is touched only on Good. `reason`, when given,
    // receives a text for the log on failure ("GetEndpoints at <url> failed with status <name>";
    // a refused server certificate with its SHA-1 thumbprint).
    UaStatus select_endpoint(UaClientSdk::SessionSecurityInfo& securityInfo, bool check, std::string* reason = nullptr);
    // Write a base64 text into "securitySettings::<entry>::clientPrivatekey" (respectively
    // "clientCertificate") through the host; true when the host took it.
    bool store_client_private_key(ZuvoSrv::Context context, const std::string& entryName, const std::string& text);
    bool store_client_certificate(ZuvoSrv::Context context, const std::string& entryName, const std::string& text);
    // The key length of client keys that this connection generates (kDefaultClientKeyBits
    // unless set; tests use shorter keys).
    void set_generated_key_bits(int bits) { generatedKeyBits_ = bits; }

    const std::string name;

private:
    class PendingConnect;
    // The configuration values a setup asks to write. They are written after connectMutex is
    // released: a host may deliver the notice of the write on the writing thread, and the
    // security handler that it runs waits for connectMutex.
    struct CertificateWriteBack {
        std::string entry;
        std::string privateKey;  // base64 of the key file
        std::string certificate; // base64 of the certificate file
        bool pending = false;
    };

    // What the session was opened with: the records (the security record as a copy, as the
    // setup left it), user and password of the connect that opened it.
    struct ConnectedWith {
        NamespaceSettings records;
        std::string user;
        std::string password;

        bool matches(const NamespaceSettings& current, const std::string& userName,
                     const std::string& userPassword) const;
    };

    NamespaceSettings current_records() const;
    void connect_locked(const ZuvoSrv::Context& context, UaClientSdk::UaSessionCallback* callback,
                        const std::string& user, const std::string& password, std::int32_t timeoutMs,
                        bool allowCertificateCreation, CertificateWriteBack& writeBack);
    UaStatus setup_security(const ZuvoSrv::Context& context, UaClientSdk::SessionSecurityInfo& securityInfo,
                            bool allowCertificateCreation, CertificateWriteBack& writeBack);
    UaStatus setup_client_certificate(const ZuvoSrv::Context& context, SecuritySettings& security,
                                      UaClientSdk::SessionSecurityInfo& securityInfo, bool allowCertificateCreation,
                                      CertificateWriteBack& writeBack);
    // The server's application URI and namespace array as one text; empty when neither is an
    // array of strings.
    static std::string server_identity(const UaVariant& serverArray, const UaVariant& namespaceArray);
    void note_server_identity(const std::string& identity);
    // Whether a failure of this status is to be logged: not when it is the failure logged last
    // (a connect that fails again the same way is logged once).
    bool is_new_failure(UaStatusCode status) const;
    // Logs a failure of the security setup (namespace, entry, status, reason) when it is new.
    void log_new_failure(const ZuvoSrv::Context& context, const char* message, const std::string& entry,
                         UaStatusCode status, const std::string& reason) const;
    // The log line of a finished connect attempt; `reason` explains a failure.
    void log_connect_outcome(const ZuvoSrv::Context& context, std::uint32_t status, const std::string& reason);
    // The namespace's missing entry, as "<member> entry \"<name>\" in \"<section>\"", or empty.
    std::string missing_entry() const;
    std::string log_domain() const;

    // Private key first, then certificate; a refused write is logged.
    void write_back_certificate(const ZuvoSrv::Context& context, const CertificateWriteBack& writeBack);

    // Moves the connection state under stateMutex; returns what the move asks to log.
    ConnectionNotice move_state(ConnectionEvent event, std::uint32_t status = 0);
    // ConnectSucceeded for a Good status, ConnectFailed otherwise; logs the end of a loss.
    void note_connect_outcome(const ZuvoSrv::Context& context, std::uint32_t status);

    ZuvoSrv::IZuvoSrvExtHost* const host_; // not owned
    std::mutex connectMutex_;
    std::mutex listSymbolsMutex_;
    CommandLock commandLock_;
    mutable std::mutex stateMutex_;
    ConnectionStateMachine connectionState_; // stateMutex
    // Declared before `session`, so it outlives the session, whose destructor stops callbacks.
    std::shared_ptr<WorkerGroup> workers_;

    mutable std::mutex recordsMutex_;
    std::shared_ptr<const UaHmiNamespace> hmiNamespace_;
    std::shared_ptr<SecuritySettings> securitySettings_;
    std::shared_ptr<const AdvancedSettings> advancedSettings_;
    std::shared_ptr<const ConnectionSettings> connectionSettings_;
    UaSessionPtr sessionPtr_;

    mutable std::mutex pendingMutex_;
    mutable std::condition_variable pendingDone_;
    int pendingConnects_ = 0;

    std::mutex identityMutex_; // guards serverIdentity, the two handlers and ownWriteBacks; nothing is taken under it
    std::string serverIdentity_;
    ServerChangeHandler serverChangeHandler_;
    ConnectFinishedHandler connectFinishedHandler_;

    // A connect asked for through connect_async, kept until a worker runs it.
    struct ConnectRequest {
        ZuvoSrv::Context context;
        UaClientSdk::UaSessionCallback* callback = nullptr;
        std::string user;
        std::string password;
        std::int32_t timeoutMs = 0;
        bool allowCertificateCreation = true;
    };
    // The request a worker is to run, until the worker or a command takes it (pendingMutex).
    struct ConnectTicket {
        ConnectRequest request;
        bool taken = false;
    };
    // Runs the request and every one queued behind it, then clears connectInFlight.
    void run_connects(ConnectRequest request);
    void report_connect_finished();
    bool connectInFlight_ = false;                     // pendingMutex: one connect claimed the slot
    std::optional<ConnectRequest> queuedConnect_;      // pendingMutex
    std::shared_ptr<ConnectTicket> waitingTicket_;     // pendingMutex: the claimed request no worker took yet
    std::atomic<std::int64_t> lastFailedAttemptNs_{0}; // steady clock; 0: the last attempt did not fail
    std::vector<UaSessionPtr> withdrawnSessions_;      // recordsMutex; closed by the next connect
    std::vector<std::uint32_t> withdrawnIds_;          // recordsMutex; their status callbacks are ignored
    // Frees the slot that connect_async claimed and drops a queued request.
    void release_connect_slot();
    // Disconnects (kDisconnectTimeoutMs, deleting subscriptions) a session that is connected, or
    // with alsoWhenNotConnected any session (one that reconnects by itself stops).
    static void close_session(const UaSessionPtr& session, bool alsoWhenNotConnected = false);
    void close_withdrawn_sessions();

    std::atomic<std::uint32_t> namespaceIndex_{0};
    std::atomic<std::uint32_t> loggedFailure_{OpcUa_Good}; // the failure logged last; Good: none
    std::atomic<std::uint64_t> sessionEpoch_{0};           // see session_epoch()
    std::string domain_;                                   // of the last connect's context; recordsMutex
    std::string setupFailureReason_;                       // of the last security setup; connectMutex
    std::optional<ConnectedWith> connectedWith_;           // of the session, when a connect opened it; recordsMutex
    std::vector<std::pair<std::string, std::string>>
        ownWriteBacks_; // path and text of writes whose notice is to come; identityMutex
    std::atomic<ListSymbolsState> listSymbolsState_{ListSymbolsState::NotInit}; // written under stateMutex
    std::atomic<int> generatedKeyBits_{kDefaultClientKeyBits};
    std::stop_token stopToken_;
    // Last: goes first, waiting for a stop that runs on another thread, while the rest is whole.
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop_;
};

// The application and product URIs that a session announces.
std::string local_host_name();
std::string client_application_uri();
std::string client_product_uri();
// The connect settings of a session: names and URIs, time-outs, watchdog and reconnect rules.
UaClientSdk::SessionConnectInfo make_connect_info(const SecuritySettings& security, std::int32_t timeoutMs);

} // namespace ZuvoOpcUa
