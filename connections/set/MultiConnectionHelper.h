// MultiConnectionHelper: the extension's set of server connections: the configuration model,
// one UaHmiNamespaceConnection per namespace name, the four flags that say which configuration
// sections have been handled, the section handlers that follow configuration notices, and the
// connect-all worker that brings every namespace up.
//
// Threads: host threads construct it and deliver notices (the section handlers); request
// threads, diagnostics and symbol-list passes look connections up; workers of the shared
// WorkerGroup run connect-all, connects and status recorders, each holding a shared pointer to
// what it works on. `connectAllMutex` serialises the handlers, connect-all runs and status
// recorders; `connectionsMutex` guards the map. Lock order: connectAllMutex, the
// configuration's lock, connectionsMutex, a connection's listSymbolsMutex or connectMutex,
// its stateMutex.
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
    // records are unchanged and that is connected or connecting is kept as it is.
    void connect_all(const ZuvoSrv::Context& context, bool connectNow);
    void start_status_recorder(const std::string& name, const ConnectionPtr& connection);
    // Given to every connection made from now on (UaHmiNamespaceConnection::set_server_change_handler).
    void set_server_change_handler(UaHmiNamespaceConnection::ServerChangeHandler handler);
    // Worker body: waits until the connection's connect attempts have finished, then records
    // its status for the namespace (when it is still the namespace's connection).
    void record_connect_status(const std::string& name, const ConnectionPtr& connection);

    // Section handlers: reload the section, mark it handled, give the connections whose
    // namespace names the entry their new record, and reconnect those that had one.
    void on_advanced_settings_changed(const ZuvoSrv::Context& context, const std::string& name);
    void on_connection_settings_changed(const ZuvoSrv::Context& context, const std::string& name);
    void on_security_settings_changed(const ZuvoSrv::Context& context, const std::string& name);
    // Also adds connections for new namespaces and removes those whose namespace is gone.
    void on_namespaces_changed(const ZuvoSrv::Context& context, const std::string& name);
    void add_namespace_connection(const ZuvoSrv::Context& context, const std::string& name);
    // Closes the connection's session and removes it from the set.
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
    // A section without entries gets no notice: each handler counts the sections it finds
    // empty as handled, so that the namespaces still come up once every other section is (and
    // report the entry they lack). When that completes the four, a connect-all run starts. The
    // caller holds connectAllMutex.
    void note_empty_sections(const ZuvoSrv::Context& context);
    // Reconnects one connection once all sections are loaded (and starts a connect-all run).
    void reconnect(const ZuvoSrv::Context& context, UaHmiNamespaceConnection& connection,
                   bool allowCertificateCreation);
    ConnectionPtr make_connection(const std::string& name);

    std::mutex handlerMutex_; // guards serverChangeHandler; taken last, nothing under it
    UaHmiNamespaceConnection::ServerChangeHandler serverChangeHandler_;
    std::map<std::string, ConnectionPtr> connections_;
    MultiConnectionConfiguration config_;
    ZuvoSrv::IZuvoSrvExtHost* host_; // not owned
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
