// Symbol commands of a command group: resolution and queueing of each command, the group's
// batched reads, and execution of the queued records.
#include "extension/commands/SymbolCommandExecutor.h"

#include "extension/commands/BatchedReads.h"
#include "extension/commands/SubElementSelection.h"
#include "extension/commands/SymbolExecution.h"
#include "extension/commands/SymbolMapping.h"
#include "host/api/Time.h"
#include "mapping/results/ResultCodes.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <shared_mutex>

namespace ZuvoOpcUa {

namespace {

// Namespaces whose connection one group remembers.
constexpr std::size_t kRememberedNamespaces = 16;

// Records and path lookups of a group kept for the next group on the same thread; larger
// record lists are given back, of the lookups the first ones are kept.
constexpr std::size_t kKeptGroupRecords = 65'536;
// Bytes of path lookups (their texts, the entries they keep alive and the list) kept for the next
// group on the same thread: the first ones that fit are kept, the others given back, so that long
// texts are not held after their group (the next group searches the path cache for those).
constexpr std::size_t kKeptLookupBytes = 8u << 20;

std::vector<PendingSymbolRead>& spare_group_records()
{
    thread_local std::vector<PendingSymbolRead> records;
    return records;
}

SymbolCommandExecutor::RecentLookups& recent_group_lookups()
{
    thread_local SymbolCommandExecutor::RecentLookups lookups;
    return lookups;
}

// The memory a path lookup holds: its text (as allocated) and the entry it keeps alive, also one
// the path cache has let go of meanwhile.
std::size_t lookup_bytes(const SymbolCommandExecutor::PathLookup& lookup)
{
    return lookup.text.capacity() + (lookup.entry ? SymbolPathCache::held_bytes(*lookup.entry) : 0);
}

// Sets a lookup's entry, counting the bytes it holds.
void set_lookup_entry(SymbolCommandExecutor::RecentLookups& lookups, SymbolCommandExecutor::PathLookup& lookup,
                      SymbolPathCache::EntryPtr entry, bool cached)
{
    if (lookup.entry) {
        lookups.bytes -= SymbolPathCache::held_bytes(*lookup.entry);
    }
    lookup.entry = std::move(entry);
    if (lookup.entry) {
        lookups.bytes += SymbolPathCache::held_bytes(*lookup.entry);
    }
    lookup.cached = cached;
}

// Lets go of the lookups from `count` on.
void truncate_lookups(SymbolCommandExecutor::RecentLookups& lookups, std::size_t count)
{
    std::vector<SymbolCommandExecutor::PathLookup>& byPosition = lookups.byPosition;
    for (std::size_t i = count; i < byPosition.size(); ++i) {
        lookups.bytes -= lookup_bytes(byPosition[i]);
    }
    byPosition.resize(std::min(count, byPosition.size()));
}

// Keeps the first lookups that fit the bounds of their number and bytes (the list's own memory
// included), for the next group on the thread; lets go of the others.
void keep_lookups_that_fit(SymbolCommandExecutor::RecentLookups& lookups)
{
    std::vector<SymbolCommandExecutor::PathLookup>& byPosition = lookups.byPosition;
    std::size_t keep = std::min(byPosition.size(), kKeptGroupRecords);
    // The list's memory once trimmed: a list longer than the bound is shrunk to what it keeps.
    const std::size_t listBytes = std::min(byPosition.capacity(), kKeptGroupRecords) * sizeof(byPosition[0]);
    std::size_t bytes = lookups.bytes;
    for (std::size_t i = keep; i < byPosition.size(); ++i) {
        bytes -= lookup_bytes(byPosition[i]);
    }
    while (keep > 0 && bytes + listBytes > kKeptLookupBytes) {
        --keep;
        bytes -= lookup_bytes(byPosition[keep]);
    }
    if (keep < byPosition.size()) {
        byPosition.resize(keep);
        lookups.bytes = bytes;
    }
    if (byPosition.capacity() > kKeptGroupRecords) {
        byPosition.shrink_to_fit();
    }
}

// A write to a Variable whose value the batch could not read because the node has no
// CurrentRead: the write goes ahead.
bool writes_unreadable_value(const PendingSymbolRead& record, ZuvoSrv::Command& command)
{
    const ZuvoSrv::Value* write = command.write_value();
    return UaStack::masked(record.valueStatus) == OpcUa_BadNotReadable && write != nullptr && write->isset();
}

void finish_unqueued(ZuvoSrv::Command& command)
{
    const ZuvoSrv::Timestamp now = ZuvoSrv::Timestamp::now();
    command.set_processed_start(now);
    command.set_processed_end(now);
}

// The connect of a path's first browse on a connection that is not connected, made before the
// connection's command lock is taken (other groups never wait for it). A connect under way is waited for, and
// its outcome stands; a lost session that reconnects by itself is left to it: a command never
// disturbs the namespace's connection. Only a namespace without a connect under way and without
// a session that reconnects (no connect yet, or the last one failed, and not just now) is
// connected here (UaHmiNamespaceConnection::connect_on_demand).
void connect_for_browse(UaHmiNamespaceConnection& connection, const ZuvoSrv::Context& context)
{
    connection.connect_on_demand(context, UaHmiNamespaceConnection::kCommandConnectTimeoutMs, true,
                                 connection.connect_wait_limit());
}

// A failed browse or read that the server did not answer (a time-out, a channel or session that
// closed under it), as opposed to one it refused (an unknown node, say).
bool is_unanswered_status(ExtensionResult result) { return is_unanswered_call(result_number(result)); }

// The answer of a browse, read, write or call that failed with the masked status `reported`, the
// one place the command path answers a failed call: when the server did not answer it and the
// session is not connected (any more), the connection's status, as every command of the
// namespace answers now; otherwise the status itself, which the group's "Diagnostics" reports too
// when the server did not answer (the session has not been seen lost yet, but this group found
// the namespace unreachable). A call that the session's shutdown ended answers the connection's
// status after it (ended_call_status), also once the namespace has connected again: BadShutdown
// stands for the extension's own stop only.
ExtensionResult failed_call_result(SymbolCommandExecutor::Group& group, const UaHmiNamespaceConnection& connection,
                                   ExtensionResult reported)
{
    const ExtensionResult failed = status_result(ended_call_status(connection, result_number(reported)));
    if (!is_unanswered_status(failed)) {
        return failed;
    }
    if (!connection.is_connected()) {
        return group.answer_unreachable(connection);
    }
    group.note_unreachable(connection, failed);
    return failed;
}

// How long phase 3 takes a connection's session, and whether it is connected, as it found them
// for an earlier record: a state that old is as good as one taken now, since the session may
// change at any moment after it is asked anyway.
constexpr std::int64_t kSessionStateAgeNs = 1'000'000;

// The session of the connection whose records phase 3 executes, taken once for a run of records.
class RunSession {
public:
    // The session and its state for a record of `connection` starting at `now`.
    void refresh_for(UaHmiNamespaceConnection& connection, ZuvoSrv::Timestamp now)
    {
        if (&connection == owner_ && now.nanoseconds() - taken_.nanoseconds() < kSessionStateAgeNs && now >= taken_) {
            return;
        }
        owner_ = &connection;
        taken_ = now;
        session = connection.session();
        connected = session && session->isConnected();
    }

