/*
 * Keeps the set's connections in a map keyed by namespace name, guarded by connectionsMutex_, and
 * builds each connection with the set's stop token, the current server-change handler and a
 * finished callback. start_connect_all hands connect_all to the worker group, which runs
 * connect_one for every configured name; it keeps a connection whose records are unchanged and
 * otherwise swaps in a new one and retires the old. When a connect ends, the connection's callback
 * reaches connect_finished, which records the status in the configuration and then tells the
 * observer. Handlers are copied under handlerMutex_ and called outside it.
 */
#include "connections/set/MultiConnectionHelper.h"

#include "host/api/Interfaces.h"
#include "host/api/Value.h"
#include "support/log/Log.h"

#include <chrono>

namespace ZuvoOpcUa {

// A null workerGroup gets a group of its own. The && chain stops at the first load that returns
// false: a failed "namespaces" load skips the other three.
MultiConnectionHelper::MultiConnectionHelper(const ZuvoSrv::Context& context, ZuvoSrv::IZuvoSrvExtHost* hostObject,
                                             std::shared_ptr<WorkerGroup> workerGroup)
    : config_(hostObject), host_(hostObject), domain_(context.domain()),
      workers_(workerGroup ? std::move(workerGroup) : std::make_shared<WorkerGroup>())
{
    (void)(config_.load_namespaces(context) && config_.load_connection_settings(context) &&
           config_.load_advanced_settings(context) && config_.load_security_settings(context));
    // The flags are cleared whatever the loads returned, so start_connect_all does nothing until
    // each section's handler has set its flag.
    namespacesLoaded_ = false;
    advancedLoaded_ = false;
    securityLoaded_ = false;
    connectionLoaded_ = false;
}

MultiConnectionHelper::ConnectionPtr MultiConnectionHelper::find_connection(const std::string& name) const
{
    std::lock_guard lock(connectionsMutex_);
    const auto it = connections_.find(name);
    // An unknown name gives an empty pointer, never an exception.
    return it != connections_.end() ? it->second : ConnectionPtr();
}

std::vector<std::string> MultiConnectionHelper::connection_names() const
{
    std::lock_guard lock(connectionsMutex_);
    std::vector<std::string> names;
    for (const auto& [name, connection] : connections_) {
        names.push_back(name);
    }
    return names;
}

bool MultiConnectionHelper::is_loaded() const
{
    return namespacesLoaded_.load() && advancedLoaded_.load() && securityLoaded_.load() && connectionLoaded_.load();
}

MultiConnectionHelper::ConnectionPtr MultiConnectionHelper::make_connection(const std::string& name)
{
    // The stop token is shared with every connection, so shutdown reaches this one even after it
    // is replaced or removed.
    auto connection =
        std::make_shared<UaHmiNamespaceConnection>(host_, config_, name, workers_, stopSource_.get_token());
    UaHmiNamespaceConnection::ServerChangeHandler handler;
    {
        // Connections made before a later set_server_change_handler keep the handler they were
        // given here.
        std::lock_guard lock(handlerMutex_);
        handler = serverChangeHandler_;
    }
    connection->set_server_change_handler(std::move(handler));
    connection->set_automatic_retry(true);
    // Weak pointers: the callback keeps neither the set nor the connection alive, and does nothing
    // once either is gone.
    connection->set_connect_finished_handler(
        [weakSet = weak_from_this(),
         weakConnection = std::weak_ptr<UaHmiNamespaceConnection>(connection)](const std::string& name, std::uint32_t) {
            const auto set = weakSet.lock();
            const auto self = weakConnection.lock();
            if (set && self) {
                set->connect_finished(name, *self);
            }
        });
    return connection;
}

void MultiConnectionHelper::shutdown() { stopSource_.request_stop(); }

void MultiConnectionHelper::set_server_change_handler(UaHmiNamespaceConnection::ServerChangeHandler handler)
{
    std::lock_guard lock(handlerMutex_);
    serverChangeHandler_ = std::move(handler);
}

void MultiConnectionHelper::start_connect_all(const ZuvoSrv::Context& context, bool connectNow)
{
    if (!is_loaded()) {
        return;
    }
    // The lambda's shared_ptr keeps the set alive until the run ends; shared_from_this needs the
    // set to be owned by a shared_ptr.
    workers_->start([self = shared_from_this(), context, connectNow] { self->connect_all(context, connectNow); });
}

void MultiConnectionHelper::connect_all(const ZuvoSrv::Context& context, bool connectNow)
{
    // Held for the whole pass, so the section handlers wait until every namespace has been
    // handled.
    std::lock_guard connectAllLock(connectAllMutex_);
    // By name: an entry that did not parse leaves a gap, and the names after it still count.
    for (const std::string& name : config_.namespace_names()) {
        try {
            connect_one(context, name, connectNow);
        } catch (const std::exception& error) {
            log_worker_failure(name, error.what()); // the other namespaces go on
        }
    }
}

void MultiConnectionHelper::connect_one(const ZuvoSrv::Context& context, const std::string& name, bool connectNow)
{
    const NamespaceSettings settings = config_.get_settings(name);
    const ConnectionPtr old = find_connection(name);
    if (old && old->has_settings(settings)) {
        // With the records of now: up, on its way, or connected here (a handler of this save
        // made it).
        if (connectNow && !old->is_connected() && !old->has_pending_connect()) {
            // The arguments match connect_one's new-connection call below: timeout 0 and automatic
            // retry.
            old->connect_async(context, nullptr, std::string(), std::string(), 0, true);
        }
        return;
    }
    const ConnectionPtr connection = make_connection(name);
    // The new connection is not yet in the map, so no notice can reach it before the list state is
    // copied.
    if (old) {
        // Read without waiting for a pass over the old connection: a pass that sets it later
        // is followed by the next pass, which describes the new one.
        connection->set_list_symbols_state(old->list_symbols_state());
    }
    {
        std::lock_guard lock(connectionsMutex_);
        connections_[name] = connection; // handlers run under connectAllMutex: nobody replaced it
    }
    if (old) {
        old->retire(); // its connect and session, if any, end now
    }
    if (connectNow) {
        connection->connect_async(context, nullptr, std::string(), std::string(), 0, true);
    }
}

void MultiConnectionHelper::log_worker_failure(const std::string& name, const std::string& what) const
{
    try {
        ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_WORKER_FAILED", domain_.c_str())
            .add_parameter(name)
            .add_parameter(what);
    } catch (const std::exception&) {
        // Not even the log line could be made.
    }
}

void MultiConnectionHelper::set_connect_finished_observer(UaHmiNamespaceConnection::ConnectFinishedHandler observer)
{
    std::lock_guard lock(handlerMutex_);
    connectFinishedObserver_ = std::move(observer);
}

void MultiConnectionHelper::connect_finished(const std::string& name, const UaHmiNamespaceConnection& connection)
{
    // Compared by address, since two connections of one name can exist while one is being retired.
    if (find_connection(name).get() != &connection) {
        return; // replaced or removed meanwhile: the newer connection reports its own connects
    }
    const std::uint32_t status = connection.last_connect_status();
    // The status is recorded before the observer runs, so an observer reading the configuration
    // sees it.
    config_.record_connect_status(name, status);
    UaHmiNamespaceConnection::ConnectFinishedHandler observer;
    {
        std::lock_guard lock(handlerMutex_);
        observer = connectFinishedObserver_;
    }
    // Called with no lock held: the copy taken above lets a concurrent
    // set_connect_finished_observer replace the handler without waiting.
    if (observer) {
        observer(name, status);
    }
}

bool MultiConnectionHelper::take_own_write_back_notice(const ZuvoSrv::Context& context, const std::string& path)
{
    // A null host or any path outside "securitySettings::" is never one of the set's own
    // write-backs.
    if (host_ == nullptr || !path.starts_with("securitySettings::")) {
        return false;
    }
    const ZuvoSrv::Value written = host_->read_config(context, path.c_str());
    // A value that is missing or not a string is not taken.
    if (written.type() != ZuvoSrv::ValueType::String) {
        return false;
    }
    const std::string text = written.as_string();
    // The snapshot lets each connection be asked without connectionsMutex held; the first one that
    // claims the notice ends the search, so it is taken at most once.
    for (const ConnectionPtr& connection : snapshot()) {
        // The model's record takes the text as written; nothing is reloaded, nothing reconnects.
        if (connection->take_own_write_back_notice(path, text)) {
            config_.take_written_back(path, text);
            return true;
        }
    }
    return false;
}

std::vector<MultiConnectionHelper::ConnectionPtr> MultiConnectionHelper::snapshot() const
{
    std::lock_guard lock(connectionsMutex_);
    std::vector<ConnectionPtr> all;
    all.reserve(connections_.size());
    for (const auto& [name, connection] : connections_) {
        all.push_back(connection);
    }
    return all;
}

} // namespace ZuvoOpcUa
