// MultiConnectionHelper: the extension's set of server connections: the configuration model,
// one UaHmiNamespaceConnection per namespace name, the four flags that say which configuration
// sections have been handled, the section handlers that follow configuration notices, and the
// connect-all run that brings every namespace up once all four sections are handled.
//
// Connects grow with the namespaces, not with their square: connect-all runs once, when the
// fourth section is handled; after that a notice connects only the namespaces whose entries it
// names, each connection has at most one connect under way (its ConnectSlot), and connects run on
// the shared WorkerGroup, which no silent server holds up (it has room for a thread more for each
// of its threads that waits on a server). A
// connection reports the end of each connect itself (its status is recorded then), so no worker
// waits for one, and retries a failed connect on its own.
//
// A handler gives a connection whose namespace names the entry the records of now, all four at
// once (UaHmiNamespaceConnection::apply_settings): a connect under way with other records stops,
// a session opened with other records, or missing an entry now, is withdrawn and shut down, and a
// connect is asked for. An entry removed from its section is gone from the model too, so such a
// namespace answers as one that names a missing entry. A removed namespace's connection, and one
// that connect-all replaces, is retired: its connect and sessions end at once, no worker waits.
//
// Threads and locks (`connectAllMutex` serialises the handlers and the connect-all run,
// `connectionsMutex` guards the map; their order): connections/THREADS.md.
#pragma once

#include "connections/config/MultiConnectionConfiguration.h"
#include "connections/connection/UaHmiNamespaceConnection.h"
#include "connections/workers/WorkerGroup.h"
#include "host/api/Context.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace ZuvoSrv {
class IZuvoSrvExtHost;
}

namespace ZuvoOpcUa {

class MultiConnectionHelper : public std::enable_shared_from_this<MultiConnectionHelper> {
public:
    using ConnectionPtr = std::shared_ptr<UaHmiNamespaceConnection>;

    // Builds the configuration and loads "namespaces", "connectionSettings",
    // "advancedSettings" and "securitySettings", each only when the one before loaded; then
    // clears the four flags: connections come up through the section handlers.
    MultiConnectionHelper(const ZuvoSrv::Context& context, ZuvoSrv::IZuvoSrvExtHost* host,
                          std::shared_ptr<WorkerGroup> workers);

    MultiConnectionHelper(const MultiConnectionHelper&) = delete;
    MultiConnectionHelper& operator=(const MultiConnectionHelper&) = delete;

    ConnectionPtr find_connection(const std::string& name) const;
    // The names of every connection, in name order.
    std::vector<std::string> connection_names() const;
    // All four sections have been handled.
    bool is_loaded() const;
    const MultiConnectionConfiguration& configuration() const { return config_; }
    MultiConnectionConfiguration& configuration() { return config_; }
    const std::shared_ptr<WorkerGroup>& worker_group() const { return workers_; }

    // Starts the connect-all worker when all four sections are loaded; otherwise does nothing.
    void start_connect_all(const ZuvoSrv::Context& context, bool connectNow);
    // Worker body: gives every namespace a connection that matches its current records and,
    // with connectNow, connects those that are neither up nor connecting. A connection whose
    // records are unchanged is kept; one whose records changed is replaced by a new connection
    // (carrying its list state) and retired. Waits for nothing.
    void connect_all(const ZuvoSrv::Context& context, bool connectNow);
    // Given to every connection made from now on (UaHmiNamespaceConnection::set_server_change_handler).
    void set_server_change_handler(UaHmiNamespaceConnection::ServerChangeHandler handler);
    // Told the namespace's name and status after each connect of the namespace's connection ends,
    // on the connecting thread (a worker or a host request thread), with no lock of the set held.
    void set_connect_finished_observer(UaHmiNamespaceConnection::ConnectFinishedHandler observer);
    // A connection's connect has ended (the connections call it through their finished handler):
    // when it is still the namespace's connection, records its status for the namespace and tells
    // the observer.
    void connect_finished(const std::string& name, const UaHmiNamespaceConnection& connection);

