// The symbol-list rebuild: a pass describes every configured namespace into a fresh symbol list,
// built aside, and swaps it in for the cached one at its end; each namespace it describes is
// published as a part of its own as soon as it is described. Passes are serialised by
// passRunMutex and coalesced by the pass state (the table in SymbolListService.h): a request while
// another waits is absorbed by it; a request while a pass runs cancels the pass (its result is
// dropped) and runs right after it. A pass that leaves a namespace unfinished asks for a retry
// after kSymbolListRetryMs, unless a newer request is waiting. A retry never cancels a running
// pass and is dropped when a newer pass has completed meanwhile: that pass asked for its own retry
// if it needed one. A namespace left out because its connect was under way does not wait for that
// retry: the connect's end runs a pass at once, or right after the running one (a follow-up,
// started as a retry of the list published last, which describes only the namespaces that are
// not Finished and takes the others' published parts as they are).
//
// Memory: the parts a pass publishes are not compiled (the first "GetSchema" of a namespace has
// its part compiled), the generator forgets the namespaces no longer configured when a pass ends,
// and the memory a pass let go of is given back to the system after it (and, from the first pass
// on, the free top of a thread's arena at the free that makes it).
//
// Threads: passes run on the owner's tracked workers (started by configuration notices, server
// takeovers, the retry timer and the ends of connects), so shutdown and destruction wait for
// them; shutdown sets the generator's cancel flag first, so a running pass gives up namespace by
// namespace.
#include "extension/symbols/SymbolListService.h"

#include "extension/symbols/SymbolListShape.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/schema/SchemaFragments.h"
#include "support/log/Log.h"
#include "uaclient/codec/EncodingIds.h"
#include "uaclient/transport/ThreadDataRoom.h"

#include <boost/system/error_code.hpp>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ZuvoOpcUa {

namespace {

#ifdef __GLIBC__
constexpr int kDefaultTrimThreshold = 128 * 1024; // glibc's own default (DEFAULT_TRIM_THRESHOLD)
#endif

// Gives the allocator's free memory back to the system. A pass lets go of about as much as it
// made (the browse answers, the list it built aside, the list and the parts it replaced, their
// compiled schemas), spread over the allocator's arenas of the threads that made it: the
// allocator gives back only what lies free at the top of an arena, so the holes stay resident,
// and the next pass, on another worker, fills another arena (a namespace of 60,000 variables grew
// 2.7 times over 20 passes). glibc's malloc_trim walks every arena and gives back each whole page
// that lies free.
void give_back_free_memory()
{
#ifdef __GLIBC__
    (void)malloc_trim(0);
#endif
}

// glibc's trim threshold is glibc's default, 128 KiB, for good: the free top of an arena beyond it
// goes back to the system at the free that makes it. glibc raises the threshold by itself (to
// twice the largest block it had mapped on its own and frees, up to 64 MB), and malloc_trim gives
// back the free chunks of every arena but not the free top of a thread's arena, which only a free
// gives back, and only beyond the threshold: a description let go of on a worker then stayed
// resident in that worker's arena, one arena after another (one namespace of 15,000 variables
// renamed 20 times between two names: up to 1.5 to 1.7 times its first resident memory, at random,
// while the objects alive stayed the same). Fixing the threshold turns the raising off (and leaves
// the mapping threshold where it stands). Not when the process chose a threshold of its own.
void keep_arena_tops_given_back()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        const char* tunables = std::getenv("GLIBC_TUNABLES");
        const bool chosen = std::getenv("MALLOC_TRIM_THRESHOLD_") != nullptr ||
                            (tunables != nullptr && std::strstr(tunables, "glibc.malloc.trim_threshold") != nullptr);
        if (!chosen) {
            (void)mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
        }
    });
#endif
}

} // namespace

void SymbolListService::start_pass(std::optional<std::uint64_t> retryOfGeneration)
{
    const std::shared_ptr<WorkerGroup> group = sources_.workers();
    // A closed group (shutdown) starts nothing.
    if (group) {
        (void)group->start([this, retryOfGeneration] { rebuild_symbol_schema(retryOfGeneration); });
    }
}

void SymbolListService::start_follow_up(std::uint64_t generation)
{
    ++followUpsAsked_;
    const std::shared_ptr<WorkerGroup> group = sources_.workers();
    if (group) {
        (void)group->start([this, generation] { rebuild_symbol_schema(generation, true); });
    }
}

