// The section handlers of the connection set: what a configuration notice for one entry of
// "namespaces", "connectionSettings", "securitySettings" or "advancedSettings" changes.
//
// Every handler visits every connection (in name order) and gives a connection only the entry
// that its own namespace names. A handler holds connectAllMutex for its run and the map's lock
// only to copy the connections; it makes no network call and waits for no connect: a
// connection whose records changed has its session withdrawn at once (no command uses it
// again) and gets a connect on a worker, which closes that session on the server first.
#include "connections/set/MultiConnectionHelper.h"

#include <atomic>
#include <set>
#include <utility>

namespace ZuvoOpcUa {

void MultiConnectionHelper::reconnect(const ZuvoSrv::Context& context, UaHmiNamespaceConnection& connection,
                                      bool allowCertificateCreation)
{
    if (!is_loaded()) {
        return; // connections come up once every section has been handled
    }
    (void)connection.withdraw_outdated_session();
    connection.connect_async(context, nullptr, std::string(), std::string(), connection.connect_timeout_ms(),
                             allowCertificateCreation);
}

void MultiConnectionHelper::note_empty_sections(const ZuvoSrv::Context& context)
{
    if (is_loaded()) {
        return;
    }
    const std::pair<std::atomic<bool>*, const char*> sections[] = {{&namespacesLoaded_, "namespaces"},
                                                                   {&connectionLoaded_, "connectionSettings"},
                                                                   {&advancedLoaded_, "advancedSettings"},
                                                                   {&securityLoaded_, "securitySettings"}};
    for (const auto& [flag, section] : sections) {
        if (!flag->load() && config_.section_is_empty(context, section)) {
            flag->store(true);
        }
    }
}

void MultiConnectionHelper::mark_section_handled(const ZuvoSrv::Context& context, std::atomic<bool>& flag)
{
    const bool loadedBefore = is_loaded();
    flag = true;
    note_empty_sections(context);
    if (!loadedBefore && is_loaded()) {
        // The one run that brings every namespace up; later notices connect what they name.
        start_connect_all(context, true);
    }
}

void MultiConnectionHelper::on_advanced_settings_changed(const ZuvoSrv::Context& context, const std::string& name)
{
    std::lock_guard connectAllLock(connectAllMutex_);
    config_.load_advanced_settings(context);
    mark_section_handled(context, advancedLoaded_);
    config_.load_connection_settings(context);
    const auto record = config_.find_advanced_settings(name);
    if (!record) {
        return;
    }
    for (const ConnectionPtr& connection : snapshot()) {
        const auto ns = connection->hmi_namespace();
        if (!ns || ns->advanced != name) {
            continue;
        }
        const auto current = connection->advanced_settings();
        connection->set_advanced_settings(record);
        // A namespace that was missing its entry connects now that it has one.
        if (!current || current->name == name) {
            reconnect(context, *connection, true);
        }
    }
}

void MultiConnectionHelper::on_connection_settings_changed(const ZuvoSrv::Context& context, const std::string& name)
{
    std::lock_guard connectAllLock(connectAllMutex_);
    config_.load_connection_settings(context);
    mark_section_handled(context, connectionLoaded_);
    const auto record = config_.find_connection_settings(name);
    if (!record) {
        return;
    }
    for (const ConnectionPtr& connection : snapshot()) {
        const auto ns = connection->hmi_namespace();
        if (!ns || ns->connection != name) {
            continue;
        }
        const auto current = connection->connection_settings();
        connection->set_connection_settings(record);
        if (!current && !is_loaded()) {
            // A connection without settings so far is connected at once, whatever the flags say.
            connection->connect_async(context, nullptr, std::string(), std::string(),
                                      MultiConnectionConfiguration::kDefaultConnectTimeoutMs, true);
        } else {
            reconnect(context, *connection, true);
        }
    }
}

void MultiConnectionHelper::on_security_settings_changed(const ZuvoSrv::Context& context, const std::string& name)
{
    std::lock_guard connectAllLock(connectAllMutex_);
    config_.load_security_settings(context);
    mark_section_handled(context, securityLoaded_);
    const auto record = config_.find_security_settings(name);
    if (!record) {
        return;
    }
    for (const ConnectionPtr& connection : snapshot()) {
        const auto ns = connection->hmi_namespace();
        if (!ns || ns->security != name) {
            continue;
        }
        const auto current = connection->security_settings();
        // What the connection uses already, but for the client certificate texts that its own
        // write-back has not finished writing: nothing changes for it.
        if (current && current->name == name && current->same_as_written_back(*record)) {
            continue;
        }
        connection->set_security_settings(record);
        if (!current || current->name == name) {
            // As at start: a client certificate the entry lacks is created and written back, so
            // that a change a start with the new file could make reaches Good as well.
            reconnect(context, *connection, true);
        }
    }
}

void MultiConnectionHelper::on_namespaces_changed(const ZuvoSrv::Context& context, const std::string& name)
{
    std::lock_guard connectAllLock(connectAllMutex_);
    config_.load_namespaces(context);
    mark_section_handled(context, namespacesLoaded_);
    if (is_loaded()) {
        // An entry that a new or changed namespace names may come in the same save, its own notice
        // still to come (the host sends "namespaces" first): the namespace connects with it now
        // instead of reporting it missing, and that notice then finds nothing changed.
        config_.load_connection_settings(context);
        config_.load_advanced_settings(context);
        config_.load_security_settings(context);
    }

    std::set<std::string> added;
    for (const auto& record : config_.namespace_records()) {
        if (!find_connection(record->name) && add_namespace_connection_locked(context, record->name)) {
            added.insert(record->name);
        }
    }

    // Namespaces that are gone lose their connection, and with it their session.
    std::vector<std::string> gone;
    {
        std::lock_guard lock(connectionsMutex_);
        for (const auto& [connectionName, connection] : connections_) {
            if (!connectionName.empty() && !config_.find_namespace(connectionName)) {
                gone.push_back(connectionName);
            }
        }
    }
    for (const std::string& goneName : gone) {
        remove_namespace_connection_locked(goneName);
    }

    if (added.contains(name)) {
        return; // a connection created in this run already took the current records
    }
    const NamespaceSettings settings = config_.get_settings(name);
    const ConnectionPtr connection = settings.hmiNamespace ? find_connection(name) : ConnectionPtr();
    if (!connection) {
        return;
    }
    if (connection->has_settings(settings) && (connection->is_connected() || connection->has_pending_connect())) {
        // Nothing it uses changed: the namespace index is read again, on a worker.
        (void)workers_->start([connection] { connection->update_namespace_index(); });
        return;
    }
    connection->set_hmi_namespace(settings.hmiNamespace);
    connection->set_security_settings(settings.securitySettings);
    connection->set_advanced_settings(settings.advancedSettings);
    connection->set_connection_settings(settings.connectionSettings);
    reconnect(context, *connection, true); // the namespace index is read once it is connected
}

void MultiConnectionHelper::add_namespace_connection(const ZuvoSrv::Context& context, const std::string& name)
{
    std::lock_guard connectAllLock(connectAllMutex_);
    add_namespace_connection_locked(context, name);
}

MultiConnectionHelper::ConnectionPtr
MultiConnectionHelper::add_namespace_connection_locked(const ZuvoSrv::Context& context, const std::string& name)
{
    if (name.empty()) {
        return {};
    }
    config_.load_namespaces(context);
    ConnectionPtr connection = make_connection(name);
    bool inserted = false;
    {
        std::lock_guard lock(connectionsMutex_);
        inserted = connections_.emplace(name, connection).second;
    }
    if (inserted) {
        reconnect(context, *connection, true);
    }
    return inserted ? connection : ConnectionPtr();
}

void MultiConnectionHelper::remove_namespace_connection(const std::string& name)
{
    std::lock_guard connectAllLock(connectAllMutex_);
    remove_namespace_connection_locked(name);
}

void MultiConnectionHelper::remove_namespace_connection_locked(const std::string& name)
{
    if (name.empty()) {
        return;
    }
    ConnectionPtr removed;
    {
        std::lock_guard lock(connectionsMutex_);
        const auto it = connections_.find(name);
        if (it == connections_.end()) {
            return;
        }
        removed = it->second;
        connections_.erase(it);
    }
    // No longer found by anyone; a connect under way ends first, then the session closes on a
    // worker.
    removed->close_async();
}

} // namespace ZuvoOpcUa
