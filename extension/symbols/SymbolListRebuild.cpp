// The symbol-list rebuild: a pass describes every configured namespace into a fresh symbol list
// and replaces the cached one. Passes are serialised by symbolListMutex and coalesced by the pass
// state (the table in SymbolListService.h): a request while another waits is absorbed by it; a
// request while a pass runs cancels the pass (its result is dropped) and runs right after it. A
// pass that leaves a namespace unfinished asks for a retry after kSymbolListRetryMs, unless a
// newer request is waiting. A retry never cancels a running pass and is dropped when a newer
// pass has completed meanwhile: that pass asked for its own retry if it needed one.
//
// Threads: passes run on the owner's tracked workers (started by configuration notices, server
// takeovers and the retry timer), so shutdown and destruction wait for them; shutdown sets the
// generator's cancel flag first, so a running pass gives up namespace by namespace.
#include "extension/symbols/SymbolListService.h"

#include "extension/symbols/SymbolListShape.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/schema/SchemaFragments.h"
#include "support/log/Log.h"
#include "uaclient/codec/EncodingIds.h"

#include <boost/system/error_code.hpp>

namespace ZuvoOpcUa {

void SymbolListService::start_pass(std::optional<std::uint64_t> retryOfGeneration)
{
    const std::shared_ptr<WorkerGroup> group = sources_.workers();
    // A closed group (shutdown) starts nothing.
    if (group) {
        (void)group->start([this, retryOfGeneration] { rebuild_symbol_schema(retryOfGeneration); });
    }
}

void SymbolListService::cancel_pass()
{
    (void)move_pass([](SymbolListPassMachine& pass) { return pass.move(SymbolListEvent::Cancel); });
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
            start_pass(generation);
        } catch (const std::exception& failure) {
            ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_WORKER_FAILED", context_).add_parameter(failure.what());
        }
    });
}

void SymbolListService::rebuild_symbol_schema(std::optional<std::uint64_t> retryOfGeneration)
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
        std::lock_guard listLock(symbolListMutex_);
        if (*retryOfGeneration != symbolListGeneration_.load() ||
            !move_pass([](SymbolListPassMachine& pass) { return pass.begin_retry(); })) {
            return;
        }
        run_symbol_list_pass();
        return;
    }
    // Absorbed by a waiting request, which will do the work, or stopped; a running pass gives up.
    if (!move_pass([](SymbolListPassMachine& pass) { return pass.request(); })) {
        return;
    }
    std::lock_guard listLock(symbolListMutex_);
    if (!move_pass([](SymbolListPassMachine& pass) { return pass.begin(); })) {
        return; // stopped meanwhile
    }
    run_symbol_list_pass();
}

void SymbolListService::run_symbol_list_pass()
{
    struct PassEnd {
        SymbolListService& service;
        ~PassEnd()
        {
            (void)service.move_pass([](SymbolListPassMachine& pass) { return pass.move(SymbolListEvent::End); });
        }
    } end{*this};

    ZuvoSrv::Value readValue(ZuvoSrv::ValueType::Map);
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
        connection->set_list_symbols_state(ListSymbolsState::Pending);
        const UaSessionPtr session = connection->session();
        if (session && session->isConnected()) {
            SchemaResult result = SchemaResult::Cancelled;
            try {
                result = build_namespace_schema(connection, startNode, readValue);
            } catch (const std::exception& failure) {
                // A host value that could not be built (memory): the namespace ends in error.
                ZuvoSrv::Log(ZuvoSrv::Severity::Error, "MSG_UA_SOLVE_TYPE_FAILED", context_)
                    .add_parameter(failure.what());
                result = SchemaResult::NotBuiltin;
            }
            connection->set_list_symbols_state(result == SchemaResult::Ok          ? ListSymbolsState::Finished
                                               : result == SchemaResult::Cancelled ? ListSymbolsState::Canceled
                                                                                   : ListSymbolsState::Error);
        }
        if (connection->list_symbols_state() != ListSymbolsState::Finished) {
            allFinished = false;
        }
    }
    bool superseded = false;
    {
        std::lock_guard lock(passMutex_);
        superseded = passState_.superseded();
    }
    if (!superseded) {
        if (symbolList_) {
            *symbolList_ = std::move(readValue);
        } else {
            symbolList_ = std::make_shared<ZuvoSrv::Value>(std::move(readValue));
        }
        const std::uint64_t generation = ++symbolListGeneration_;
        if (!allFinished && !is_stopping()) {
            schedule_symbol_list_retry(generation);
        }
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