void SymbolListService::cancel_pass()
{
    (void)move_pass([this](SymbolListPassMachine& pass) {
        if (pass.phase() == SymbolListPhase::Running && !pass.cancelled()) {
            ++passesCancelled_;
        }
        return pass.move(SymbolListEvent::Cancel);
    });
}

void SymbolListService::connect_finished(const std::string& namespaceName, std::uint32_t status)
{
    // A connect that failed leaves the namespace out of the list until it connects: no pass.
    if ((status & 0x80000000u) != 0) {
        return;
    }
    std::optional<std::uint64_t> startNow;
    {
        std::lock_guard lock(passMutex_);
        if (awaitedConnects_.erase(namespaceName) == 0) {
            return;
        }
        switch (passState_.phase()) {
        case SymbolListPhase::Idle: startNow = symbolListGeneration_.load(); break;
        // The running pass may have passed the namespace: one more pass runs after it.
        case SymbolListPhase::Running: followUpDue_ = true; break;
        // A pass that begins after this finds the session (Waiting, Superseded), or none runs.
        default: break;
        }
    }
    if (startNow) {
        start_follow_up(*startNow);
    }
}

bool SymbolListService::awaits_connect(const UaHmiNamespaceConnection& connection)
{
    // The same connects that keep "ListSymbols" busy (list_in_progress): a retry's is not waited for.
    return (connection.has_pending_connect() && !connection.is_retrying()) ||
           connection.connection_phase() == ConnectionPhase::NotConnectedYet;
}

void SymbolListService::note_awaited_connect(const std::string& namespaceName,
                                             const UaHmiNamespaceConnection& connection)
{
    {
        std::lock_guard lock(passMutex_);
        awaitedConnects_.insert(namespaceName);
    }
    // Connected between the pass's look at the session and the note: connect_finished may have
    // come before the note and found nothing to do. (The connection's locks are not taken under
    // passMutex.)
    if (connection.is_connected()) {
        std::lock_guard lock(passMutex_);
        followUpDue_ = true;
    }
}

void SymbolListService::schedule_symbol_list_retry(std::uint64_t generation)
{
    const std::shared_ptr<ZuvoSrv::TimerService> timers = sources_.timers();
    if (!timers) {
        return;
    }
    timers->schedule(kSymbolListRetryMs, [this, generation](const boost::system::error_code& error) {
        if (error || is_stopping()) {
            return; // cancelled by shutdown
        }
        try {
            if (!UaStack::reserve_thread_data()) {
                // This timer thread has no room for the library's thread-local data, which a pass's
                // start may touch: the retry comes again later.
                schedule_symbol_list_retry(generation);
                return;
            }
            start_pass(generation);
        } catch (const std::exception& failure) {
            ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_WORKER_FAILED", context_).add_parameter(failure.what());
        }
    });
}

void SymbolListService::rebuild_symbol_schema(std::optional<std::uint64_t> retryOfGeneration, bool unfinishedOnly)
{
    if (retryOfGeneration) {
        // A retry neither cancels nor absorbs a request: it gives way to a running or waiting
        // pass, and to any pass completed since it was asked for.
        {
            std::lock_guard lock(passMutex_);
            if (passState_.phase() != SymbolListPhase::Idle) {
                return;
            }
        }
        {
            std::lock_guard passLock(passRunMutex_);
            if (*retryOfGeneration != symbolListGeneration_.load() ||
                !move_pass([](SymbolListPassMachine& pass) { return pass.begin_retry(); })) {
                return;
            }
            run_symbol_list_pass(unfinishedOnly);
        }
        give_back_pass_memory();
        return;
    }
    // Absorbed by a waiting request, which will do the work, or stopped; a running pass gives up.
    if (!move_pass([](SymbolListPassMachine& pass) { return pass.request(); })) {
        return;
    }
    {
        std::lock_guard passLock(passRunMutex_);
        if (!move_pass([](SymbolListPassMachine& pass) { return pass.begin(); })) {
            return; // stopped meanwhile
        }
        run_symbol_list_pass(false);
    }
    give_back_pass_memory();
}

void SymbolListService::give_back_pass_memory()
{
    // After the pass, with no lock held: the next pass does not wait for it. Not while another
    // pass waits to run (it gives the memory back when it ends), nor once the passes stop.
    {
        std::lock_guard lock(passMutex_);
        if (passState_.phase() != SymbolListPhase::Idle) {
            return;
        }
    }
    give_back_free_memory();
}

