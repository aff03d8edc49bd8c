// SymbolListService: the extension's symbol list. It runs the symbol-list passes (the schema
// generator over every configured namespace), publishes each pass's result as the cached list,
// retries incomplete passes, and answers the commands that read the cached list ("ListSymbols",
// "GetDefinitions", "GetSchema"). Owned by the main object, which hands it the connection set,
// the worker group and the timer service.
//
// Passes are serialised by symbolListMutex and coalesced by two flags (see
// SymbolListRebuild.cpp): a request while another waits is absorbed by it; a request while a
// pass runs cancels the pass (its result is dropped) and runs right after it.
//
// Threads: passes run on the owner's tracked workers (started by configuration notices, server
// takeovers and the retry timer); the answers run on host request threads; notices and
// shutdown on host threads. `stopping` and the two request flags are atomic; the generator's
// cancel flag is its own atomic.
// Locks: symbolListMutex guards symbolList, compiledGeneration and compiledSymbolList (and
// writes of symbolListGeneration); it is held for a whole pass. It is taken before any lock of
// the connection set or of a connection (the owner's connectionSetMutex, the connection map, a
// connection's listSymbolsMutex, then its stateMutex); the answers hold it without any other
// lock; shutdown holds nothing else while it waits for it.
#pragma once

#include "connections/set/MultiConnectionHelper.h"
#include "connections/workers/WorkerGroup.h"
#include "host/api/Command.h"
#include "host/api/Context.h"
#include "host/api/Value.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/schema/UaSchemaGenerator.h"
#include "support/timer/TimerService.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ZuvoSrv {
class JsonSchema;
}

namespace ZuvoOpcUa {

class SymbolListService {
public:
    // Where the service finds the owner's connection set and the worker group its passes run
    // on; either may be empty (before init, after shutdown).
    struct Sources {
        std::function<std::shared_ptr<MultiConnectionHelper>()> connections;
        std::function<std::shared_ptr<WorkerGroup>()> workers;
    };

    // `timerService` runs the retries; it belongs to the owner, which stops it before the
    // service is destroyed.
    SymbolListService(ZuvoSrv::TimerService& timerService, Sources sources);

    SymbolListService(const SymbolListService&) = delete;
    SymbolListService& operator=(const SymbolListService&) = delete;

    // At init: clears `stopping` and takes the Context (logs, synchronous connects, the
    // generator's own copy).
    void begin(const ZuvoSrv::Context& context);
    // At init, before the request listener is registered: the cached list becomes a null Value.
    void reset_list();
    // Shutdown and destruction: no further pass starts, a running one gives up.
    void stop();
    // Waits until a running pass has let go of the list.
    void wait_for_pass();
    bool is_stopping() const { return stopping.load(); }

    // Starts a pass on a worker (none when the worker group is closed or missing). A retry names
    // the list generation it was asked for (see rebuild_symbol_schema).
    void start_pass(std::optional<std::uint64_t> retryOfGeneration = std::nullopt);
    // Sets the generator's cancel flag: a running pass gives up namespace by namespace.
    void cancel_pass();
    // Clears the cancel flag (the next pass clears it too when it begins).
    void clear_cancel();
    bool is_pass_running() const { return rebuildRunning.load(); }
    // Drops the generator's cached attributes of the namespace.
    void forget_namespace(const std::string& namespaceName);

    // How many symbol lists passes have published (0 before the first).
    std::uint64_t generation() const { return symbolListGeneration.load(); }

    // "ListSymbols": a copy of the cached list, or SymbolListBusy while the list is not finished
    // (list_in_progress) or a pass holds it past a 500,000 ns deadline. Returns the extension
    // result.
    ExtensionResult answer_list_symbols(ZuvoSrv::Command& command);
    // "GetDefinitions": the cached list's "definitions" (an empty Map without them); waits for
    // a running pass. Returns the extension result (Success).
    ExtensionResult answer_get_definitions(ZuvoSrv::Command& command);
    // "GetSchema": writes the result string (and on success the read value) into the command
    // and returns the extension result; waits, bounded, for the namespace's pass.
    ExtensionResult answer_get_schema(ZuvoSrv::Command& command);

    // The result strings of a failed "GetSchema" (extension result 1) begin with one of these;
    // a colon and the reason follow.
    static constexpr const char* kGetSchemaInvalidState = "LIST_SYMBOLS_INVALID_STATE";
    static constexpr const char* kGetSchemaFailed = "GET_SCHEMA_FAILED";

    static constexpr std::uint64_t kSymbolListRetryMs = 5'000;
    static constexpr int kGetSchemaStateChecks = 100;
    static constexpr std::chrono::milliseconds kGetSchemaStateInterval{100};

private:
    // The symbol-list rebuild: one pass over every configured namespace, run on a tracked
    // worker; an incomplete pass asks for a retry after kSymbolListRetryMs. A retry names the
    // list generation it was asked for and gives way to any newer pass.
    void rebuild_symbol_schema(std::optional<std::uint64_t> retryOfGeneration);
    // True while a namespace that a pass can describe (its connection is connected or
    // connecting) has not been described: its state is NotInit, Pending or Canceled.
    bool list_in_progress() const;
    // The pass itself, with symbolListMutex held.
    void run_symbol_list_pass();
    // Describes one namespace into the list: Ok; Cancelled for a pass that was cancelled, a
    // namespace without advanced settings or whose session could not be connected, or was lost
    // or replaced meanwhile; otherwise the generator's failure.
    SchemaResult build_namespace_schema(const std::shared_ptr<UaHmiNamespaceConnection>& connection,
                                        const UaExpandedNodeId& startNode, ZuvoSrv::Value& readValue);
    void schedule_symbol_list_retry(std::uint64_t generation);

    ZuvoSrv::TimerService& timerService; // the owner's
    const Sources sources;
    std::shared_ptr<ZuvoSrv::Value> symbolList; // cached "ListSymbols" answer
    std::timed_mutex symbolListMutex;           // held for a whole symbol-list pass
    // "GetSchema" compiles the cached list once per generation (both written with
    // symbolListMutex held; the generation is read without it by generation()).
    std::atomic<std::uint64_t> symbolListGeneration{0};
    std::uint64_t compiledGeneration = 0;
    std::shared_ptr<ZuvoSrv::JsonSchema> compiledSymbolList;
    std::atomic<bool> rebuildRequested{false};
    std::atomic<bool> rebuildRunning{false};
    std::atomic<bool> stopping{false};
    UaSchemaGenerator schemaGenerator; // describes namespaces for the symbol list
    ZuvoSrv::Context context;          // copy of the init Context
};

} // namespace ZuvoOpcUa
