// UaHmiNamespaceConnection: the client side of one configured namespace: its four
// configuration records, one OPC UA session, the index of the OPC UA standard namespace on the
// server, the status of the last connect attempt and the state of its symbol-list pass.
//
// The session keeps itself alive inside the platform (watchdog) and, when it is lost, only says
// so (ConnectionErrorApiReconnect or ServerShutdown, then Disconnected): this class builds the
// connect settings, runs connects and hears the status callback, and its connect is the one way
// a namespace connects and reconnects. A lost session stays the connection's: the reconnect is a
// connect as every other (one slot, one snapshot, discovery and endpoint selection for a secured
// entry, the trust check), on which the session re-activates itself on its new channel, or makes
// a new session there when the server no longer takes it; its failures are retried on the one
// retry spacing (kRetrySpacing). Releasing the connection releases its session, which closes it
// on the server.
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
// | Reconnecting    | ConnectFailed    | Reconnecting | the attempt's status (BadServerNotCon-  |
// |                 |                  |              | nected for a server away or silent)     |
// | Reconnecting    | Lost             | Reconnecting | BadServerNotConnected; not logged again |
// | Reconnecting    | Closed           | Down         | as from NotConnectedYet; the loss stays |
// | Reconnecting    | Reconnected      | Up           | Good; the loss is logged as restored    |
// | Reconnecting    | Stopped          | Reconnecting | BadShutdown                             |
// | Reconnecting    | Reconfigured     | Down         | the status given; a loss stays          |
//
// Every connect attempt, loss and close counts one session change (session_epoch()).
// Reconfigured: the connection was given records other than those its session was opened with
// (or than those the connect under way started with), or lost an entry (apply_settings(),
// withdraw_outdated_session()): the session is taken out of use and shut down at once (no
// command finds it again, a connect on it ends now), and until the next connect ends the
// namespace answers BadServerNotConnected (BadConfigurationError when an entry is missing).
//
// The life of a connect (connections/THREADS.md has the table of every thread):
// - One snapshot: a connect copies the four records once, at its start, and uses only that copy
//   (the endpoint it discovers and connects to, the security setup, the endpoint selection, what
//   the session is recorded as opened with).
// - One at a time: the ConnectSlot (ConnectSlot.h) holds the connect under way and the one request
//   queued behind it; asks meanwhile become that one queued request.
// - Stoppable: each attempt has a stop of its own, asked for when the records change under it
//   (the queued connect then runs with the newest records), when the connection is retired
//   (removed from the set) and when the set stops; the attempt's discovery and session connect end
//   at once.
// - Retried: a connection of the set (set_automatic_retry) whose connect failed is tried again on
//   its own after 1, 2, 4, 8, then every 10 seconds (kRetrySpacing), the wait held by no thread;
//   not a failure that only a change of the entries mends (a refused login, a configuration the
//   connect refuses, a missing entry).
// - Whole: a connect is one object holding the slot's claim (Connect, NamespaceConnect.h), made
//   before it claims the slot with everything its end needs, with one idempotent finish that
//   cannot throw; its end, run once, is the only thing that frees the slot. A connect that cannot
//   get a thread, memory or a descriptor is a failed connect (BadResourceUnavailable), logged
//   with the namespace and retried; one whose step throws anything else, or that is let go
//   unfinished (it fails in its destructor), fails so as BadInternalError: nothing it throws
//   leaves the slot claimed.
//
// Locks: `recordsMutex` (the records, the session, the attempt), `stateMutex` (the state), the
// slot's, `identityMutex` (identity, handlers, write-backs), `retryMutex` (the next retry's work),
// `connectMutex` (one connect) and `listSymbolsMutex` (a pass); the command lock (command_lock())
// is the command executor's. What each guards, how long it is held and in which order:
// connections/THREADS.md.
#pragma once