    void forget() { owner_ = nullptr; }

    UaSessionPtr session;
    bool connected = false;

private:
    const UaHmiNamespaceConnection* owner_ = nullptr;
    ZuvoSrv::Timestamp taken_;
};

// A text whose browse stopped at an object, with names left that no child carries: it names no
// node (phase 3 answers it MemberMissing without reading), so the path cache keeps it apart, in a
// small share of its bounds. An attribute map selects from the object's attributes instead: that
// text names the object.
bool names_no_node(const PendingSymbolRead& record)
{
    return record.nodeClass == UaStack::NodeClass::Object && !record.sub_elements().empty() &&
           (record.command->options() & kOptionAttributeMap) == 0;
}

} // namespace

SymbolCommandExecutor::Group::Group(std::shared_ptr<MultiConnectionHelper> connectionSet,
                                    const ZuvoSrv::Context& ownerContext, std::size_t commandCount)
    : connections_(std::move(connectionSet)), context_(ownerContext)
{
    pending_.swap(spare_group_records());
    pending_.reserve(commandCount);
    std::swap(lookups_, recent_group_lookups());
}

SymbolCommandExecutor::Group::~Group()
{
    pending_.clear();
    if (pending_.capacity() <= kKeptGroupRecords) {
        spare_group_records().swap(pending_);
    }
    if (generation_ == 0) {
        // No symbol command: the lookups, not looked at, stay for the next group.
        std::swap(recent_group_lookups(), lookups_);
        return;
    }
    if (!lookupsValid_) {
        // Lookups past this group's commands are from a generation that has gone.
        truncate_lookups(lookups_, nextLookup_);
    }
    lookups_.generation = generation_;
    keep_lookups_that_fit(lookups_);
    std::swap(recent_group_lookups(), lookups_);
}

UaHmiNamespaceConnection* SymbolCommandExecutor::Group::connection(const std::string& namespaceName)
{
    // Groups mostly name one or a few namespaces: a short list, searched from the last found.
    for (auto it = found_.rbegin(); it != found_.rend(); ++it) {
        if (it->first == namespaceName) {
            return it->second.get();
        }
    }
    auto connection = connections_ ? connections_->find_connection(namespaceName) : nullptr;
    UaHmiNamespaceConnection* const pointer = connection.get();
    remember(namespaceName, std::move(connection));
    return pointer;
}

UaHmiNamespaceConnection* SymbolCommandExecutor::Group::keep(const std::string& namespaceName,
                                                             std::shared_ptr<UaHmiNamespaceConnection> connection)
{
    UaHmiNamespaceConnection* const pointer = connection.get();
    const auto same = [&](const auto& held) { return held.get() == pointer; };
    const auto sameFound = [&](const auto& item) { return same(item.second); };
    if (std::find_if(found_.begin(), found_.end(), sameFound) == found_.end() &&
        std::find_if(kept_.begin(), kept_.end(), same) == kept_.end()) {
        remember(namespaceName, std::move(connection));
    }
    return pointer;
}

void SymbolCommandExecutor::Group::remember(const std::string& namespaceName,
                                            std::shared_ptr<UaHmiNamespaceConnection> connection)
{
    if (found_.size() < kRememberedNamespaces) {
        found_.emplace_back(namespaceName, std::move(connection));
    } else if (connection) {
        kept_.push_back(std::move(connection));
    }
}

ExtensionResult SymbolCommandExecutor::Group::answer_unreachable(const UaHmiNamespaceConnection& connection)
{
    const ExtensionResult result = connection_status_result(connection);
    note_unreachable(connection, result);
    return result;
}

std::optional<std::uint32_t> SymbolCommandExecutor::Group::unreachable_status(const std::string& namespaceName) const
{
    for (const auto& [name, status] : unreachableNamespaces_) {
        if (name == namespaceName) {
            return status;
        }
    }
    return std::nullopt;
}

void SymbolCommandExecutor::Group::note_unreachable(const UaHmiNamespaceConnection& connection, ExtensionResult result)
{
    if (is_bad_status(result) && !unreachable_status(connection.name)) {
        unreachableNamespaces_.emplace_back(connection.name, result_number(result));
    }
}

const SymbolPathCache::Entry* SymbolCommandExecutor::find_cached_path(Group& group, std::string_view mapping,
                                                                      std::string_view path)
{
    if (group.generation_ == 0) {
        // The generation comes before any lookup: a change made after it makes the next group
        // search again.
        group.generation_ = pathCache_.generation();
        group.lookupsValid_ = group.lookups_.generation == group.generation_;
    }
    std::vector<PathLookup>& byPosition = group.lookups_.byPosition;
    const std::size_t position = group.nextLookup_;
    if (position == byPosition.size()) {
        group.lookups_.bytes += lookup_bytes(byPosition.emplace_back());
    }
    // Counted once its place is there: a place that could not be made is made by the next command.
    ++group.nextLookup_;
    PathLookup& lookup = byPosition[position];
    if (group.lookupsValid_ && lookup.cached && is_symbol_text(lookup.text, mapping, path)) {
        SymbolPathCache::mark_used(*lookup.entry); // recently used, as a find() would make it
        return lookup.entry.get();
    }
    const std::size_t textBytes = lookup.text.capacity();
    symbol_text_into(lookup.text, mapping, path);
    group.lookups_.bytes += lookup.text.capacity() - textBytes;
    SymbolPathCache::EntryPtr found = pathCache_.find(lookup.text);
    const bool cached = found != nullptr;
    set_lookup_entry(group.lookups_, lookup, std::move(found), cached);
    return lookup.entry.get();
}

ExtensionResult SymbolCommandExecutor::prepare_symbol_command(ZuvoSrv::Command& command, std::string_view mapping,
                                                              Group& group)
{
    std::vector<PendingSymbolRead>& pending = group.pending_;

    // A text resolved before is used as cached, without browsing and without any connection
    // test. (Only texts that parsed, had a connection and browse segments are ever cached; the
    // cache is cleared when the settings the parse depends on change.)
    if (const SymbolPathCache::Entry* cached = find_cached_path(group, mapping, command.path())) {
        UaHmiNamespaceConnection* const connection = group.connection(cached->namespaceName);
        if (connection == nullptr) {
            finish_unqueued(command);
            return ExtensionResult::NoConnection;
        }
        PendingSymbolRead& record = pending.emplace_back();
        record.connection = connection;
        record.symbol = cached;
        record.nodeSerial = cached->serial;
        record.knownNodeClass = cached->nodeClass;
        record.lookupPosition = static_cast<std::uint32_t>(group.nextLookup_ - 1);
        record.command = &command;
        group.notesForCache_ = group.notesForCache_ || !cached->subElements.empty();
        return ExtensionResult::Success;
    }
    const std::size_t position = group.nextLookup_ - 1;
    PathLookup& lookup = group.lookups_.byPosition[position];
    const std::string& text = lookup.text;

    ParsedSymbol symbol;
    const ExtensionResult parsed = parse_symbol_mapping(text, group.connections_.get(), symbol);
    if (parsed == ExtensionResult::InvalidSymbol || (parsed == ExtensionResult::PathNotResolved && symbol.connection)) {
        finish_unqueued(command);
        return parsed;
    }
    if (!symbol.connection) {
        finish_unqueued(command);
        return ExtensionResult::NoConnection;
    }
    // The group keeps to one connection per namespace, the one it met first, also when a
    // configuration change replaces it meanwhile: one group sees one state.
    if (UaHmiNamespaceConnection* first = group.connection(symbol.namespaceName);
        first != nullptr && first != symbol.connection.get()) {
        symbol.connection = first->shared_from_this();
    }
    const bool resolvedNow = !symbol.segments.empty();
    if (const std::optional<std::uint32_t> unreached = group.unreachable_status(symbol.namespaceName);
        resolvedNow && unreached) {
        // An earlier command of the group found the server unreachable: no browse waits on it again.
        finish_unqueued(command);
        return status_result(*unreached);
    }
    if (resolvedNow) {
        UaNodeId node = symbol.node;
        UaExpandedNodeId target = symbol.target;
        std::vector<std::string> subElements = std::move(symbol.segments);
        if (!symbol.connection->is_connected()) {
            connect_for_browse(*symbol.connection, group.context_);
        }
        // Exclusive against executions on this connection only: other namespaces go on. Granted
        // once the executions that hold or asked for the lock before it let go; those holding it
        // across records do so at their next record (execute_pending_records).
        std::unique_lock lock(symbol.connection->command_lock());
        const ExtensionResult browsed =
            resolve_browse_path(symbol.connection, group.context_, node, target, subElements, &group.children_);
        if (browsed != ExtensionResult::Success) {
            finish_unqueued(command);
            // A server that cannot be reached, or did not answer, is no statement about the path.
            if (!symbol.connection->is_connected()) {
                return group.answer_unreachable(*symbol.connection);
            }
            if (!is_unanswered_status(browsed)) {
                return ExtensionResult::PathNotResolved;
            }
            return failed_call_result(group, *symbol.connection, browsed);
        }
        set_lookup_entry(group.lookups_, lookup,
                         pathCache_.insert(text, SymbolPathCache::Entry{std::move(node), std::move(target),
                                                                        std::move(subElements), symbol.namespaceName}),
                         true);
        group.notesForCache_ = true;
    } else {
        // Not cached: the group keeps the record's entry.
        set_lookup_entry(group.lookups_, lookup,
                         std::make_shared<const SymbolPathCache::Entry>(
                             SymbolPathCache::Entry{symbol.node, symbol.target, {}, symbol.namespaceName}),
                         false);
    }
    PendingSymbolRead& record = pending.emplace_back();
    record.connection = group.keep(symbol.namespaceName, std::move(symbol.connection));
    record.symbol = lookup.entry.get();
    record.nodeSerial = record.symbol->serial;
    record.knownNodeClass = record.symbol->nodeClass;
    record.resolvedNow = resolvedNow;
    record.lookupPosition = static_cast<std::uint32_t>(position);
    record.command = &command;
    return ExtensionResult::Success;
}

void SymbolCommandExecutor::finish_group(Group& group)
{
    if (group.pending_.empty()) {
        return;
    }
    // The records of a namespace that a browse of this group found unreachable answer that
    // status without a read (read_pending_symbols passes over records that hold a bad status).
    for (PendingSymbolRead& record : group.pending_) {
        if (const auto unreached = group.unreachable_status(record.connection->name)) {
            record.nodeClassStatus = *unreached;
            record.valueStatus = *unreached;
        }
    }
    try {
        read_pending_symbols(group.pending_);
        note_resolved_node_classes(group);
    } catch (const std::exception&) {
        // The records stay unread; execution reports each command's state.
    }
    execute_pending_records(group);
}

void SymbolCommandExecutor::note_resolved_node_classes(const Group& group)
{
    if (!group.notesForCache_) {
        return; // no record was resolved for this group, none has sub-elements: nothing to note
    }
    for (const PendingSymbolRead& record : group.pending_) {
        if (!record.nodeClass || ua_is_bad(record.nodeClassStatus)) {
            continue;
        }
        const std::string& text = group.lookups_.byPosition[record.lookupPosition].text;
        if (names_no_node(record)) {
            // Also one cached before its class was known. The entry stays the same: noted first.
            pathCache_.note_names_no_node(text, record.symbol);
        }
        if (record.resolvedNow) {
            pathCache_.note_node_class(text, record.symbol, *record.nodeClass);
        }
    }
}

std::size_t SymbolCommandExecutor::recent_lookup_bytes()
{
    const std::vector<PathLookup>& byPosition = recent_group_lookups().byPosition;
    std::size_t bytes = byPosition.capacity() * sizeof(PathLookup);
    for (const PathLookup& lookup : byPosition) {
        bytes += lookup_bytes(lookup);
    }
    return bytes;
}

void SymbolCommandExecutor::execute_pending_records(Group& group)
{
    std::vector<PendingSymbolRead>& pending = group.pending_;
    // One clock reading per record: a record starts when the one before it ends. The command lock
    // of the record's connection is held shared while it executes, and kept from one record of
    // that connection to the next unless a request waits for it: then it is let go and asked for
    // again, behind the waiting one (the lock grants in arrival order), so a resolution waits for
    // at most one record of each group that holds the lock. A record of another connection lets
    // go of the lock held before it asks for its own: a thread never holds two command locks, nor
    // waits for one while it holds another.
    ZuvoSrv::Timestamp start = ZuvoSrv::Timestamp::now();
    UaHmiNamespaceConnection* locked = nullptr;
    std::shared_lock<CommandLock> lock;
    RunSession run;
    for (PendingSymbolRead& record : pending) {
        ZuvoSrv::Command& command = *record.command;
        if (record.connection != locked) {
            if (lock.owns_lock()) {
                lock.unlock();
            }
            locked = record.connection;
            lock = std::shared_lock(locked->command_lock());
        } else if (locked->command_lock().has_waiters()) {
            lock.unlock();
            lock.lock();
            run.forget(); // a resolution may have connected the session meanwhile
        }
        command.set_processed_start(start);
        try {
            const bool attributeMap = (command.options() & kOptionAttributeMap) != 0;
            if (ua_is_bad(record.nodeClassStatus)) {
                // The batch's read failed: for the node, or because the connection did.
                command.set_extension_result(result_number(
                    failed_call_result(group, *record.connection, status_result(record.nodeClassStatus))));
            } else if (!record.nodeClass && !attributeMap) {
                // The batch could not read it: the session was down or dropped meanwhile.
                command.set_extension_result(result_number(group.answer_unreachable(*record.connection)));
            } else if (record.nodeClass == UaStack::NodeClass::Variable && ua_is_bad(record.valueStatus) &&
                       !writes_unreadable_value(record, command)) {
                command.set_extension_result(result_number(status_result(record.valueStatus)));
            } else {
                run.refresh_for(*record.connection, start);
                ExtensionResult result = ExtensionResult::Success;
                if (run.session && !run.connected && !attributeMap) {
                    // Lost since the batch read it: the connection's status, as every command of
                    // the namespace answers now.
                    result = group.answer_unreachable(*record.connection);
                } else if (record.nodeClass == UaStack::NodeClass::Object && !record.sub_elements().empty() &&
                           !attributeMap) {
                    // Browsing found no child of that name, so the object's tree, made of the
                    // same children, has no such member: answered without reading the tree.
                    result = ExtensionResult::MemberMissing;
                } else {
                    result = execute_pending_read(record, run.session, run.connected, command);
                    if (is_bad_status(result)) {
                        result = failed_call_result(group, *record.connection, result);
                    }
                    // A write to a node that cannot be read answers without a value to select from.
                    const bool valueToSelect = command.read_value()->isset() || command.write_value() == nullptr ||
                                               !command.write_value()->isset();
                    if (!record.sub_elements().empty() && result == ExtensionResult::Success && valueToSelect) {
                        ZuvoSrv::Value selected;
                        result = select_sub_elements(*command.read_value(), record.sub_elements(), selected);
                        command.set_read_value(selected);
                    }
                }
                if (result != ExtensionResult::Success) {
                    command.set_read_value(ZuvoSrv::Value()); // no value beside a failure
                }
                command.set_extension_result(result_number(result));
            }
        } catch (const std::exception&) {
            command.set_extension_result(result_number(ExtensionResult::Fail));
        }
        start = ZuvoSrv::Timestamp::now();
        command.set_processed_end(start);
    }
}

// Resolved symbol paths depend on the namespace's endpoint and on its start point and name
// replacements: a namespace entry drops its own paths; an advanced or connection entry, which
// several namespaces may share, drops them all.
void SymbolCommandExecutor::forget_resolved_paths(const std::string& section, const std::string& entry)
{
    if (section == "namespaces") {
        pathCache_.drop_namespace(entry);
    } else if (section == "advancedSettings" || section == "connectionSettings") {
        pathCache_.clear();
    }
}

void SymbolCommandExecutor::forget_namespace_paths(const std::string& namespaceName)
{
    pathCache_.drop_namespace(namespaceName);
}

} // namespace ZuvoOpcUa
