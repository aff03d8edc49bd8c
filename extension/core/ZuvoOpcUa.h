// ZuvoOpcUa: the extension's main object. It implements the host's extension interface and the
// request, shutdown and configuration listeners, and owns every long-lived part of the client.
//
// Threads: host threads call init, handle_request (several at once), the configuration
// listener and handle_shutdown; the timer service runs its own two workers; the connection
// set's workers (connect-all, connects, status recorders) run in `workers`, which shutdown and
// destruction wait for, with a time limit, before the OPC UA client platform is cleaned up.
// Lock order: symbolListMutex before any lock of the connection set or a connection;
// requestLock (exclusive while a path resolves) before a connection's connect lock.
#pragma once

#include "connections/set/MultiConnectionHelper.h"
#include "connections/workers/WorkerGroup.h"
#include "extension/core/GroupBrowseCache.h"
#include "extension/core/PendingSymbolRead.h"
#include "extension/core/SchemaQueries.h"
#include "extension/core/SymbolPathCache.h"
#include "mapping/schema/UaSchemaGenerator.h"
#include "host/api/Interfaces.h"
#include "support/timer/TimerService.h"

#include <chrono>
#include <string>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace ZuvoOpcUa {

class ZuvoOpcUa final : public ZuvoSrv::IZuvoSrvExt,
                        public ZuvoSrv::IZuvoSrvRequestListener,
                        public ZuvoSrv::IZuvoSrvShutdownListener,
                        public ZuvoSrv::IZuvoSrvConfigListener {
public:
    // Builds every member and starts the timer service's two workers; registers nothing.
    explicit ZuvoOpcUa(ZuvoSrv::IZuvoSrvExtHost* host);
    ~ZuvoOpcUa() override;

    ZuvoOpcUa(const ZuvoOpcUa&) = delete;
    ZuvoOpcUa& operator=(const ZuvoOpcUa&) = delete;

    // IZuvoSrvExt
    ZuvoSrv::ResultPair init(ZuvoSrv::Context context) override;
    ZuvoSrv::String error_text(uint32_t code) override;

    // IZuvoSrvRequestListener
    void handle_request(ZuvoSrv::Context context, ZuvoSrv::CommandGroup& commands) override;

    // IZuvoSrvShutdownListener
    ZuvoSrv::ErrorValue handle_shutdown(ZuvoSrv::Context context) override;

    // IZuvoSrvConfigListener: the first three only answer success.
    ZuvoSrv::ResultPair handle_config_begin_update(ZuvoSrv::Context context) override;
    ZuvoSrv::ResultPair handle_config_end_update(ZuvoSrv::Context context) override;
    ZuvoSrv::ResultPair handle_config_reloaded(ZuvoSrv::Context context) override;
    ZuvoSrv::ResultPair handle_config_changed(ZuvoSrv::Context context, const char* path) override;
    ZuvoSrv::ResultPair handle_config_removed(ZuvoSrv::Context context, const char* path) override;
    ZuvoSrv::ResultPair handle_config_renamed(ZuvoSrv::Context context, const char* oldPath,
                                              const char* newPath) override;

    bool is_stopping() const { return stopping.load(); }
    // The connection set; empty until init.
    std::shared_ptr<MultiConnectionHelper> connection_set() const;
    // How many symbol lists the rebuild has published (0 before the first).
    std::uint64_t symbol_list_generation() const { return symbolListGeneration.load(); }

    // How long shutdown and destruction wait for the connection set's workers.
    static constexpr std::chrono::milliseconds kWorkerWaitLimit{15'000};

private:
    // Fills the command's read value with the state of every configured namespace.
    void answer_diagnostics(ZuvoSrv::Command& command);
    void answer_list_symbols(ZuvoSrv::Command& command);
    void answer_get_definitions(ZuvoSrv::Command& command);
    // "GetSchema": writes the result (and result string, and on success the read value) into
    // the command and returns the extension result.
    std::uint32_t answer_get_schema(ZuvoSrv::Command& command);
    // Symbol commands: phase 1 resolves and queues one command (returns its extension result),
    // browsing through the group's child listings; phase 3 executes the queued records after the
    // batched reads, which note the node classes of paths resolved for the group in the cache.
    // What the symbol commands of one group share while they are prepared.
    struct SymbolGroup {
        std::shared_ptr<MultiConnectionHelper> connections;   // taken once per group
        // The connections found by namespace name in this group, most recent first.
        std::vector<std::pair<std::string, std::shared_ptr<UaHmiNamespaceConnection>>> found;
        GroupBrowseCache children;   // child listings browsed for this group's paths
        std::string text;            // the symbol text of the command being prepared
        std::shared_ptr<UaHmiNamespaceConnection> connection(const std::string& namespaceName);
    };
    std::uint32_t prepare_symbol_command(ZuvoSrv::Command& command, const char* mapping,
                                         std::vector<PendingSymbolRead>& pending, SymbolGroup& group);
    void note_resolved_node_classes(const std::vector<PendingSymbolRead>& pending);
    void execute_pending_records(std::vector<PendingSymbolRead>& pending);
    static constexpr int kGetSchemaStateChecks = 100;
    static constexpr std::chrono::milliseconds kGetSchemaStateInterval{100};

    // Configuration notices: the removal routing, and the section handler of a path's section.
    ZuvoSrv::ResultPair apply_config_removal(ZuvoSrv::Context context, const char* path);
    void route_to_section_handler(const ZuvoSrv::Context& context, const std::string& path, const std::string& entry);
    // Symbol-list passes that configuration changes start or cancel.
    void forget_resolved_paths(const std::string& section, const std::string& entry);
    void cancel_symbol_list_pass();
    // A retry names the list generation it was asked for (see rebuild_symbol_schema).
    void start_symbol_list_pass(std::optional<std::uint64_t> retryOfGeneration = std::nullopt);
    void forget_namespace_schemas(const std::string& namespaceName);
    // Another server took over the namespace's endpoint: its resolved paths and described types
    // are dropped and the symbol list is rebuilt.
    void server_changed(const std::string& namespaceName);
    // Waits for the workers (bounded) and releases the platform; both only once.
    void stop_workers_and_platform();

    // The symbol-list rebuild (extension/symbols): one pass over every configured namespace,
    // run on a tracked worker; an incomplete pass asks for a retry after kSymbolListRetryMs.
    // A retry names the list generation it was asked for and gives way to any newer pass.
    void rebuild_symbol_schema(std::optional<std::uint64_t> retryOfGeneration = std::nullopt);
    // The pass itself, with symbolListMutex held.
    void run_symbol_list_pass();
    std::uint32_t build_namespace_schema(const std::shared_ptr<UaHmiNamespaceConnection>& connection,
                                         const UaExpandedNodeId& startNode, ZuvoSrv::Value& readValue);
    void schedule_symbol_list_retry(std::uint64_t generation);
    static constexpr std::uint64_t kSymbolListRetryMs = 5'000;

    // Members in construction order; destruction runs in reverse.
    ZuvoSrv::TimerService timerService;
    std::shared_ptr<WorkerGroup> workers;                // created by init
    std::shared_ptr<MultiConnectionHelper> connectionSet; // created by init
    mutable std::mutex connectionSetMutex;               // guards the two pointers above
    bool platformStarted = false;                        // guarded by connectionSetMutex
    ZuvoSrv::IZuvoSrvExtHost* host;                       // not owned
    std::shared_ptr<ZuvoSrv::Value> symbolList;          // cached "ListSymbols" answer
    std::timed_mutex symbolListMutex;                    // held for a whole symbol-list pass
    // "GetSchema" compiles the cached list once per generation (both written with
    // symbolListMutex held; the generation is read without it by symbol_list_generation).
    std::atomic<std::uint64_t> symbolListGeneration{0};
    std::uint64_t compiledGeneration = 0;
    std::shared_ptr<ZuvoSrv::JsonSchema> compiledSymbolList;
    std::atomic<bool> rebuildRequested{false};
    std::atomic<bool> rebuildRunning{false};
    std::shared_mutex requestLock;                       // shared while a command executes
    SymbolPathCache pathCache;                           // resolved symbol texts
    std::atomic<bool> stopping{false};
    UaSchemaGenerator schemaGenerator;                   // describes namespaces for the symbol list
    ZuvoSrv::Context context;                            // copy of the init Context
};

} // namespace ZuvoOpcUa
