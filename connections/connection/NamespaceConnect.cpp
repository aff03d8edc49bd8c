// The connect of a namespace connection as one object (NamespaceConnect.h), and the steps it runs.
#include "connections/connection/NamespaceConnect.h"

#include "support/log/Log.h"
#include "uaclient/client/UaDiscovery.h"
#include "uaclient/transport/OnceCompletion.h"

#include <boost/system/system_error.hpp>

#include <exception>
#include <new>
#include <system_error>

namespace ZuvoOpcUa {

namespace {

constexpr std::uint32_t kConnectDiscoveryTimeoutMs = 10'000;
constexpr const char* kUnknownConnectFailure = "an unknown failure";

// Whether the calling thread runs a connect's completion on the network loop, which must not
// run a connect's end (it may wait: the set's observer takes the configuration's lock).
thread_local int connectLoopCompletions = 0;

// A thrown system error that says the process ran short (of threads, memory, descriptors): the
// standard library's, and the network library's (an event descriptor the loop could not make).
bool is_shortage(const std::error_code& code)
{
    return code == std::errc::resource_unavailable_try_again || code == std::errc::not_enough_memory ||
           code == std::errc::too_many_files_open || code == std::errc::too_many_files_open_in_system ||
           code == std::errc::no_buffer_space;
}

bool is_shortage(const boost::system::error_code& code)
{
    namespace errc = boost::system::errc;
    return code == errc::resource_unavailable_try_again || code == errc::not_enough_memory ||
           code == errc::too_many_files_open || code == errc::too_many_files_open_in_system ||
           code == errc::no_buffer_space;
}

class ConnectLoopCompletionScope {
public:
    ConnectLoopCompletionScope() noexcept { ++connectLoopCompletions; }
    ~ConnectLoopCompletionScope() { --connectLoopCompletions; }
    ConnectLoopCompletionScope(const ConnectLoopCompletionScope&) = delete;
    ConnectLoopCompletionScope& operator=(const ConnectLoopCompletionScope&) = delete;
};

} // namespace

std::shared_ptr<UaHmiNamespaceConnection::Connect>
UaHmiNamespaceConnection::Connect::make(const std::shared_ptr<UaHmiNamespaceConnection>& connection)
{
    UaStack::step_point("connect make");
    connection->reserve_retry(); // a failure's retry, armed by the end
    auto end = std::make_shared<ConnectEnd>(connection, ZuvoSrv::Context(connection->log_domain().c_str()));
    WorkerGroup::Reserved endWork = WorkerGroup::reserve([end] { end->connection->end_connect(*end, true); });
    return std::make_shared<Connect>(std::move(end), std::move(endWork));
}

UaHmiNamespaceConnection::Connect::Connect(std::shared_ptr<ConnectEnd> end, WorkerGroup::Reserved endWork)
    : end_(std::move(end)), connection(end_->connection), request(end_->request), held(end_->held),
      prepared(end_->prepared), endWork_(std::move(endWork))
{
}

UaHmiNamespaceConnection::Connect::~Connect()
{
    // Nothing finished it: a step was let go without running, or a completion never came. This
    // may be the network loop: the end is not run here.
    finish_once(UaStatus(OpcUa_BadInternalError), ConnectFailure{nullptr, "a step of the connect was lost"}, false);
}

void UaHmiNamespaceConnection::Connect::start(std::uint64_t slotTicket) noexcept
{
    ticket_ = slotTicket;
    claimed_ = true; // from here on its end frees the claim
    on_worker([](UaHmiNamespaceConnection& self, Connect& c) { self.begin_connect(c); });
}

bool UaHmiNamespaceConnection::Connect::take(std::uint32_t step) noexcept
{
    std::uint32_t previous = step - 1;
    return taken_.compare_exchange_strong(previous, step);
}

void UaHmiNamespaceConnection::Connect::run(std::uint32_t step, const std::function<void()>& body) noexcept
{
    std::exception_ptr failure;
    try {
        body();
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (handedOver_.load() == step) {
        fail(ConnectFailure{failure});
        return;
    }
    // The step had handed the connect on: the next step owns it and ends it.
    connection->log_worker_failure(request ? request->context : end_->context, failure);
}

void UaHmiNamespaceConnection::Connect::on_worker(
    std::function<void(UaHmiNamespaceConnection&, Connect&)> step) noexcept
{
    const std::uint32_t number = next_step();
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
    } catch (...) {
        if (take(number)) {
            fail(ConnectFailure{std::current_exception()});
        }
    }
}

void UaHmiNamespaceConnection::Connect::finish(const UaStatus& status) noexcept
{
    finish_once(status, ConnectFailure{}, connectLoopCompletions == 0);
}

void UaHmiNamespaceConnection::Connect::fail(ConnectFailure failure) noexcept
{
    finish_once(UaStatus(OpcUa_BadResourceUnavailable), std::move(failure), connectLoopCompletions == 0);
}

void UaHmiNamespaceConnection::Connect::finish_once(const UaStatus& status, ConnectFailure failure,
                                                    bool mayEndHere) noexcept
{
    if (!claimed_.load() || finished_.exchange(true)) {
        return; // it claimed nothing, or it has finished
    }
    UaHmiNamespaceConnection& owner = *connection;
    ConnectEnd& end = *end_;
    if (!end.request) {
        try {
            end.request = owner.slot_.begin(ticket_); // no worker began it: its request is parked in the slot
        } catch (...) {
            // Only a lock that cannot be had: the end logs with the connection's domain.
        }
    }
    end.status = status;
    end.failure = std::move(failure);
    // Everything below was made with the connect: nothing here allocates or throws.
    switch (owner.workers_->start_reserved(endWork_)) {
    case WorkerGroup::Start::Runs: return;
    case WorkerGroup::Start::Closed:
        // The extension is going away: the end runs here, without telling the set; on the
        // network loop without noting an outcome either (the stop's status stands), which would
        // wait for connectMutex.
        if (!mayEndHere) {
            end.noted = true;
        }
        owner.end_connect(end, false);
        return;
    case WorkerGroup::Start::Waits: break;
    }
    // No thread runs, none can be started: the end waits in the group's queue for one. Off the
    // network loop it runs here instead (the queued one then finds it run); on the loop the
    // connect's failure is noted at once (its status, a log line, a retry: nothing of it waits),
    // and the rest (the session released, the set told, the slot freed) waits for the thread.
    if (mayEndHere) {
        owner.end_connect(end, true);
        return;
    }
    if (!end.noted.exchange(true)) {
        owner.note_connect_failure(end.request ? end.request->context : end.context,
                                   ConnectFailure{nullptr, "no worker thread could be started for its end", true});
    }
}

void UaHmiNamespaceConnection::request_connect(ConnectRequest request)
{
    if (ownStop_.stop_requested()) {
        return;
    }
    remember_domain(request.context);
    // The connect is made before it claims the slot, or queues with its request behind the one
    // under way: a claim always has its connect, and that connect its end.
    std::shared_ptr<Connect> connect;
    try {
        connect = Connect::make(shared_from_this());
    } catch (...) {
        // No memory for it: a connect under way takes the request as it would (its end makes the
        // connect); else it is a connect that could not be made, and claims nothing.
        const ConnectFailure failure{std::current_exception()};
        if (!slot_.queue_behind(request)) {
            note_unmade_connect(request.context, failure);
        }
        return;
    }
    const std::uint64_t ticket = slot_.claim_for_worker(std::move(request), connect);
    if (ticket != 0) {
        connect->start(ticket);
    }
}

void UaHmiNamespaceConnection::begin_connect(Connect& connect)
{
    connect.request = slot_.begin(connect.ticket());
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
                UaStack::step_point("connect completion");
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
        UaStack::step_point("discovery handed over");
    } catch (...) {
        // Not started (the network loop's threads could not be): no completion comes. Or it threw
        // once started: whichever takes the step first ends the connect.
        if (connect.take(step)) {
            connect.fail(ConnectFailure{std::current_exception()});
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
        UaStack::step_point("session connect handed over");
    } catch (...) {
        // Not started (no loop thread, no memory): no completion comes. Or it threw once started:
        // whichever takes the step first ends the connect.
        if (connect.take(step)) {
            connect.fail(ConnectFailure{std::current_exception()});
        }
    }
}

void UaHmiNamespaceConnection::end_connect(ConnectEnd& end, bool tellSet) noexcept
{
    if (end.ran.exchange(true)) {
        return;
    }
    const ZuvoSrv::Context& context = end.request ? end.request->context : end.context;
    bool ownFailure = static_cast<bool>(end.failure);
    try {
        if (!end.noted.exchange(true)) {
            std::lock_guard connectLock(connectMutex_);
            UaStack::step_point("connect end");
            if (ownFailure) {
                release_session(); // half made: no command may find it
                note_connect_failure(context, end.failure);
            } else if (end.prepared) {
                finish_connect(context, *end.prepared, end.status);
            }
        } else {
            release_session(); // half made, or made without its end: no command may find it
        }
    } catch (...) {
        const ConnectFailure failure{std::current_exception()};
        try {
            release_session();
        } catch (...) {
            // The session is released with the next connect.
        }
        note_connect_failure(context, failure);
        ownFailure = true;
    }
    try {
        end_attempt();
    } catch (...) {
        // Only a lock that cannot be had: the next connect replaces the attempt.
    }
    if (tellSet) {
        report_connect_finished(context);
    }
    // What the connect held goes now (the connect itself may live on, held by a completion).
    end.prepared.reset();
    end.held.reset();
    // A request queued meanwhile runs with the connect made for it when it was asked for (or
    // made now, when none could be made then). After a failure of the connect's own it goes with
    // it (the retry follows), and so it does after a stop and where the group is closed (not
    // telling the set).
    bool dropped = false;
    std::shared_ptr<void> runner;
    std::optional<ConnectRequest> queued;
    try {
        queued = slot_.finish(!tellSet || ownStop_.stop_requested() || ownFailure, dropped, runner);
    } catch (...) {
        // Only a lock that cannot be had.
    }
    if (!queued) {
        return;
    }
    std::shared_ptr<Connect> next = std::static_pointer_cast<Connect>(std::move(runner));
    ConnectFailure noNext;
    if (!next) {
        try {
            next = Connect::make(shared_from_this());
        } catch (...) {
            noNext.error = std::current_exception();
        }
    }
    if (!next) {
        // Not even now: the request goes, and the slot is freed (a request queued meanwhile goes
        // too), as a connect that could not be made.
        try {
            (void)slot_.finish(true);
        } catch (...) {
            // Only a lock that cannot be had.
        }
        note_unmade_connect(queued->context, noNext);
        return;
    }
    std::uint64_t ticket = 0;
    try {
        ticket = slot_.park(std::move(*queued));
    } catch (...) {
        // Only a lock that cannot be had.
    }
    next->start(ticket);
}

void UaHmiNamespaceConnection::note_unmade_connect(const ZuvoSrv::Context& context,
                                                   const ConnectFailure& failure) noexcept
{
    // A session that is up stands: the connect would have left it so (its records are those of
    // now, or it would have been withdrawn). A lost one is reconnected by connects: this one
    // failed, and is retried.
    if (connection_phase() == ConnectionPhase::Up) {
        return;
    }
    note_connect_failure(context, failure);
}

void UaHmiNamespaceConnection::note_connect_failure(const ZuvoSrv::Context& context,
                                                    const ConnectFailure& failure) noexcept
{
    std::uint32_t status = OpcUa_BadResourceUnavailable;
    try {
        std::string what = failure.text != nullptr ? failure.text : kUnknownConnectFailure;
        bool shortage = failure.shortage;
        if (failure.error) {
            try {
                std::rethrow_exception(failure.error);
            } catch (const std::bad_alloc& error) {
                shortage = true;
                what = error.what();
            } catch (const std::system_error& error) {
                shortage = is_shortage(error.code());
                what = error.what();
            } catch (const boost::system::system_error& error) {
                shortage = is_shortage(error.code());
                what = error.what();
            } catch (const std::exception& error) {
                what = error.what();
            } catch (...) {
                // An unknown failure.
            }
        }
        status = shortage ? OpcUa_BadResourceUnavailable : OpcUa_BadInternalError;
        note_connect_outcome(context, status);
        std::string endpoint;
        if (const auto ns = hmi_namespace()) {
            endpoint = ns->endpoint;
        }
        log_connect_outcome(context, status,
                            shortage ? "the client could not get what the connect to " + endpoint + " needs: " + what
                                     : "the client failed while it connected to " + endpoint + ": " + what);
    } catch (...) {
        // Nothing more can be had: the status, at least, is noted (and the retry armed).
        try {
            note_connect_outcome(context, status);
        } catch (...) {
            // Only a lock that cannot be had.
        }
    }
}

} // namespace ZuvoOpcUa
