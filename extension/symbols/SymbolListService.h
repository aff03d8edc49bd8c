// SymbolListService: the extension's symbol list. It runs the symbol-list passes (the schema
// generator over every configured namespace), publishes each pass's result as the cached list,
// retries incomplete passes, and answers the commands that read the cached list ("ListSymbols",
// "GetDefinitions", "GetSchema"). Owned by the main object, which hands it the connection set,
// the worker group and the timer service (each init after a shutdown brings a new one), and tells
// it when a connect has ended (connect_finished).
//
// A pass builds its list aside and swaps it in at its end; the answers read the last finished
// list and never wait for a pass's calls to a server. Each namespace a pass has described is
// published at once as a part of its own (the namespace's property and the definitions it
// reaches, SymbolListPart.h) before its state shows Finished, so a namespace shown Finished is
// answered from a description of it, without waiting for the other servers of the pass. A part
// is compiled when a "GetSchema" first needs it, once, on a worker (the answers that need it wait
// for that compile; nothing else does), and kept with the part, with the schema registry entries
// the compile made, until the part is replaced or withdrawn.
//
// Passes are serialised by passRunMutex. Whether one runs, whether a newer request waits, and
// shutdown are one SymbolListPassState value (SymbolListPass.h), moved only by
// SymbolListPassMachine::move() under passMutex, along these rows (a test checks that the code's
// table has the same rows); any other move is a logged fault and changes nothing. The generator's
// cancel flag follows the state: set in Superseded, Stopping, Stopped and a cancelled Running.
//
// | state      | event   | next state | what the service does                                  |
// |------------|---------|------------|--------------------------------------------------------|
// | Idle       | Request | Waiting    | the request waits for the list, then runs a pass       |
// | Idle       | Retry   | Running    | the retry (holding the list) runs a pass               |
// | Idle       | Cancel  | Idle       | nothing: no pass runs                                  |
// | Idle       | Stop    | Stopped    |                                                        |
// | Idle       | Restart | Idle       |                                                        |
// | Waiting    | Request | Waiting    | the request is absorbed by the waiting one             |
// | Waiting    | Begin   | Running    | the waiting request has the list: its pass runs        |
// | Waiting    | Retry   | Waiting    | the retry gives way to the waiting request             |
// | Waiting    | Cancel  | Waiting    | nothing: the waiting pass has not begun                |
// | Waiting    | Stop    | Stopped    | the waiting request will find the passes stopped       |
// | Waiting    | Restart | Waiting    |                                                        |
// | Running    | Request | Superseded | the running pass gives up; the request waits for it    |
// | Running    | Cancel  | Running    | the pass gives up (cancelled); its result stands       |
// | Running    | End     | Idle       | the pass published its list (and asked for a retry)    |
// | Running    | Stop    | Stopping   | the pass gives up                                      |
// | Running    | Restart | Running    |                                                        |
// | Superseded | Request | Superseded | the request is absorbed by the waiting one             |
// | Superseded | Cancel  | Superseded |                                                        |
// | Superseded | End     | Waiting    | the pass dropped its result; the waiting request runs  |
// | Superseded | Stop    | Stopping   |                                                        |
// | Superseded | Restart | Superseded |                                                        |
// | Stopping   | Request | Stopping   | nothing runs                                           |
// | Stopping   | Cancel  | Stopping   |                                                        |
// | Stopping   | End     | Stopped    | the pass published its list unless it was superseded   |
// | Stopping   | Stop    | Stopping   |                                                        |
// | Stopping   | Restart | Running    | the pass still gives up                                |
// | Stopped    | Request | Stopped    | nothing runs                                           |
// | Stopped    | Begin   | Stopped    | the request that waited does nothing                   |
// | Stopped    | Retry   | Stopped    | the retry does nothing                                 |
// | Stopped    | Cancel  | Stopped    |                                                        |
// | Stopped    | Stop    | Stopped    |                                                        |
// | Stopped    | Restart | Idle       |                                                        |
//
// Threads: passes run on the owner's tracked workers (started by configuration notices, server
// takeovers, the retry timer and the end of a connect a pass found under way); the answers run
// on host request threads; notices and shutdown on host threads; connect_finished on the thread
// that connected (a worker or a host request thread); the compiles of parts on the owner's
// tracked workers (on the asking request thread when no worker can be had). The generator's
// cancel flag is its own atomic.
// Locks: passRunMutex, listMutex, passMutex, changeMutex and each part's own lock, what each
// guards and the order they are taken in stand in connections/THREADS.md ("Locks of the symbol
// list").
#pragma once