void SymbolListService::run_symbol_list_pass(bool unfinishedOnly)
{
    // Ends the pass on every way out; a connect that ended with a session after the pass left
    // its namespace out runs a follow-up pass, as a retry of the list published last.
    struct PassEnd {
        SymbolListService& service;
        ~PassEnd()
        {
            bool followUp = false;
            (void)service.move_pass([&followUp, &service = service](SymbolListPassMachine& pass) {
                const bool moved = pass.move(SymbolListEvent::End);
                followUp = service.followUpDue_ && pass.phase() == SymbolListPhase::Idle;
                service.followUpDue_ = false;
                return moved;
            });
            if (followUp) {
                try {
                    service.start_follow_up(service.symbolListGeneration_.load());
                } catch (const std::exception& failure) {
                    ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_WORKER_FAILED", service.context_)
                        .add_parameter(failure.what());
                }
            }
        }
    } end{*this};
    ++passesStarted_;
    keep_arena_tops_given_back();
    {
        // This pass looks at every namespace afresh.
        std::lock_guard lock(passMutex_);
        awaitedConnects_.clear();
        followUpDue_ = false;
    }

    ZuvoSrv::Value readValue(ZuvoSrv::ValueType::Map);
    std::set<std::string> described;
    const UaExpandedNodeId startNode(UaNodeId(UaStack::OpcUaId_ObjectsFolder), UaString(""), 0);
    bool allFinished = true;
    const std::shared_ptr<MultiConnectionHelper> connections = sources_.connections();
    const std::vector<std::string> names =
        connections ? connections->configuration().namespace_names() : std::vector<std::string>();
    for (const std::string& name : names) {
        const auto connection = connections->find_connection(name);
        if (!connection) {
            allFinished = false;
            continue;
        }
        const auto namespaceLock = connection->hold_symbol_pass();
        if (unfinishedOnly && connection->list_symbols_state() == ListSymbolsState::Finished &&
            connection->is_connected()) {
            // Described since the last change of its entries: its part serves as it is.
            if (const std::shared_ptr<SymbolListPart> part = published_list().part(name)) {
                add_namespace_part(readValue, name, part->list());
                described.insert(name);
                continue;
            }
        }
        connection->set_list_symbols_state(ListSymbolsState::Pending);
        note_list_change();
        const UaSessionPtr session = connection->session();
        if (session && session->isConnected()) {
            SchemaResult result = SchemaResult::Cancelled;
            try {
                ++namespacesDescribed_;
                result = build_namespace_schema(connection, startNode, readValue);
            } catch (const std::exception& failure) {
                // A host value that could not be built (memory): the namespace ends in error.
                ZuvoSrv::Log(ZuvoSrv::Severity::Error, "MSG_UA_SOLVE_TYPE_FAILED", context_)
                    .add_parameter(failure.what());
                result = SchemaResult::NotBuiltin;
            }
            // A namespace described is published before its state shows Finished, so that
            // "GetSchema" answers it at once, whatever the pass meets after it; one that is not
            // loses its part once its state says so.
            if (result == SchemaResult::Ok && publish_namespace_part(name, readValue)) {
                connection->set_list_symbols_state(ListSymbolsState::Finished);
            } else {
                connection->set_list_symbols_state(result == SchemaResult::Cancelled ? ListSymbolsState::Canceled
                                                                                     : ListSymbolsState::Error);
                publish_part(name, nullptr);
            }
            note_list_change();
        } else if (awaits_connect(*connection)) {
            note_awaited_connect(name, *connection);
        }
        if (connection->list_symbols_state() != ListSymbolsState::Finished) {
            allFinished = false;
        } else {
            described.insert(name);
        }
    }
    // What the generator keeps of namespaces no longer configured (renamed, removed) goes.
    schemaGenerator_.forget_namespaces_except(names);
    bool superseded = false;
    {
        std::lock_guard lock(passMutex_);
        superseded = passState_.superseded();
    }
    if (superseded) {
        ++passesSuperseded_;
    } else {
        auto list = std::make_shared<const ZuvoSrv::Value>(std::move(readValue));
        // The parts of the namespaces this pass did not describe (no longer configured, without
        // a connection) go with the list that no longer holds them.
        const std::shared_ptr<const NamespaceParts> before = published_list().parts;
        auto parts = std::make_shared<NamespaceParts>();
        for (const std::string& name : described) {
            if (!before) {
                break;
            }
            if (const auto found = before->find(name); found != before->end()) {
                parts->insert(*found);
            }
        }
        std::shared_ptr<const NamespaceParts> partsNow = std::move(parts);
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(listMutex_);
            symbolList_.swap(list);
            namespaceParts_.swap(partsNow);
            generation = ++symbolListGeneration_;
        }
        note_list_change();
        if (!allFinished && !is_stopping()) {
            schedule_symbol_list_retry(generation);
        }
    }
}

