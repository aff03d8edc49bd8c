// The connect of a namespace connection as one object (NamespaceConnect.h), and the steps it runs.
#include "connections/connection/NamespaceConnect.h"

#include "support/log/Log.h"
#include "uaclient/client/UaDiscovery.h"
#include "uaclient/transport/OnceCompletion.h"

#include <exception>

namespace ZuvoOpcUa {

namespace {

constexpr std::uint32_t kConnectDiscoveryTimeoutMs = 10'000;
constexpr const char* kUnknownConnectFailure = "an unknown failure";

// Whether the calling thread runs a connect's completion on the network loop, which must not
// run a connect's end (it may wait: the set's observer takes the configuration's lock).
thread_local int connectLoopCompletions = 0;

class ConnectLoopCompletionScope {
public:
    ConnectLoopCompletionScope() noexcept { ++connectLoopCompletions; }
    ~ConnectLoopCompletionScope() { --connectLoopCompletions; }
    ConnectLoopCompletionScope(const ConnectLoopCompletionScope&) = delete;
    ConnectLoopCompletionScope& operator=(const ConnectLoopCompletionScope&) = delete;
};

} // namespace

UaHmiNamespaceConnection::Connect::Connect(std::shared_ptr<UaHmiNamespaceConnection> owner, std::uint64_t slotTicket)
    : connection(std::move(owner)), ticket(slotTicket)
{
}

UaHmiNamespaceConnection::Connect::~Connect()
{
    // Nothing finished it: a step was let go without running, or a completion never came. This
    // may be the network loop: the end is not run here.
    finish_once(UaStatus(OpcUa_BadResourceUnavailable), "a step of the connect was lost", false);
}

bool UaHmiNamespaceConnection::Connect::take(std::uint32_t step) noexcept
{
    std::uint32_t previous = step - 1;
    return taken_.compare_exchange_strong(previous, step);
}

void UaHmiNamespaceConnection::Connect::run(std::uint32_t step, const std::function<void()>& body) noexcept
{
    std::string failure;
    try {
        body();
        return;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = kUnknownConnectFailure;
    }
    if (handedOver_.load() == step) {
        finish(UaStatus(OpcUa_BadResourceUnavailable), failure);
        return;
    }
    // The step had handed the connect on: the next step owns it and ends it.
    connection->log_worker_failure(request ? request->context : ZuvoSrv::Context(), failure);
}

void UaHmiNamespaceConnection::Connect::on_worker(
    std::function<void(UaHmiNamespaceConnection&, Connect&)> step) noexcept
{
    const std::uint32_t number = next_step();
    std::string shortage;
    try {
        const bool started = connection->workers_->start([self = shared_from_this(), number, step] {
            if (self->take(number)) {
                self->run(number, [&] { step(*self->connection, *self); });
            }
        });
        if (started) {
            return;
        }
        if (take(number)) {
            finish(UaStatus(OpcUa_BadShutdown)); // the group is closed: the extension is going away
        }
        return;
    } catch (const std::exception& error) {
        shortage = error.what();
    } catch (...) {
        shortage = kUnknownConnectFailure;
    }
    if (take(number)) {
        finish(UaStatus(OpcUa_BadResourceUnavailable), shortage);
    }
}

void UaHmiNamespaceConnection::Connect::finish(const UaStatus& status, const std::string& what) noexcept
{
    finish_once(status, what, connectLoopCompletions == 0);
}

void UaHmiNamespaceConnection::Connect::finish_once(const UaStatus& status, const std::string& what,
                                                    bool mayEndHere) noexcept
{
    if (finished_.exchange(true)) {
        return;
    }
    UaHmiNamespaceConnection& owner = *connection;
    std::shared_ptr<ConnectEnd> end;
    try {
        // A connect that no worker began still has its request parked in the slot.
        std::optional<ConnectRequest> begun = request ? std::move(request) : owner.slot_.begin(ticket);
        end = std::make_shared<ConnectEnd>(connection,
                                           begun ? begun->context : ZuvoSrv::Context(owner.log_domain().c_str()));
        end->status = status;
        end->what = what;
        end->prepared = std::move(prepared);
        end->held = std::move(held);
    } catch (...) {
        owner.end_connect_unrun(); // not even its end could be made: the slot is freed all the same
        return;
    }
    std::string shortage;
    try {
        if (owner.workers_->start([end] { end->connection->end_connect(*end); })) {
            return;
        }
        return; // a closed group: the end, let go unrun, frees the slot (~ConnectEnd)
    } catch (const std::exception& error) {
        shortage = error.what();
    } catch (...) {
        shortage = kUnknownConnectFailure;
    }
    // No thread for the end: the connect fails, whatever its outcome would have been. Off the
    // network loop its end runs here; on the loop its failure is noted at once (its status, a log
    // line, a retry: nothing of it waits), and the rest (the session released, the set told, the
    // slot freed) runs on a worker once one can be had; the retry comes after it.
    if (end->what.empty()) {
        end->what = shortage;
    }
    if (mayEndHere) {
        owner.end_connect(*end);
        return;
    }
    owner.note_resource_failure(end->context, shortage);
    end->noted = true;
    try {
        if (owner.workers_->start_after(std::chrono::milliseconds(0), [end] { end->connection->end_connect(*end); })) {
            return;
        }
    } catch (...) {
        // The end, let go unrun, frees the slot (~ConnectEnd).
    }
}

UaHmiNamespaceConnection::ConnectEnd::~ConnectEnd()
{
    if (!ran) {
        connection->end_connect_unrun();
    }
}

void UaHmiNamespaceConnection::request_connect(ConnectRequest request)
{
    if (ownStop_.stop_requested()) {
        return;
    }
    remember_domain(request.context);
    const std::uint64_t ticket = slot_.claim_for_worker(std::move(request));
    if (ticket != 0) {
        start_connect(ticket);
    }
}

void UaHmiNamespaceConnection::start_connect(std::uint64_t ticket) noexcept
{
    std::shared_ptr<Connect> connect;
    try {
        connect = std::make_shared<Connect>(shared_from_this(), ticket);
    } catch (const std::exception& error) {
        // Not even the connect could be made: a failed connect, and the claim ends here.
        const std::optional<ConnectRequest> parked = slot_.begin(ticket);
        note_resource_failure(parked ? parked->context : ZuvoSrv::Context(), error.what());
        end_connect_unrun();
        return;
    }
    connect->on_worker([](UaHmiNamespaceConnection& self, Connect& c) { self.begin_connect(c); });
}

void UaHmiNamespaceConnection::begin_connect(Connect& connect)
{
    connect.request = slot_.begin(connect.ticket);
    if (!connect.request) {
        connect.finish(UaStatus(OpcUa_Good)); // begun already: cannot happen, a claim has one connect
        return;
    }
    connect.held = workers_->hold_without_thread();
    if (!connect.held) {
        connect.finish(UaStatus(OpcUa_BadShutdown)); // the group is closed: the extension is going away
        return;
    }
    Attempt& attempt = connect.attempt;
    bool discovers = false;
    {
        // The one snapshot of the records this connect uses, and its stop: a change of the
        // records stops it (replace_records), wherever it is.
        std::lock_guard lock(recordsMutex_);
        attempt.records = records_;
        attemptStop_ = std::make_shared<std::stop_source>();
        attemptRecords_ = attempt.records;
        attempt.stop = attemptStop_->get_token();
        attempt.discoversHere = false;
        if (ownStop_.stop_requested()) {
            attemptStop_->request_stop(); // retired or stopped: no connect reaches a server
        }
        const NamespaceSettings& records = attempt.records;
        discovers = records.hmiNamespace && records.securitySettings && records.connectionSettings &&
                    records.advancedSettings &&
                    (records.securitySettings->securityMode == kDiscoveringSignMode ||
                     records.securitySettings->securityMode == kDiscoveringSignAndEncryptMode) &&
                    !attempt.stop.stop_requested();
    }
    if (discovers) {
        discover_endpoints(connect);
        return;
    }
    prepare_and_connect(connect);
}

void UaHmiNamespaceConnection::discover_endpoints(Connect& connect)
{
    const std::string url = connect.attempt.records.hmiNamespace->endpoint;
    const std::uint32_t step = connect.next_step();
    UaClientSdk::UaDiscovery discovery;
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = kConnectDiscoveryTimeoutMs;
    try {
        discovery.getEndpointsAsync(
            settings, UaString(url), UaClientSdk::SessionSecurityInfo(), connect.attempt.stop,
            [self = connect.shared_from_this(), step, url](UaStatus status, UaEndpointDescriptions endpoints) {
                const ConnectLoopCompletionScope onLoop;
                if (!self->take(step)) {
                    return;
                }
                self->run(step, [&] {
                    self->attempt.discovered = std::make_shared<const DiscoveredEndpoints>(
                        DiscoveredEndpoints{url, std::move(status), std::move(endpoints)});
                    // The preparation (certificates, files) runs on a worker, not on the loop.
                    self->on_worker([](UaHmiNamespaceConnection& owner, Connect& c) { owner.prepare_and_connect(c); });
                });
            });
    } catch (const std::exception& error) {
        // Not started (the network loop's threads could not be): no completion comes.
        if (connect.take(step)) {
            connect.finish(UaStatus(OpcUa_BadResourceUnavailable), error.what());
        }
    }
}

void UaHmiNamespaceConnection::prepare_and_connect(Connect& connect)
{
    UaStack::step_point("connect preparation");
    const ZuvoSrv::Context& context = connect.request->context;
    std::optional<PreparedConnect> prepared;
    {
        std::lock_guard connectLock(connectMutex_);
        prepared = prepare_connect(*connect.request, connect.attempt);
    }
    if (!prepared) {
        connect.finish(UaStatus(OpcUa_Good)); // ended in the preparation, its outcome noted
        return;
    }
    // The pair goes into the file before the connect goes to the server and before its outcome is
    // told (whoever sees the outcome finds the key and the certificate there, and a save that
    // follows it cannot fall between the two), and after connectMutex is let go: a host may
    // deliver the notice of the write on the writing thread.
    write_back_certificate(context, prepared->writeBack);
    if (prepared->setup.isBad()) {
        const UaStatusCode setup = prepared->setup.statusCode();
        const SecuritySettings& security = *prepared->attempt.records.securitySettings;
        note_connect_outcome(context, setup, prepared->ownRefusal);
        log_connect_outcome(context, setup,
                            prepared->setupReason.empty()
                                ? connect_failure_reason(setup, prepared->attempt.records.hmiNamespace->endpoint,
                                                         security.authEnabled, prepared->timeoutMs)
                                : prepared->setupReason);
        connect.finish(UaStatus(OpcUa_Good));
        return;
    }
    connect.prepared = std::move(prepared);
    PreparedConnect& ready = *connect.prepared;
    UaClientSdk::UaSessionCallback* callback = connect.request->callback != nullptr ? connect.request->callback : this;
    const std::uint32_t step = connect.next_step();
    try {
        ready.session->connectAsync(UaString(ready.attempt.records.hmiNamespace->endpoint), ready.info,
                                    ready.securityInfo, callback,
                                    [self = connect.shared_from_this(), step](const UaStatus& status) {
                                        const ConnectLoopCompletionScope onLoop;
                                        if (self->take(step)) {
                                            self->finish(status); // its end on a worker
                                        }
                                    });
    } catch (const std::exception& error) {
        // Not started (no loop thread, no memory): no completion comes.
        if (connect.take(step)) {
            connect.finish(UaStatus(OpcUa_BadResourceUnavailable), error.what());
        }
    }
}

void UaHmiNamespaceConnection::end_connect(ConnectEnd& end) noexcept
{
    if (end.ran.exchange(true)) {
        return;
    }
    try {
        if (!end.noted) {
            std::lock_guard connectLock(connectMutex_);
            UaStack::step_point("connect end");
            if (!end.what.empty()) {
                release_session(); // half made: no command may find it
                note_resource_failure(end.context, end.what);
            } else if (end.prepared) {
                finish_connect(end.context, *end.prepared, end.status);
            }
        } else {
            release_session(); // half made, or made without its end: no command may find it
        }
    } catch (const std::exception& error) {
        try {
            release_session();
        } catch (const std::exception&) {
            // The session is released with the next connect.
        }
        note_resource_failure(end.context, error.what());
    }
    try {
        end_attempt();
    } catch (const std::exception&) {
        // Only a lock that cannot be had: the next connect replaces the attempt.
    }
    report_connect_finished(end.context);
    std::optional<ConnectRequest> next;
    try {
        // After a failure of the connect's own a request queued meanwhile goes with it: the retry
        // follows.
        next = slot_.finish(ownStop_.stop_requested() || !end.what.empty());
    } catch (const std::exception& error) {
        log_worker_failure(end.context, error.what());
    }
    if (next) {
        std::uint64_t ticket = 0;
        try {
            ticket = slot_.park(std::move(*next));
        } catch (const std::exception& error) {
            log_worker_failure(end.context, error.what());
            end_connect_unrun();
            return;
        }
        start_connect(ticket);
    }
}

void UaHmiNamespaceConnection::end_connect_unrun() noexcept
{
    try {
        end_attempt();
        (void)slot_.finish(true); // a request queued meanwhile goes with it (a retry follows a failure)
    } catch (...) {
        // Only a lock that cannot be had.
    }
}

void UaHmiNamespaceConnection::note_resource_failure(const ZuvoSrv::Context& context, const std::string& what) noexcept
{
    try {
        note_connect_outcome(context, OpcUa_BadResourceUnavailable);
        std::string endpoint;
        if (const auto ns = hmi_namespace()) {
            endpoint = ns->endpoint;
        }
        log_connect_outcome(context, OpcUa_BadResourceUnavailable,
                            "the client could not get what the connect to " + endpoint + " needs: " + what);
    } catch (...) {
        // Nothing more can be had: the status stands as it is.
    }
}

} // namespace ZuvoOpcUa