#include "connections/config/MultiConnectionConfiguration.h"
#include "connections/connection/CommandLock.h"
#include "connections/connection/ConnectSlot.h"
#include "connections/connection/ConnectionState.h"
#include "connections/connection/ListSymbolsState.h"
#include "connections/security/ClientCertificateFactory.h"
#include "connections/services/UaServiceHelper.h"
#include "connections/workers/WorkerGroup.h"
#include "host/api/Context.h"
#include "uaclient/client/UaSession.h"
#include "uaclient/codec/services/EndpointTypes.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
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
    static constexpr std::uint32_t kNamespaceArrayTimeoutMs = 10'000;

    // Takes the four records of the namespace from the configuration. Workers (asynchronous
    // connects, retries, namespace-index reads) run in `workers`; without one the connection
    // keeps its own. `stop` is the set's: once it is asked for, the connection stops as retire().
    UaHmiNamespaceConnection(ZuvoSrv::IZuvoSrvExtHost* host, const MultiConnectionConfiguration& configuration,
                             std::string name, std::shared_ptr<WorkerGroup> workers = {}, std::stop_token stop = {});
    ~UaHmiNamespaceConnection() override;

    UaHmiNamespaceConnection(const UaHmiNamespaceConnection&) = delete;
    UaHmiNamespaceConnection& operator=(const UaHmiNamespaceConnection&) = delete;

    // The connect asked for as every other (connect_async), waited for until the connection's
    // slot is free (a connect under way runs first; kDirectConnectWait at most); its outcome lands
    // in last_connect_status(). For tests and tools: the extension's askers do not block on it. Without a namespace record nothing is done; once stopped it answers
    // BadShutdown without a server call; a namespace whose security, connection or advanced entry
    // is missing gets BadConfigurationError, holds no session, and logs one line naming the entry.
    // A session that is connected is left as it is when the records, user and password it was
    // opened with are those of the snapshot (one that is lost is reconnected: it re-activates
    // itself on the connect's new channel); otherwise it is
    // shut down first and a new one is opened (a session whose connects all failed serves the
    // next: it ends what a connect its deadline cut off left on the server before it connects
    // there again). A connect whose records change while it runs (its
    // attempt is stopped) ends without an outcome: the connect asked for with the change decides.
    // A failed connect is logged with its status and reason (once while the status stays the
    // same). A time-out of 0 or less means the snapshot's "connectionTimeout" (500 ms without
    // one). `callback` null: this connection hears the session's status changes.
    void connect(ZuvoSrv::Context context, UaClientSdk::UaSessionCallback* callback, const std::string& user,
                 const std::string& password, std::int32_t timeoutMs, bool allowCertificateCreation);
    // The same on a worker, through the ConnectSlot: at most one connect of the connection under
    // way; one asked for meanwhile runs once after it, with the arguments of the last request.
    // Does nothing once the worker group is closed; when no thread can be started it is a failed
    // connect (BadResourceUnavailable: its status, a log line, a retry), nothing is thrown.
    void connect_async(ZuvoSrv::Context context, UaClientSdk::UaSessionCallback* callback, std::string user,
                       std::string password, std::int32_t timeoutMs, bool allowCertificateCreation);
    // A connect that a command or a symbol-list pass needs, asked for as every connect
    // (ConnectSlot::ask_now) and waited for up to waitLimit, and no longer than a connect with
    // `timeoutMs` takes itself (own_connect_limit): then its outcome, or the namespace's status,
    // stands. A connect that still waits for a worker runs with `timeoutMs` when that is shorter;
    // one under way is waited for; a lost session's reconnect, or a retry under way, is left to
    // its connects and retries (the last outcome stands); no connect is asked for within kOnDemandSpacing of a
    // failed attempt (a namespace whose server is away is not tried by every command).
    void connect_on_demand(const ZuvoSrv::Context& context, std::int32_t timeoutMs, bool allowCertificateCreation,
                           std::chrono::milliseconds waitLimit);
    static constexpr std::chrono::milliseconds kOnDemandSpacing{2'000};
    // The connect time-out of a connect that a command causes (its wait: own_connect_limit).
    static constexpr std::int32_t kCommandConnectTimeoutMs = 5'000;
    // The most a direct connect() waits (a safety bound: each connect ends within its own limit).
    static constexpr std::chrono::milliseconds kDirectConnectWait{600'000};
    // The connection's "connectionTimeout", or the default when it has none.
    std::int32_t connect_timeout_ms() const;
    // How long a command or a pass waits for a connect under way: the connect's time-out and the
    // endpoint discovery that a secured one makes first.
    std::chrono::milliseconds connect_wait_limit() const;
    // How long a connect with `timeoutMs` (0 or less: the connection's) takes at most: that, and
    // the endpoint discovery that a secured one makes first.
    std::chrono::milliseconds own_connect_limit(std::int32_t timeoutMs) const;
    static constexpr std::int64_t kDiscoveryAllowanceMs = 15'000;

    // Failed connects are tried again on the connection's own, spaced by kRetrySpacing (the last
    // spacing repeats); a success starts the spacing over. A failure that only a change of the
    // entries mends is not (only_a_change_mends, and the client's own refusals of its
    // configuration). Off unless the owner turns it on.
    void set_automatic_retry(bool on);
    // The connect under way is such a retry: commands and the symbol list do not wait for it (the
    // last outcome stands meanwhile).
    bool is_retrying() const { return slot_.retrying(); }
    // The last connect failed in a way only a change of the entries mends: it is not retried.
    bool waits_for_change() const { return waitsForChange_.load(); }
    static constexpr std::array<std::chrono::milliseconds, 5> kRetrySpacing{
        std::chrono::milliseconds(1'000), std::chrono::milliseconds(2'000), std::chrono::milliseconds(4'000),
        std::chrono::milliseconds(8'000), std::chrono::milliseconds(10'000)};

    // Called on the connecting thread with the connection's name and status after each connect
    // that connect_async or connect_on_demand ran; set by the owner before it connects.
    using ConnectFinishedHandler = std::function<void(const std::string&, std::uint32_t)>;
    void set_connect_finished_handler(ConnectFinishedHandler handler);

    // Gives the connection the four records at once. When they differ from those it had, a
    // connect under way that started with others is stopped, and a session opened with others (or
    // any session, when an entry is missing) is withdrawn (withdraw_outdated_session()). True when
    // a record changed. Takes no lock a network call holds; the caller asks for the connect.
    bool apply_settings(const NamespaceSettings& settings);
    // Takes the session out of use at once when it was opened with records other than the
    // connection's now, or when an entry is missing: commands no longer find it, the state moves
    // by Reconfigured, and the session is shut down (its connect or calls end now, the server is
    // told without waiting for it). True when it withdrew a session.
    bool withdraw_outdated_session();
    // For a connection removed from the set: stops it for good, as the set's stop does: a connect
    // under way ends, its sessions are shut down, no connect or retry runs again. Waits for no
    // server.
    void retire();
    bool is_retired() const { return ownStop_.stop_requested(); }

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

    // The four records as they are now.
    NamespaceSettings records() const;
    std::shared_ptr<const UaHmiNamespace> hmi_namespace() const;
    std::shared_ptr<SecuritySettings> security_settings() const;
    std::shared_ptr<const AdvancedSettings> advanced_settings() const;
    std::shared_ptr<const ConnectionSettings> connection_settings() const;
    // The session, empty before the first connect and after it was withdrawn or released.
    UaSessionPtr session() const;
    bool is_connected() const;
    // True while a session that was connected is lost and its reconnect (the connects asked for
    // at the loss and their retries) goes on: commands leave it to them.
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

    // Shuts the session down (the server is told without waiting for its answer) and releases
    // it; the next connect opens a new one.
    void release_session();

    // True when every record equals, by value, the records given.
    bool has_settings(const NamespaceSettings& settings) const;
    // A connect has been asked for (connect_async) or runs, and has not finished.
    bool has_pending_connect() const;
    // Waits until no connect is pending; true when none is.
    bool wait_connects_finished(std::chrono::milliseconds limit) const;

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
    // Uses the records of now (a connect passes its snapshot to the private overload).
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
    using ConnectRequest = ConnectSlot::Request;
    // The configuration values a setup asks to write. They are written after connectMutex is
    // released: a host may deliver the notice of the write on the writing thread.
    struct CertificateWriteBack {
        std::string entry;
        std::string privateKey;  // base64 of the key file
        std::string certificate; // base64 of the certificate file
        bool pending = false;
    };
    // The "securityMode" values of a secured connect, which selects its endpoint by discovery.
    static constexpr std::int32_t kDiscoveringSignMode = 2;
    static constexpr std::int32_t kDiscoveringSignAndEncryptMode = 3;
    // The endpoints a secured connect discovered on the network loop before its preparation
    // (discover_endpoints).
    struct DiscoveredEndpoints {
        std::string url;
        UaStatus status;
        UaEndpointDescriptions endpoints;
    };
    // One connect attempt: the snapshot of the records it works with, its stop, and the endpoints
    // discovered for it (none: the endpoint selection discovers them itself).
    struct Attempt {
        NamespaceSettings records;
        std::stop_token stop;
        std::shared_ptr<const DiscoveredEndpoints> discovered;
        // A connect's attempt discovers on the network loop only (discover_endpoints); the
        // public setup calls may discover on the calling thread.
        bool discoversHere = true;
    };

    // Where the endpoint selection failed: the security entry, the discovery, the match of mode
    // and policy, or the trust in the server's certificate.
    enum class EndpointStep { Entry, Discovery, Endpoint, Certificate };
    // Why it failed: the step, a text for the log, and the SHA-1 thumbprint (upper-case
    // hexadecimal) of a server certificate that was refused.
    struct EndpointFailure {
        EndpointStep step = EndpointStep::Entry;
        std::string reason;
        std::string thumbprint;
    };

    // What the session was opened with: the records (the security record as a copy, as the
    // setup left it), user and password of the connect that opened it.
    struct ConnectedWith {
        NamespaceSettings records;
        std::string user;
        std::string password;
        std::int32_t timeoutMs = 0; // the connect's time-out, which its reconnect attempts keep

        bool matches(const NamespaceSettings& current, const std::string& userName,
                     const std::string& userPassword) const;
    };

    // A connect up to the session's connect call: the snapshot, the session, the settings, and
    // what the security setup ended with (a failure is noted once its write-back is made).
    struct PreparedConnect {
        Attempt attempt;
        UaSessionPtr session;
        std::int32_t timeoutMs = 0;
        UaClientSdk::SessionConnectInfo info;
        UaClientSdk::SessionSecurityInfo securityInfo;
        ConnectedWith opened;
        UaStatus setup;
        std::string setupReason; // the setup's own words for its failure, or empty
        bool ownRefusal = false; // the setup refused the entry: only a change mends it
        CertificateWriteBack writeBack;
    };

    // The part before the session's connect call, on the connect's snapshot (`attempt`): the
    // session to connect, the security setup. None when the connect ended there (its outcome
    // noted, or nothing to do). Under connectMutex.
    std::optional<PreparedConnect> prepare_connect(const ConnectRequest& request, Attempt attempt);
    // The part after it: the session's connect status as the connection's outcome, logged.
    void finish_connect(const ZuvoSrv::Context& context, PreparedConnect& prepared, const UaStatus& status);
    // A failure of a connect's own (ConnectFailure, NamespaceConnect.h), noted as a failed
    // connect with a log line naming the namespace, and a retry: one that could not get a
    // resource (memory, a thread, a descriptor) as BadResourceUnavailable, with what was missing;
    // any other throw as BadInternalError, with what was thrown. Never throws: where even the log
    // line cannot be had, the status and the retry are noted all the same.
    struct ConnectFailure;
    void note_connect_failure(const ZuvoSrv::Context& context, const ConnectFailure& failure) noexcept;
    // A connect that could not be made (no memory for it) claims nothing: noted as a failed
    // connect (note_connect_failure) unless a session is up or reconnects by itself.
    void note_unmade_connect(const ZuvoSrv::Context& context, const ConnectFailure& failure) noexcept;
    // OPCUA_WORKER_FAILED with the namespace's name.
    void log_worker_failure(const ZuvoSrv::Context& context, const std::string& what) const;
    void log_worker_failure(const ZuvoSrv::Context& context, const std::exception_ptr& failure) const noexcept;
    // Claims the slot for a worker (or queues the request), and starts the connect that holds
    // the claim.
    void request_connect(ConnectRequest request);

    // One connect, from the slot's claim to its freeing (NamespaceConnect.h): its steps are these,
    // each run by Connect::run (a throw fails it), each starting the next as its last act.
    class Connect;
    struct ConnectEnd;
    // On a worker: the parked request, the one snapshot of the records (with the attempt's stop),
    // the hold on the worker group; then the discovery of a secured connect, or the preparation.
    void begin_connect(Connect& connect);
    // On a worker: a secured connect's GetEndpoints on the network loop, with the snapshot's
    // endpoint and stop; its end hands the preparation to a worker.
    void discover_endpoints(Connect& connect);
    // On a worker: the preparation (prepare_connect), the certificate write-back after
    // connectMutex is let go, then the session's connect on the network loop, whose completion
    // finishes the connect.
    void prepare_and_connect(Connect& connect);
    // The end of a connect (Connect::finish), once, on a worker: its outcome noted under
    // connectMutex, a session half made by a failure of the connect's own released, the attempt
    // let go, the set told (unless not `tellSet`: a closed group), and the slot freed or the
    // request queued meanwhile started with the connect made for it (made here when it could not
    // be then; where it cannot be now either, the request goes as a connect that could not be
    // made). The only place that frees the slot.
    void end_connect(ConnectEnd& end, bool tellSet) noexcept;
    // The attempt's snapshot and stop are let go.
    void end_attempt();
    // The session told that it is lost for good (Disconnected after its loss): the reconnect, a
    // connect asked for on a worker, made ahead so that nothing on the loop thread waits; without
    // the memory for it, a failed connect of this process's own (its status, a line, a retry).
    void ask_reconnect();
    // The user and password the session was opened with, into `request`, and the connect
    // time-out it was opened with (0, and nothing taken, when no connect has opened it): a connect
    // with them takes the session over.
    std::int32_t take_identity_opened_with(ConnectRequest& request) const;
    // Whether the records as they stand are those a session of this connection was connected
    // with: then any failure is the server's passing state, retried on the clock.
    bool connected_as_it_stands() const;
    // What a stop answers: BadShutdown for the set's stop, BadServerNotConnected for a retirement.
    std::uint32_t stopped_status() const;
    UaStatus setup_security(const ZuvoSrv::Context& context, const Attempt& attempt,
                            UaClientSdk::SessionSecurityInfo& securityInfo, bool allowCertificateCreation,
                            CertificateWriteBack& writeBack);
    UaStatus setup_client_certificate(const ZuvoSrv::Context& context, SecuritySettings& security,
                                      UaClientSdk::SessionSecurityInfo& securityInfo, bool allowCertificateCreation,
                                      CertificateWriteBack& writeBack);
    UaStatus select_endpoint(const Attempt& attempt, UaClientSdk::SessionSecurityInfo& securityInfo, bool check,
                             EndpointFailure& failure);
    // An attempt with the records of now and the connection's own stop (for the public setup calls).
    Attempt attempt_of_now() const;
    // The server's application URI and namespace array as one text; empty when neither is an
    // array of strings.
    static std::string server_identity(const UaVariant& serverArray, const UaVariant& namespaceArray);
    void note_server_identity(const std::string& identity);
    // Whether a failure of this status is to be logged: not when it is the failure logged last
    // (a connect that fails again the same way is logged once).
    bool is_new_failure(UaStatusCode status) const;
    // Whether a server certificate refused with this thumbprint is to be logged although its
    // status was (it is not the refused certificate logged last); notes it as logged.
    bool note_refused_certificate(const std::string& thumbprint);
    // After a change of the records: the next refused certificate is logged whatever it is.
    void forget_refused_certificate();
    // Logs a failure of the security setup (namespace, entry, status, reason) when it is new.
    void log_new_failure(const ZuvoSrv::Context& context, const char* message, const std::string& entry,
                         UaStatusCode status, const std::string& reason) const;
    // The log line of a finished connect attempt; `reason` explains a failure. A failure is
    // logged when its status is not the one logged last, or when `again` (a server certificate
    // refused that the log has not given yet).
    void log_connect_outcome(const ZuvoSrv::Context& context, std::uint32_t status, const std::string& reason,
                             bool again = false);
    // The namespace's missing entry in `records`, as "<member> entry \"<name>\" in \"<section>\"", or
    // empty.
    static std::string missing_entry(const NamespaceSettings& records);
    std::string log_domain() const;
    // Keeps the asking context's domain (when it has one) for the log lines of retries.
    void remember_domain(const ZuvoSrv::Context& context);
    void report_connect_finished(const ZuvoSrv::Context& context);

    // Private key first, then certificate; a refused write is logged.
    void write_back_certificate(const ZuvoSrv::Context& context, const CertificateWriteBack& writeBack);

    // Moves the connection state under stateMutex; returns what the move asks to log.
    ConnectionNotice move_state(ConnectionEvent event, std::uint32_t status = 0);
    // ConnectSucceeded for a Good status, ConnectFailed otherwise; logs the end of a loss; arms a
    // retry after a failure, unless only a change mends it (`ownRefusal`: the client refused its
    // own configuration).
    void note_connect_outcome(const ZuvoSrv::Context& context, std::uint32_t status, bool ownRefusal = false);
    // Arms the one retry of a failed connect (set_automatic_retry), on the worker group's clock,
    // with the retry's work made ahead (reserve_retry), or made now when there is none.
    void arm_retry();
    // Makes the next retry's work ahead, unless it is made (a connect's make(): the end of a
    // connect that fails arms its retry without an allocation). std::bad_alloc when it cannot be.
    void reserve_retry();
    // The work of a retry that comes due.
    std::function<void()> retry_work();
    // Replaces records (under recordsMutex) and stops an attempt that started with others.
    void replace_records(const std::function<void(NamespaceSettings&)>& change);
    // Takes the session out (recordsMutex held by the caller); the caller shuts it down unlocked.
    UaSessionPtr take_session_locked();
    // Asks the attempt under way to stop (recordsMutex held by the caller).
    void stop_attempt_locked();

    ZuvoSrv::IZuvoSrvExtHost* const host_; // not owned
    std::mutex connectMutex_;
    std::mutex listSymbolsMutex_;
    CommandLock commandLock_;
    mutable std::mutex stateMutex_;
    ConnectionStateMachine connectionState_; // stateMutex
    // Declared before `session`, so it outlives the session, whose destructor stops callbacks.
    std::shared_ptr<WorkerGroup> workers_;

    mutable std::mutex recordsMutex_;
    NamespaceSettings records_;                       // recordsMutex
    UaSessionPtr sessionPtr_;                         // recordsMutex
    std::optional<ConnectedWith> connectedWith_;      // of the session, when a connect opened it; recordsMutex
    std::optional<NamespaceSettings> attemptRecords_; // the snapshot of the attempt under way; recordsMutex
    std::shared_ptr<std::stop_source> attemptStop_;   // the stop of the attempt under way; recordsMutex
    std::string domain_;                              // of the last connect asked for; recordsMutex

    ConnectSlot slot_;

    std::mutex identityMutex_; // guards serverIdentity, the two handlers and ownWriteBacks; nothing is taken under it
    std::string serverIdentity_;
    ServerChangeHandler serverChangeHandler_;
    ConnectFinishedHandler connectFinishedHandler_;
    std::vector<std::pair<std::string, std::string>>
        ownWriteBacks_; // path and text of writes whose notice is to come; identityMutex

    std::atomic<std::int64_t> lastFailedAttemptNs_{0}; // steady clock; 0: the last attempt did not fail
    std::atomic<bool> automaticRetry_{false};
    std::atomic<bool> retryArmed_{false};
    std::mutex retryMutex_;                   // guards retryWork_; nothing is taken under it
    WorkerGroup::Reserved retryWork_;         // the next retry's work, made ahead; retryMutex_
    std::atomic<bool> waitsForChange_{false}; // the last failure is one only a change mends
    std::atomic<bool> setStopped_{false};     // the set's stop, not a retirement, stopped it
    std::atomic<std::size_t> failedInARow_{0};

    std::atomic<std::uint32_t> namespaceIndex_{0};
    std::atomic<std::uint32_t> loggedFailure_{OpcUa_Good}; // the failure logged last; Good: none
    std::atomic<std::uint64_t> sessionEpoch_{0};           // see session_epoch()
    std::string setupFailureReason_;                       // of the last security setup; connectMutex
    bool setupRefusedOwnConfiguration_ = false;            // the last setup refused the entry; connectMutex
    // The last setup refused a server certificate the log has not given yet.
    std::atomic<bool> setupRefusalToLog_{false};
    std::string uncheckedCertificateLogged_; // entry and endpoint last warned about; identityMutex
    std::string refusedCertificateLogged_;   // thumbprint of the refused server certificate logged last; identityMutex
    std::atomic<ListSymbolsState> listSymbolsState_{ListSymbolsState::NotInit}; // written under stateMutex
    std::atomic<int> generatedKeyBits_{kDefaultClientKeyBits};
    // The connection's own stop: retire() asks for it, and so does the set's stop (`setStop`).
    std::stop_source ownStop_;
    // Last: they go first, waiting for a stop that runs on another thread, while the rest is whole.
    std::unique_ptr<std::stop_callback<std::function<void()>>> onSetStop_;
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop_;
};

// Why a connect failed, in words an operator can act on; `userName` tells which identity was
// offered (a user name and password, or none: an anonymous login), `timeoutMs` the connect's
// time-out. Never holds the user name, the password or a key.
std::string connect_failure_reason(UaStatusCode status, const std::string& endpoint, bool userName,
                                   std::int32_t timeoutMs);
// Why the client refused a security entry's "securityMode" that is none of 1 (None), 2 (Sign) and
// 3 (SignAndEncrypt) (0: the entry has none), before anything was sent (BadSecurityModeRejected).
std::string security_mode_refusal(std::int32_t securityMode, const std::string& entry);
// A refused login, or a security mode or policy that the client or the server refuses, or an
// incomplete configuration: the same connect fails the same way until the entries change
// (unless the entries as they stand once connected: then it is the server's passing state).
bool only_a_change_mends(UaStatusCode status);
// A server that is away, closed the connection or did not answer: while a lost session
// reconnects, the namespace answers BadServerNotConnected for these.
bool server_not_there(UaStatusCode status);

// The application and product URIs that a session announces.
std::string local_host_name();
std::string client_application_uri();
std::string client_product_uri();
// The connect settings of a session: names and URIs, time-outs, watchdog and reconnect rules.
UaClientSdk::SessionConnectInfo make_connect_info(const SecuritySettings& security, std::int32_t timeoutMs);

} // namespace ZuvoOpcUa
