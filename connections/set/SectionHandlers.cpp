// The section handlers of the connection set: what a configuration notice for one entry of
// "namespaces", "connectionSettings", "securitySettings" or "advancedSettings" changes.
//
// Every handler visits every connection (in name order) and gives a connection only the entry
// that its own namespace names.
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
    const auto settings = connection.connection_settings();
    const std::int32_t timeout =
        settings ? settings->connectionTimeout : MultiConnectionConfiguration::kDefaultConnectTimeoutMs;
    connection.connect_async(context, nullptr, std::string(), std::string(), timeout, allowCertificateCreation);
    start_connect_all(context, true);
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
    bool marked = false;
    for (const auto& [flag, section] : sections) {
        if (!flag->load() && config_.section_is_empty(context, section)) {
            flag->store(true);
            marked = true;
        }
    }
    if (marked && is_loaded()) {
        start_connect_all(context, true);
    }
}

void MultiConnectionHelper::on_advanced_settings_changed(const ZuvoSrv::Context& context, const std::string& name)
{
    std::lock_guard connectAllLock(connectAllMutex_);
    config_.load_advanced_settings(context);
    advancedLoaded_ = true;
    note_empty_sections(context);
    config_.load_connection_settings(context);
    const auto record = config_.find_advanced_settings(name);

    std::lock_guard lock(connectionsMutex_);
    for (const auto& [connectionName, connection] : connections_) {
        const auto ns = connection->hmi_namespace();
        if (!ns || ns->advanced != name || !record) {
            continue;
        }
        const auto connectLock = connection->hold_connects();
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
    connectionLoaded_ = true;
    note_empty_sections(context);
    const auto record = config_.find_connection_settings(name);

    std::lock_guard lock(connectionsMutex_);
    for (const auto& [connectionName, connection] : connections_) {
        const auto ns = connection->hmi_namespace();
        if (!ns || ns->connection != name || !record) {
            continue;
        }
        const auto connectLock = connection->hold_connects();
        const auto current = connection->connection_settings();
        if (!current) {
            // A connection without settings so far is connected at once, whatever the flags say.
            connection->connect_async(context, nullptr, std::string(), std::string(),
                                      MultiConnectionConfiguration::kDefaultConnectTimeoutMs, true);
            start_connect_all(context, true);
            connection->set_connection_settings(record);
        } else {
            connection->set_connection_settings(record);
            reconnect(context, *connection, true);
        }
    }
}

void MultiConnectionHelper::on_security_settings_changed(const ZuvoSrv::Context& context, const std::string& name)
{
    std::lock_guard connectAllLock(connectAllMutex_);
    config_.load_security_settings(context);
    securityLoaded_ = true;
    note_empty_sections(context);
    const auto record = config_.find_security_settings(name);

    std::lock_guard lock(connectionsMutex_);
    for (const auto& [connectionName, connection] : connections_) {
        const auto ns = connection->hmi_namespace();
        if (!ns || ns->security != name || !record) {
            continue;
        }
        const auto current = connection->security_settings();
        // The notice of the connection's own certificate write-back changes nothing it uses:
        // reconnecting would only drop the session it has just opened.
        if (connection->take_own_write_back_notice() && current && current->name == name &&
            current->same_as_written_back(*record)) {
            continue;
        }
        // set_security_settings waits for a running connect of the connection.
        connection->set_security_settings(record);
        if (!current) {
            // A namespace that was missing its entry connects now that it has one.
            reconnect(context, *connection, true);
        } else if (current->name == name) {
            // A security change never creates a client certificate.
            reconnect(context, *connection, false);
        }
    }
}

void MultiConnectionHelper::on_namespaces_changed(const ZuvoSrv::Context& context, const std::string& name)
{
    std::lock_guard connectAllLock(connectAllMutex_);
    config_.load_namespaces(context);
    namespacesLoaded_ = true;
    note_empty_sections(context);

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
    const auto record = config_.find_namespace(name);
    if (!record) {
        return;
    }
    std::lock_guard lock(connectionsMutex_);
    const auto it = connections_.find(name);
    if (it == connections_.end()) {
        return;
    }
    UaHmiNamespaceConnection& connection = *it->second;
    connection.set_hmi_namespace(record);
    connection.update_namespace_index();
    connection.set_security_settings(config_.find_security_settings(record->security));
    connection.set_advanced_settings(config_.find_advanced_settings(record->advanced));
    connection.set_connection_settings(config_.find_connection_settings(record->connection));
    reconnect(context, connection, true);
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
        if (inserted) {
            reconnect(context, *connection, true);
        }
    }
    start_connect_all(context, is_loaded());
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
        const auto connectLock = removed->hold_connects(); // waits for a running connect
        removed->release_session();
        connections_.erase(it);
    }
}

} // namespace ZuvoOpcUa
