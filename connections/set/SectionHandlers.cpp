// The section handlers of the connection set: what a configuration notice for one entry of
// "namespaces", "connectionSettings", "securitySettings" or "advancedSettings" changes.
//
// The three entry sections share one handler, their differences as data (EntrySection): every
// connection whose namespace names the entry is given the records of now, all four at once, and
// reconnected when they changed, the entry gone too (it then answers BadConfigurationError and
// logs the missing entry). A handler holds connectAllMutex for its run and the map's lock only to
// copy the connections; it waits for no connect and no server: a connection whose records
// changed stops its connect under way and shuts down a session they no longer allow, at once.
#include "connections/set/MultiConnectionHelper.h"

#include <atomic>
#include <set>
#include <utility>

namespace ZuvoOpcUa {

struct MultiConnectionHelper::EntrySection {
    bool (MultiConnectionConfiguration::*load)(const ZuvoSrv::Context&);
    std::atomic<bool> MultiConnectionHelper::*handled;
    std::string UaHmiNamespace::*entryOfNamespace; // the member of a namespace that names the entry
    // Before every section is handled, a connection that had no record of this section connects
    // at once with the default time-out (the connection section only).
    bool connectsBeforeLoaded;
    // Sections read again with this one (the advanced handler reloads the connection section).
    bool alsoReloadsConnectionSettings;
};

void MultiConnectionHelper::reconnect(const ZuvoSrv::Context& context, UaHmiNamespaceConnection& connection,
                                      const NamespaceSettings& settings)
{
    (void)connection.apply_settings(settings);
    if (!is_loaded()) {
        return; // connections come up once every section has been handled
    }
    // 0: the time-out of the connection entry in the connect's own snapshot.
    connection.connect_async(context, nullptr, std::string(), std::string(), 0, true);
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
        try {
            start_connect_all(context, true);
        } catch (const std::exception& error) {
            // No thread for it: the notice is applied all the same; each later notice, and the
            // retries, connect what they name.
            log_worker_failure(std::string(), error.what());
        }
    }
}

void MultiConnectionHelper::on_entry_changed(const ZuvoSrv::Context& context, const EntrySection& section,
                                             const std::string& name)
{
    std::lock_guard connectAllLock(connectAllMutex_);
    (config_.*section.load)(context);
    mark_section_handled(context, this->*section.handled);
    if (section.alsoReloadsConnectionSettings) {
        config_.load_connection_settings(context);
    }
    for (const ConnectionPtr& connection : snapshot()) {
        const NamespaceSettings settings = config_.get_settings(connection->name);
        const auto ns = settings.hmiNamespace ? settings.hmiNamespace : connection->hmi_namespace();
        if (!ns || (*ns).*section.entryOfNamespace != name) {
            continue;
        }
        if (connection->has_settings(settings)) {
            continue; // nothing it uses changed
        }
        if (const auto current = connection->security_settings();
            current && settings.securitySettings && current->name == settings.securitySettings->name &&
            current->same_as_written_back(*settings.securitySettings) &&
            connection->has_settings(NamespaceSettings{settings.hmiNamespace, current, settings.advancedSettings,
                                                       settings.connectionSettings})) {
            // What the connection uses already, but for the client certificate texts that its own
            // write-back has not finished writing: nothing changes for it.
            continue;
        }
        if (section.connectsBeforeLoaded && !is_loaded() && !connection->connection_settings()) {
            // A connection without settings so far is connected at once, whatever the flags say.
            (void)connection->apply_settings(settings);
            connection->connect_async(context, nullptr, std::string(), std::string(),
                                      MultiConnectionConfiguration::kDefaultConnectTimeoutMs, true);
            continue;
        }
        reconnect(context, *connection, settings);
    }
}

void MultiConnectionHelper::on_advanced_settings_changed(const ZuvoSrv::Context& context, const std::string& name)
{
    static const EntrySection advanced{&MultiConnectionConfiguration::load_advanced_settings,
                                       &MultiConnectionHelper::advancedLoaded_, &UaHmiNamespace::advanced, false, true};
    on_entry_changed(context, advanced, name);
}

void MultiConnectionHelper::on_connection_settings_changed(const ZuvoSrv::Context& context, const std::string& name)
{
    static const EntrySection connection{&MultiConnectionConfiguration::load_connection_settings,
                                         &MultiConnectionHelper::connectionLoaded_, &UaHmiNamespace::connection, true,
                                         false};
    on_entry_changed(context, connection, name);
}

void MultiConnectionHelper::on_security_settings_changed(const ZuvoSrv::Context& context, const std::string& name)
{
    static const EntrySection security{&MultiConnectionConfiguration::load_security_settings,
                                       &MultiConnectionHelper::securityLoaded_, &UaHmiNamespace::security, false,
                                       false};
    on_entry_changed(context, security, name);
}

void MultiConnectionHelper::on_namespaces_changed(const ZuvoSrv::Context& context, const std::string& name)
{
    std::lock_guard connectAllLock(connectAllMutex_);
    // A save that adds many namespaces reloads the section at the first of their notices; the
    // others find their entry loaded already.
    const bool reload = !namespacesLoaded_.load() || !config_.namespace_entry_is_current(context, name);
    if (reload) {
        config_.load_namespaces(context);
    }
    mark_section_handled(context, namespacesLoaded_);
    if (reload && is_loaded()) {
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
    // The configuration is asked outside connectionsMutex (its lock comes first: THREADS.md).
    std::vector<std::string> gone = connection_names();
    std::erase_if(gone, [&](const std::string& connectionName) {
        return connectionName.empty() || config_.find_namespace(connectionName);
    });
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
    if (connection->has_settings(settings) && connection->has_pending_connect()) {
        return; // nothing it uses changed, and the connect on its way reads the index once it is up
    }
    if (connection->has_settings(settings) && connection->is_connected()) {
        // Nothing it uses changed: the namespace index is read again, on a worker.
        try {
            (void)workers_->start([self = shared_from_this(), connection] {
                try {
                    connection->update_namespace_index();
                } catch (const std::exception& error) {
                    self->log_worker_failure(connection->name, error.what());
                }
            });
        } catch (const std::exception& error) {
            log_worker_failure(connection->name, error.what()); // the index keeps its value
        }
        return;
    }
    reconnect(context, *connection, settings); // the namespace index is read once it is connected
}

void MultiConnectionHelper::add_namespace_connection(const ZuvoSrv::Context& context, const std::string& name)
{
    std::lock_guard connectAllLock(connectAllMutex_);
    if (!name.empty()) {
        config_.load_namespaces(context);
    }
    add_namespace_connection_locked(context, name);
}

MultiConnectionHelper::ConnectionPtr
MultiConnectionHelper::add_namespace_connection_locked(const ZuvoSrv::Context& context, const std::string& name)
{
    if (name.empty()) {
        return {};
    }
    ConnectionPtr connection = make_connection(name);
    bool inserted = false;
    {
        std::lock_guard lock(connectionsMutex_);
        inserted = connections_.emplace(name, connection).second;
    }
    if (!inserted) {
        return {};
    }
    reconnect(context, *connection, config_.get_settings(name));
    return connection;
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
    // No longer found by anyone; its connect under way and its sessions end now.
    removed->retire();
}

} // namespace ZuvoOpcUa