#include "connections/set/MultiConnectionHelper.h"
#include "connections/workers/WorkerGroup.h"
#include "extension/symbols/SchemaQueries.h"
#include "extension/symbols/SymbolListPart.h"
#include "extension/symbols/SymbolListPass.h"
#include "host/api/Command.h"
#include "host/api/Context.h"
#include "host/api/Value.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/schema/UaSchemaGenerator.h"
#include "support/timer/TimerService.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ZuvoSrv {
class JsonSchema;
}

namespace ZuvoOpcUa {

class SymbolListService {
public:
    // Where the service finds the owner's connection set, the worker group its passes and the
    // compiles of parts run on and the timer service that runs the retries; the first two may be
    // empty (before init, after shutdown). The timer service belongs to the owner, which stops it
    // before the service is destroyed; a stopped one arms nothing. `compiling` (may be empty) is
    // called with the namespace's name on the thread that compiles a part, right before the
    // compile: tests hold a compile with it.
    struct Sources {
        std::function<std::shared_ptr<MultiConnectionHelper>()> connections;
        std::function<std::shared_ptr<WorkerGroup>()> workers;
        std::function<std::shared_ptr<ZuvoSrv::TimerService>()> timers;
        std::function<void(const std::string&)> compiling;
    };

    // `getSchemaWaitLimit` bounds a "GetSchema"'s wait for its namespace's description (tests
    // shorten it).
    explicit SymbolListService(Sources sources, std::chrono::milliseconds getSchemaWaitLimit = kGetSchemaWaitLimit);

    SymbolListService(const SymbolListService&) = delete;
    SymbolListService& operator=(const SymbolListService&) = delete;

    // At init: lets passes run again (Restart) and takes the Context (logs, synchronous connects, the
    // generator's own copy).
    void begin(const ZuvoSrv::Context& context);
    // At init, before the request listener is registered: the cached list becomes a null Value.
    void reset_list();
    // Shutdown and destruction: no further pass starts, a running one gives up.
    void stop();
    // Waits until a running pass has let go of the list.
    void wait_for_pass();
    bool is_stopping() const;

    // Starts a pass on a worker (none when the worker group is closed or missing). A retry names
    // the list generation it was asked for (see rebuild_symbol_schema).
    void start_pass(std::optional<std::uint64_t> retryOfGeneration = std::nullopt);
    // A connect of the namespace has ended with `status` (on the connecting thread). When a pass
    // left the namespace out because that connect was under way, and it connected, a pass runs
    // again: now when none runs, else right after the running one (it never cancels it); that
    // pass describes only the namespaces that are not Finished.
    void connect_finished(const std::string& namespaceName, std::uint32_t status);
    // A configuration entry itself changed: a running pass gives up namespace by namespace, and
    // stays cancelled (a handler may reconnect under it, and what it failed to describe since
    // would be published as finished). A pass that begins later is not cancelled by it.
    void cancel_pass();
    bool is_pass_running() const;
    // Drops the generator's cached attributes of the namespace.
    void forget_namespace(const std::string& namespaceName);
    // For tests: the nodes whose attributes the generator holds for the namespace.
    std::size_t cached_attribute_nodes(const std::string& namespaceName)
    {
        return schemaGenerator_.cached_nodes(namespaceName);
    }

    // How many symbol lists passes have published (0 before the first).
    std::uint64_t generation() const { return symbolListGeneration_.load(); }

    // What the passes have done since the service was made, for measurements.
    struct PassCounts {
        std::uint64_t started = 0;          // passes that took the list and ran
        std::uint64_t superseded = 0;       // of those, passes whose result a newer request dropped
        std::uint64_t cancelled = 0;        // of those, passes a change of an entry told to give up
        std::uint64_t followUps = 0;        // passes asked for by the end of a connect a pass left a namespace for
        std::uint64_t described = 0;        // namespaces described (each a walk through its server)
        std::uint64_t browses = 0;          // Browse and BrowseNext requests of the descriptions
        std::uint64_t compiled = 0;         // namespace parts compiled (each for the first "GetSchema" it answers)
        std::uint64_t cachedNamespaces = 0; // namespaces the generator keeps node attributes of
    };
    PassCounts pass_counts();

