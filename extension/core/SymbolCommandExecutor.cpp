// Symbol commands of a command group: resolution and queueing of each command, the group's
// batched reads, and execution of the queued records.
#include "extension/core/SymbolCommandExecutor.h"

#include "extension/core/BatchedReads.h"
#include "extension/core/SubElementSelection.h"
#include "extension/core/SymbolExecution.h"
#include "extension/core/SymbolMapping.h"
#include "host/api/ErrorValue.h"
#include "host/api/Time.h"
#include "mapping/results/ResultCodes.h"

namespace ZuvoOpcUa {

namespace {

// Namespaces whose connection one group remembers.
constexpr std::size_t kRememberedNamespaces = 16;

// Records of a group kept for the next group on the same thread; a larger list is given back.
constexpr std::size_t kKeptGroupRecords = 65'536;

std::vector<PendingSymbolRead>& spare_group_records()
{
    thread_local std::vector<PendingSymbolRead> records;
    return records;
}

void finish_unqueued(ZuvoSrv::Command& command)
{
    const ZuvoSrv::Timestamp now = ZuvoSrv::Timestamp::now();
    command.set_processed_start(now);
    command.set_processed_end(now);
}

} // namespace

SymbolCommandExecutor::Group::Group(std::shared_ptr<MultiConnectionHelper> connectionSet,
                                    const ZuvoSrv::Context& ownerContext, std::size_t commandCount)
    : connections(std::move(connectionSet)), context(ownerContext)
{
    pending.swap(spare_group_records());
    pending.reserve(commandCount);
}

SymbolCommandExecutor::Group::~Group()
{
    pending.clear();
    if (pending.capacity() <= kKeptGroupRecords) {
        spare_group_records().swap(pending);
    }
}

std::shared_ptr<UaHmiNamespaceConnection> SymbolCommandExecutor::Group::connection(const std::string& namespaceName)
{
    // Groups mostly name one or a few namespaces: a short list, searched from the last found.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        if (it->first == namespaceName) {
            return it->second;
        }
    }
    auto connection = connections ? connections->find_connection(namespaceName) : nullptr;
    if (found.size() < kRememberedNamespaces) {
        found.emplace_back(namespaceName, connection);
    }
    return connection;
}

std::uint32_t SymbolCommandExecutor::prepare_symbol_command(ZuvoSrv::Command& command, const char* mapping,
                                                            Group& group)
{
    std::vector<PendingSymbolRead>& pending = group.pending;
    std::string& text = group.text;
    symbol_text_into(text, mapping, command.path());

    // A text resolved before is used as cached, without browsing and without any connection
    // test. (Only texts that parsed, had a connection and browse segments are ever cached; the
    // cache is cleared when the settings the parse depends on change.)
    if (SymbolPathCache::EntryPtr cached = pathCache.find(text)) {
        auto connection = group.connection(cached->namespaceName);
        if (!connection) {
            finish_unqueued(command);
            return kResultNoConnection;
        }
        PendingSymbolRead& record = pending.emplace_back();
        record.connection = std::move(connection);
        record.symbol = std::move(cached);
        record.command = &command;
        return kResultSuccess;
    }

    ParsedSymbol symbol;
    const std::uint32_t parsed = parse_symbol_mapping(text, group.connections.get(), symbol);
    if (parsed == static_cast<std::uint32_t>(ZuvoSrv::HMI_E_INVALID_SYMBOL) ||
        (parsed == kResultPathNotResolved && symbol.connection)) {
        finish_unqueued(command);
        return parsed;
    }
    if (!symbol.connection) {
        finish_unqueued(command);
        return kResultNoConnection;
    }
    SymbolPathCache::EntryPtr resolved;
    const bool resolvedNow = !symbol.segments.empty();
    if (resolvedNow) {
        UaNodeId node = symbol.node;
        UaExpandedNodeId target = symbol.target;
        std::vector<std::string> subElements = std::move(symbol.segments);
        std::unique_lock lock(requestLock);
        const UaSessionPtr session = symbol.connection->session();
        if (!session || !session->isConnected()) {
            symbol.connection->connect(group.context, nullptr, "", "", 5'000, true);
        }
        if (resolve_browse_path(symbol.connection, group.context, node, target, subElements, &group.children) !=
            kResultSuccess) {
            finish_unqueued(command);
            // A server that cannot be reached is no statement about the path.
            return symbol.connection->is_connected() ? kResultPathNotResolved
                                                     : connection_status_result(*symbol.connection);
        }
        resolved = pathCache.insert(text, SymbolPathCache::Entry{std::move(node), std::move(target),
                                                                 std::move(subElements), symbol.namespaceName});
    } else {
        resolved = std::make_shared<const SymbolPathCache::Entry>(
            SymbolPathCache::Entry{symbol.node, symbol.target, {}, symbol.namespaceName});
    }
    PendingSymbolRead& record = pending.emplace_back();
    record.connection = std::move(symbol.connection);
    record.symbol = std::move(resolved);
    if (resolvedNow) {
        record.resolvedText = text;
    }
    record.command = &command;
    return kResultSuccess;
}

void SymbolCommandExecutor::finish_group(Group& group)
{
    if (group.pending.empty()) {
        return;
    }
    try {
        read_pending_symbols(group.pending);
        note_resolved_node_classes(group.pending);
    } catch (const std::exception&) {
        // The records stay unread; execution reports each command's state.
    }
    execute_pending_records(group.pending);
}

void SymbolCommandExecutor::note_resolved_node_classes(const std::vector<PendingSymbolRead>& pending)
{
    for (const PendingSymbolRead& record : pending) {
        if (!record.resolvedText.empty() && record.nodeClass != kNodeClassNotRead &&
            !ua_is_bad(record.nodeClassStatus)) {
            pathCache.note_node_class(record.resolvedText, record.symbol, record.nodeClass);
        }
    }
}

void SymbolCommandExecutor::execute_pending_records(std::vector<PendingSymbolRead>& pending)
{
    for (PendingSymbolRead& record : pending) {
        ZuvoSrv::Command& command = *record.command;
        const ZuvoSrv::Timestamp start = ZuvoSrv::Timestamp::now();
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
                if (!record.subElements().empty() && result == kResultSuccess) {
                    ZuvoSrv::Value selected;
                    result = select_sub_elements(*command.read_value(), record.subElements(), selected);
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

// Resolved symbol paths depend on the namespace's endpoint and on its start point and name
// replacements: a namespace entry drops its own paths; an advanced or connection entry, which
// several namespaces may share, drops them all.
void SymbolCommandExecutor::forget_resolved_paths(const std::string& section, const std::string& entry)
{
    if (section == "namespaces") {
        pathCache.drop_namespace(entry);
    } else if (section == "advancedSettings" || section == "connectionSettings") {
        pathCache.clear();
    }
}

void SymbolCommandExecutor::forget_namespace_paths(const std::string& namespaceName)
{
    pathCache.drop_namespace(namespaceName);
}

} // namespace ZuvoOpcUa
