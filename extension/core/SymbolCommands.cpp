// Symbol commands of a command group: resolution and queueing of each command, and execution
// of the queued records after the group's batched reads.
#include "extension/core/ZuvoOpcUa.h"

#include "extension/core/SubElementSelection.h"
#include "extension/core/SymbolExecution.h"
#include "extension/core/SymbolMapping.h"
#include "host/api/ErrorValue.h"
#include "host/api/Time.h"
#include "mapping/results/ResultCodes.h"

namespace ZuvoOpcUa {

namespace {

// Stamps a command that is answered without being queued: start and end are the same instant.
void finish_unqueued(ZuvoSrv::Command& command) {
    const ZuvoSrv::Timestamp now = ZuvoSrv::Timestamp::now();
    command.set_processed_start(now);
    command.set_processed_end(now);
}

} // namespace

// Builds the symbol text from the mapping and the command's path, parses it against the current
// connection set and, for a symbol with segments, turns them into a node through the path cache or
// by browsing. Success means only that a record was queued; the command's own answer comes later
// from execute_pending_records.
std::uint32_t ZuvoOpcUa::prepare_symbol_command(ZuvoSrv::Command& command, const std::string& mapping,
                                                std::vector<PendingSymbolRead>& pending) {
    const std::string text = symbol_text(mapping.c_str(), command.path());
    const auto connections = connection_set();
    ParsedSymbol symbol;
    const std::uint32_t parsed = parse_symbol_mapping(text, connections.get(), symbol);
    // An unresolved path is final only when a connection was found; without one the command falls
    // through to kResultNoConnection below.
    if (parsed == static_cast<std::uint32_t>(ZuvoSrv::HMI_E_INVALID_SYMBOL) ||
        (parsed == kResultPathNotResolved && symbol.connection)) {
        finish_unqueued(command);
        return parsed;
    }
    UaNodeId node = symbol.node;
    UaExpandedNodeId target = symbol.target;
    std::vector<std::string> subElements = symbol.segments;

    if (!subElements.empty()) {
        SymbolPathCache::Entry cached;
        // A cache hit replaces the browse, so no connection is tested or opened for it.
        if (pathCache.find(text, cached)) {
            node = cached.node;
            target = cached.target;
            subElements = cached.subElements;
        } else if (symbol.connection) {
            // Exclusive against the shared hold in execute_pending_records, so a browse and its
            // reconnect never overlap an execution.
            std::unique_lock lock(requestLock);
            const UaSessionPtr session = symbol.connection->session();
            if (!session || !session->isConnected()) {
                symbol.connection->connect(context, nullptr, "", "", 5'000, true);
            }
            if (resolve_browse_path(symbol.connection, context, node, target, subElements) != kResultSuccess) {
                finish_unqueued(command);
                // A server that cannot be reached is no statement about the path.
                return symbol.connection->is_connected() ? kResultPathNotResolved
                                                         : connection_status_result(*symbol.connection);
            }
            // Caches what resolve_browse_path left in node, target and subElements, keyed by the
            // full symbol text.
            pathCache.insert(text, SymbolPathCache::Entry{node, target, subElements, symbol.namespaceName});
        }
    }
    if (!symbol.connection) {
        finish_unqueued(command);
        return kResultNoConnection;
    }
    // The record shares the connection, so it stays alive until execution even if the connection
    // set changes; the command pointer is only borrowed.
    PendingSymbolRead record;
    record.connection = symbol.connection;
    record.node = node;
    record.target = target;
    record.subElements = subElements;
    record.command = &command;
    pending.push_back(std::move(record));
    return kResultSuccess;
}

void ZuvoOpcUa::execute_pending_records(std::vector<PendingSymbolRead>& pending) {
    for (PendingSymbolRead& record : pending) {
        ZuvoSrv::Command& command = *record.command;
        const ZuvoSrv::Timestamp start = ZuvoSrv::Timestamp::now();
        // Held for one record at a time, so a browse elsewhere can run between two records.
        std::shared_lock lock(requestLock);
        command.set_processed_start(start);
        try {
            if (ua_is_bad(record.nodeClassStatus)) {
                command.set_extension_result(UaStack::masked(record.nodeClassStatus));
            } else if (record.nodeClass == kNodeClassNotRead && (command.options() & kOptionAttributeMap) == 0) {
                // The batch could not read it: the session was down or dropped meanwhile.
                command.set_extension_result(connection_status_result(*record.connection));
            } else if (record.nodeClass == 2 && ua_is_bad(record.valueStatus)) {
                command.set_extension_result(UaStack::masked(record.valueStatus));
            } else {
                std::uint32_t result = execute_pending_read(record, command);
                // On success the read value is replaced by what select_sub_elements picks along
                // the segments left after browsing, and that call's result becomes the command's,
                // even when it fails.
                if (!record.subElements.empty() && result == kResultSuccess) {
                    ZuvoSrv::Value selected;
                    result = select_sub_elements(*command.read_value(), record.subElements, selected);
                    command.set_read_value(selected);
                }
                command.set_extension_result(result);
            }
        } catch (const std::exception&) {
            command.set_extension_result(ZuvoSrv::HMI_E_FAIL);
        }
        command.set_processed_end(ZuvoSrv::Timestamp::now());
    }
}

} // namespace ZuvoOpcUa