    // "ListSymbols": a copy of the last finished list, or SymbolListBusy while the list is not
    // finished: a namespace is still to be described (list_in_progress) or a pass runs. Returns
    // the extension result.
    ExtensionResult answer_list_symbols(ZuvoSrv::Command& command);
    // "GetDefinitions": the last finished list's "definitions" (an empty Map without them).
    // Returns the extension result (Success).
    ExtensionResult answer_get_definitions(ZuvoSrv::Command& command);
    // "GetSchema": writes the result string (and on success the read value) into the command
    // and returns the extension result. Answers from the namespace's published part once its
    // state is Finished (waited for on listChanged, up to kGetSchemaWaitLimit from the answer's
    // start) and the part is compiled: the first answer to need the part has it compiled on a
    // worker, and every answer that needs it waits for that compile to its end (a compile waits
    // on nothing, so it is no wait on a server; it is never cut off by the limit, which the wait
    // for the description may have used up). The stop ends either wait; a pass busy with other
    // namespaces is not waited for.
    ExtensionResult answer_get_schema(ZuvoSrv::Command& command);

    // The result strings of a failed "GetSchema" (extension result 1) begin with one of these;
    // a colon and the reason follow.
    static constexpr const char* kGetSchemaInvalidState = "LIST_SYMBOLS_INVALID_STATE";
    static constexpr const char* kGetSchemaFailed = "GET_SCHEMA_FAILED";

