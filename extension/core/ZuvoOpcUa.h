// ZuvoOpcUa: the extension's main object. It implements the host's extension interface and the
// request, shutdown and configuration listeners, and owns every long-lived part of the client:
// the timer service, the worker group, the connection set, the symbol-list service (passes,
// the cached list and the commands that read it) and the symbol-command executor (symbol
// commands, batched reads, the path cache). Requests go through one table of command kinds
// (RequestDispatch.cpp).
//
// Threads: host threads call init, handle_request (several at once), the configuration
// listener and handle_shutdown (also while requests run: it ends their calls and connects that
// wait on a server at once, with BadShutdown, so that shutdown never waits for a server); the
// timer service runs its own two workers; the connection set's workers (connect-all, connects and
// their retries, namespace-index reads; a connection reports its own connect outcome) and the
// symbol-list passes run in `workers`, a pool that grows only by its threads that wait on a server; shutdown
// waits for it with a time limit, destruction joins it, before the OPC UA client platform is
// cleaned up (connections/THREADS.md has the table of every thread).
// Locks, outermost first (each part documents its own): the symbol-list service's
// passRunMutex (a pass's) before any lock of the connection set or a connection; a connection's
// command lock (the executor's, one per connection, exclusive while a path of that connection
// resolves) before the connection map and a connection's own short locks.
// connectionSetMutex guards `timerService`, `workers`, `connectionSet` and `platformStarted`; it
// is taken under passRunMutex (by a pass) and nothing is taken under it.
// A stopped timer service cannot run again, so an init after shutdown brings a new one, as it
// brings a new worker group and connection set: init after shutdown works like the first init.
#pragma once

#include "connections/set/MultiConnectionHelper.h"
#include "connections/workers/WorkerGroup.h"
#include "extension/commands/SymbolCommandExecutor.h"
#include "extension/symbols/SymbolListService.h"
#include "host/api/Interfaces.h"
#include "support/timer/TimerService.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ZuvoOpcUa {

class ZuvoOpcUa final : public ZuvoSrv::IZuvoSrvExt,
                        public ZuvoSrv::IZuvoSrvRequestListener,
                        public ZuvoSrv::IZuvoSrvShutdownListener,
                        public ZuvoSrv::IZuvoSrvConfigListener {
public:
    // Builds every member and starts the timer service's two workers (std::system_error when they
    // cannot start); registers nothing.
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

    bool is_stopping() const { return symbolLists_.is_stopping(); }
    // The connection set; empty until init.
    std::shared_ptr<MultiConnectionHelper> connection_set() const;
    // How many symbol lists the rebuild has published (0 before the first).
    std::uint64_t symbol_list_generation() const { return symbolLists_.generation(); }
    // Whether a symbol-list pass runs now.
    bool is_symbol_pass_running() const { return symbolLists_.is_pass_running(); }
    // What the symbol-list passes have done so far (for measurements).
    SymbolListService::PassCounts symbol_pass_counts() { return symbolLists_.pass_counts(); }

    // How long shutdown waits for the connection set's workers before it logs those still
    // running; destruction then joins them (they were told to stop, and every wait on a server
    // ends at a stop), so no worker runs on into a destroyed object.
    static constexpr std::chrono::milliseconds kWorkerWaitLimit{15'000};

private:
    // The worker group; empty until init.
    std::shared_ptr<WorkerGroup> worker_group() const;
    // The timer service of this run (stopped after shutdown, until the next init).
    std::shared_ptr<ZuvoSrv::TimerService> timer_service() const;
    // Stops the timer service of this run; only the first stop of a service does anything.
    void stop_timer_service();

    // Configuration notices: the removal routing, and the section handler of a path's section.
    ZuvoSrv::ResultPair apply_config_removal(ZuvoSrv::Context context, const char* path);
    void route_to_section_handler(const ZuvoSrv::Context& context, const std::string& path, const std::string& entry);
    // Another server took over the namespace's endpoint: its resolved paths and described types
    // are dropped and the symbol list is rebuilt.
    void server_changed(const std::string& namespaceName);
    // Waits for the workers (bounded by kWorkerWaitLimit, or with joinAll until every one has
    // ended) and releases the platform once they have.
    void stop_workers_and_platform(bool joinAll);
    // Shuts every session of the connection set down at once (calls and connects in flight end
    // with BadShutdown) and keeps it from connecting again.
    void stop_connections();

    // Members in construction order; destruction runs in reverse.
    std::shared_ptr<ZuvoSrv::TimerService> timerService_;  // runs the symbol-list retries
    std::shared_ptr<WorkerGroup> workers_;                 // created by init
    std::shared_ptr<MultiConnectionHelper> connectionSet_; // created by init
    mutable std::mutex connectionSetMutex_;                // guards the three pointers above
    bool platformStarted_ = false;                         // guarded by connectionSetMutex
    ZuvoSrv::IZuvoSrvExtHost* host_;                       // not owned
    SymbolListService symbolLists_;                        // the symbol list and its passes
    SymbolCommandExecutor symbolCommands_;                 // symbol commands and resolved paths
    ZuvoSrv::Context context_;                             // copy of the init Context
};

} // namespace ZuvoOpcUa