    // Whether the notice of `path` is one of the configuration writes a connection made itself
    // (the client certificate and key written back, with the content written): that one changes
    // nothing a connection uses, and is taken (once) here: no section is reloaded, nothing
    // reconnects (the model's record holds the texts already: the setup wrote them into it). Any
    // other notice, of the same entry too, answers false and takes nothing.
    bool take_own_write_back_notice(const ZuvoSrv::Context& context, const std::string& path);
    // Section handlers: reload the section, mark it handled, give the connections whose
    // namespace names the entry the records of now, and reconnect those whose records changed
    // (also when the entry is gone: they then answer BadConfigurationError).
    void on_advanced_settings_changed(const ZuvoSrv::Context& context, const std::string& name);
    void on_connection_settings_changed(const ZuvoSrv::Context& context, const std::string& name);
    void on_security_settings_changed(const ZuvoSrv::Context& context, const std::string& name);
    // Also adds connections for new namespaces and retires those whose namespace is gone. The
    // section is read again only when the entry named differs from the model (a save that adds
    // many namespaces reloads it once, at the first of their notices).
    void on_namespaces_changed(const ZuvoSrv::Context& context, const std::string& name);
    void add_namespace_connection(const ZuvoSrv::Context& context, const std::string& name);
    // Retires the connection (its connect and sessions end at once) and removes it from the set.
    void remove_namespace_connection(const std::string& name);

    // The extension is shutting down: every connection the set ever made (also those it has
    // replaced, which may still be connecting) shuts its session down at once, a connect or a
    // discovery under way ends, and no connect reaches a server any more. Calls waiting for an
    // answer end with BadShutdown. Returns without waiting for the servers.
    void shutdown();

private:
    // The same, for callers that hold connectAllMutex. add returns the new connection, or an
    // empty pointer when the name had one.
    ConnectionPtr add_namespace_connection_locked(const ZuvoSrv::Context& context, const std::string& name);
    void remove_namespace_connection_locked(const std::string& name);
    // What differs between the three entry sections' handlers.
    struct EntrySection;
    void on_entry_changed(const ZuvoSrv::Context& context, const EntrySection& section, const std::string& name);

    // A section without entries gets no notice: each handler counts the sections it finds
    // empty as handled, so that the namespaces still come up once every other section is (and
    // report the entry they lack). The caller holds connectAllMutex.
    void note_empty_sections(const ZuvoSrv::Context& context);
    // Gives the connection `settings` (withdrawing a session they no longer allow) and, once all
    // sections are loaded, asks for a connect (one runs at a time per connection).
    void reconnect(const ZuvoSrv::Context& context, UaHmiNamespaceConnection& connection,
                   const NamespaceSettings& settings);
    // The connections, copied under connectionsMutex.
    std::vector<ConnectionPtr> snapshot() const;
    // Sets a section's flag; when that completes the four, starts the one connect-all run. The
    // caller holds connectAllMutex.
    void mark_section_handled(const ZuvoSrv::Context& context, std::atomic<bool>& flag);
    ConnectionPtr make_connection(const std::string& name);
    // connect_all for one namespace.
    void connect_one(const ZuvoSrv::Context& context, const std::string& name, bool connectNow);
    // OPCUA_WORKER_FAILED naming the namespace (empty: work of the whole set).
    void log_worker_failure(const std::string& name, const std::string& what) const;

    std::mutex handlerMutex_; // guards the two handlers below; taken last, nothing under it
    UaHmiNamespaceConnection::ServerChangeHandler serverChangeHandler_;
    UaHmiNamespaceConnection::ConnectFinishedHandler connectFinishedObserver_;
    std::map<std::string, ConnectionPtr> connections_;
    MultiConnectionConfiguration config_;
    ZuvoSrv::IZuvoSrvExtHost* host_; // not owned
    const std::string domain_;       // of the context the set was made with, for its log lines
    std::shared_ptr<WorkerGroup> workers_;
    std::mutex connectAllMutex_;
    mutable std::mutex connectionsMutex_;
    std::atomic<bool> namespacesLoaded_{false};
    std::atomic<bool> advancedLoaded_{false};
    std::atomic<bool> securityLoaded_{false};
    std::atomic<bool> connectionLoaded_{false};
    std::stop_source stopSource_; // its token goes to every connection
};

} // namespace ZuvoOpcUa