    static constexpr std::uint64_t kSymbolListRetryMs = 5'000;
    static constexpr std::chrono::milliseconds kGetSchemaWaitLimit{10'000};

private:
    // The symbol-list rebuild: one pass over every configured namespace, run on a tracked
    // worker; an incomplete pass asks for a retry after kSymbolListRetryMs. A retry names the
    // list generation it was asked for and gives way to any newer pass.
    // A follow-up (`unfinishedOnly`, asked for by the end of a connect a pass left a namespace
    // for) describes only the namespaces that are not Finished: the others keep their published
    // parts, which go into its list as they are, and their servers are not walked again.
    void rebuild_symbol_schema(std::optional<std::uint64_t> retryOfGeneration, bool unfinishedOnly = false);
    // Starts a follow-up on a worker, as a retry of the list of `generation`.
    void start_follow_up(std::uint64_t generation);
    // True while a namespace that a pass can describe (its connection is connected or
    // connecting) has not been described: its state is NotInit, Pending or Canceled.
    bool list_in_progress() const;
    // The pass itself, with passRunMutex held.
    void run_symbol_list_pass(bool unfinishedOnly);
    // After a pass, with no lock held: the memory the pass let go of goes back to the system,
    // unless another pass waits to run or the passes stop.
    void give_back_pass_memory();
    // Whether the pass is to leave the namespace for the end of a connect under way (or of its
    // first connect, not yet asked for): then the connect's end is to start a pass again.
    static bool awaits_connect(const UaHmiNamespaceConnection& connection);
    // Notes that the running pass left the namespace for its connect (see connect_finished).
    void note_awaited_connect(const std::string& namespaceName, const UaHmiNamespaceConnection& connection);
    // Each described namespace's own part of the list, by namespace name: a list of the same
    // shape that holds only that namespace below "Root" and the definitions it reaches, compiled
    // for the first "GetSchema" that needs it.
    using NamespaceParts = std::map<std::string, std::shared_ptr<SymbolListPart>>;
    // The last finished list (a null Value from init until the first pass ends; null before
    // init), its generation, and the namespace parts published since, as one copy.
    struct PublishedList {
        std::shared_ptr<const ZuvoSrv::Value> list;
        std::shared_ptr<const NamespaceParts> parts;
        std::uint64_t generation = 0;
        std::shared_ptr<SymbolListPart> part(const std::string& namespaceName) const
        {
            if (!parts) {
                return nullptr;
            }
            const auto found = parts->find(namespaceName);
            return found != parts->end() ? found->second : nullptr;
        }
    };
    PublishedList published_list() const;
    // Publishes the namespace's part (a new parts map with it swapped in), or withdraws it when
    // `part` is null. Before the namespace's state moves: a state Finished always has its part.
    void publish_part(const std::string& namespaceName, std::shared_ptr<SymbolListPart> part);
    // Publishes the part of the pass's list that describes the namespace (not compiled); false
    // when it could not be made (memory).
    bool publish_namespace_part(const std::string& namespaceName, const ZuvoSrv::Value& passList);
    // The part compiled for an answer of the namespace: on a worker (the answers that need it wait
    // for it on listChanged), here when none can be had. The caller has claimed the compile.
    void compile_part(const std::shared_ptr<SymbolListPart>& part, const std::string& namespaceName);
    // Waits for the part to be compiled, having it compiled when no compile runs: until the
    // compile under way ends (it waits on nothing) or the stop; an empty text once it is
    // compiled, else why it is not.
    std::string await_compiled(const std::shared_ptr<SymbolListPart>& part, const std::string& namespaceName);
    // What "GetSchema" waits for may have changed (a published list, a list-symbols state, the
    // stop): counts the change and wakes the waiters. Called after the change, with no lock of
    // the service held (a connection's listSymbolsMutex and passRunMutex may be).
    void note_list_change();
    // The count of changes so far; then, until `deadline`, waits for one more: false when none
    // came.
    std::uint64_t list_changes() const;
    bool wait_for_list_change(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const;
    // The same without a deadline: for a change that is sure to come (a compile's end, the stop).
    void wait_for_list_change(std::uint64_t seen) const;
    // Describes one namespace into the list: Ok; Cancelled for a pass that was cancelled, a
    // namespace without advanced settings or whose session could not be connected, or was lost
    // or replaced meanwhile; otherwise the generator's failure.
    SchemaResult build_namespace_schema(const std::shared_ptr<UaHmiNamespaceConnection>& connection,
                                        const UaExpandedNodeId& startNode, ZuvoSrv::Value& readValue);
    void schedule_symbol_list_retry(std::uint64_t generation);
    // Moves the pass state under passMutex (`step` calls one move of the machine and answers
    // its bool) and sets the generator's cancel flag as the state says.
    template <typename Step>
    bool move_pass(Step step)
    {
        std::lock_guard lock(passMutex_);
        const bool result = step(passState_);
        schemaGenerator_.set_cancelled(passState_.cancelled());
        return result;
    }

    const Sources sources_;
    const std::chrono::milliseconds getSchemaWaitLimit_;
    std::mutex passRunMutex_; // held for a whole symbol-list pass
    mutable std::mutex listMutex_;
    // The last finished list (the "ListSymbols" answer; never changed once published) and the
    // namespace parts (each never changed once published; the map is replaced, not changed);
    // listMutex.
    std::shared_ptr<const ZuvoSrv::Value> symbolList_;
    std::shared_ptr<const NamespaceParts> namespaceParts_;
    // Written with listMutex held; read without it by generation().
    std::atomic<std::uint64_t> symbolListGeneration_{0};
    mutable std::mutex passMutex_;
    SymbolListPassMachine passState_; // passMutex
    // The namespaces the pass running (or the last one) left for a connect under way, and whether
    // one of those connects has ended with a session since the running pass looked; passMutex.
    std::set<std::string> awaitedConnects_;
    bool followUpDue_ = false;
    // The changes "GetSchema" waits for, counted (see note_list_change); changeMutex.
    mutable std::mutex changeMutex_;
    mutable std::condition_variable listChanged_;
    std::uint64_t listChanges_ = 0;
    // The counts of pass_counts(), but the browses, which the generator counts.
    std::atomic<std::uint64_t> passesStarted_{0};
    std::atomic<std::uint64_t> passesSuperseded_{0};
    std::atomic<std::uint64_t> passesCancelled_{0};
    std::atomic<std::uint64_t> followUpsAsked_{0};
    std::atomic<std::uint64_t> namespacesDescribed_{0};
    std::atomic<std::uint64_t> partsCompiled_{0};
    UaSchemaGenerator schemaGenerator_; // describes namespaces for the symbol list
    ZuvoSrv::Context context_;          // copy of the init Context
};

} // namespace ZuvoOpcUa