bool SymbolListService::publish_namespace_part(const std::string& namespaceName, const ZuvoSrv::Value& passList)
{
    try {
        // Not compiled here: a part that no "GetSchema" asks for holds its list alone.
        publish_part(namespaceName, std::make_shared<SymbolListPart>(std::make_shared<const ZuvoSrv::Value>(
                                        namespace_part(passList, namespaceName))));
        return true;
    } catch (const std::exception& failure) {
        // No memory for the part: the namespace ends in error, as for a list it could not be put in.
        ZuvoSrv::Log(ZuvoSrv::Severity::Error, "MSG_UA_SOLVE_TYPE_FAILED", context_).add_parameter(failure.what());
        return false;
    }
}

SchemaResult SymbolListService::build_namespace_schema(const std::shared_ptr<UaHmiNamespaceConnection>& connection,
                                                       const UaExpandedNodeId&, ZuvoSrv::Value& readValue)
{
    // The definitions that built-in fragments refer to by "zuvo:server#/definitions/...": the
    // list answers them itself.
    insert_server_type_definitions(readValue.insert("definitions", ZuvoSrv::Value(ZuvoSrv::ValueType::Struct)));
    const std::shared_ptr<const AdvancedSettings> advanced = connection ? connection->advanced_settings() : nullptr;
    if (!advanced) {
        return SchemaResult::Cancelled;
    }
    // Without a configured startPoint the namespace is described from the Objects folder.
    const UaNodeId startNode =
        advanced->startPoint.is_null() ? UaNodeId(UaStack::OpcUaId_ObjectsFolder) : advanced->startPoint;
    ensure_property_object("Root", readValue)
        .insert_or_update(connection->name, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    if (schemaGenerator_.is_cancelled()) {
        return SchemaResult::Cancelled;
    }
    UaSessionPtr session = connection->session();
    if (!session || !session->isConnected()) {
        // A fresh Context; the connection's own connect time-out (0 selects it). A connect under
        // way is waited for, and a namespace whose last attempt failed just now is not tried again
        // by every pass.
        connection->connect_on_demand(ZuvoSrv::Context(context_.domain()), 0, false, connection->connect_wait_limit());
        if ((connection->last_connect_status() & 0x80000000u) != 0) {
            return SchemaResult::Cancelled;
        }
        session = connection->session();
    }
    SchemaScope scope;
    scope.session = session;
    scope.connection = connection;
    scope.namespaceName = connection->name;
    scope.advanced = advanced;
    if (const auto settings = connection->connection_settings(); settings && settings->readTimeout > 0) {
        scope.readTimeoutMs = static_cast<std::uint32_t>(settings->readTimeout);
    }
    // A description made while the session was lost or replaced may lack what the old session
    // was browsing: the namespace is then left to the next pass.
    const std::uint64_t epoch = connection->session_epoch();
    schemaGenerator_.begin_description(connection->name);
    const std::string startName = schemaGenerator_.definition_name_for_node(scope, startNode);
    ensure_property_object("Root", readValue).insert_or_update(connection->name, namespace_property(startName));
    // "properties" may have moved "definitions": find it again.
    scope.definitions = readValue.find("definitions");
    const SchemaResult result =
        schemaGenerator_.generate_node_schema(scope, startNode, UaNodeId(), std::string(), SubElementPath());
    // Results below object children are not examined, so a cancellation or a lost session met
    // there leaves a description that looks complete: it is not.
    const bool sessionChanged = connection->session_epoch() != epoch || !connection->is_connected();
    return schemaGenerator_.is_cancelled() || sessionChanged ? SchemaResult::Cancelled : result;
}

} // namespace ZuvoOpcUa
