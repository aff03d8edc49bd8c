// SymbolCommandExecutor: the symbol commands of command groups (reads, writes, method calls and
// attribute maps of OPC UA nodes). Phase 1 resolves each command to its node (through the path
// cache, or by browsing with the group's child listings) and queues it; phase 2 reads the queued
// nodes in one batch per server; phase 3 executes the queued records. Owned by the main object;
// it keeps the texts that resolved to a node (the path cache, bounded in entries and bytes, the
// least recently used out) from one group to the next.
//
// Threads: host request threads, several groups at once; configuration notices and server
// takeovers drop cached paths from other threads.
// Locks: each connection's command lock (UaHmiNamespaceConnection::command_lock(), CommandLock.h)
// is shared while one queued record of that connection executes (phase 3) and exclusive while a
// symbol path is resolved by browsing that connection (phase 1): resolution and execution exclude
// each other within one connection, never across namespaces, so that a silent server holds up
// only the commands of its own namespace. A group keeps the connection it met first for a
// namespace, and with it that connection's lock, also when a configuration change replaces it
// meanwhile. A command lock is taken before the connection map, a connection's connectMutex and
// the path cache's mutex; a thread holds one command lock at a time and asks for none while it
// holds one. The path cache's mutex is innermost: nothing else is taken under it, and no service
// call runs under it.
// Phase 2 runs without a command lock. Phase 3 keeps a connection's command lock from one record
// of that connection to the next while no request waits for it; when one waits (the lock's
// has_waiters()), phase 3 lets go between two records and asks again. The lock grants in arrival
// order, so a resolution waits for the current record of each group that holds the lock and for
// the requests that came before it, never for groups or records that ask after it; an execution
// in turn waits only for the resolutions that asked before it.
// What each thread may wait for: a resolution (holding the lock exclusively) for its own server's
// browse and connect; a record of phase 3 (holding it shared) for its own server's calls; neither
// for another namespace's lock or server.
#pragma once

#include "connections/set/MultiConnectionHelper.h"
#include "extension/commands/GroupBrowseCache.h"
#include "extension/commands/PendingSymbolRead.h"
#include "extension/commands/SymbolPathCache.h"
#include "host/api/Command.h"
#include "host/api/Context.h"
#include "mapping/results/ResultCodes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZuvoOpcUa {

class SymbolCommandExecutor {
public:
    // The path entry of one symbol command of a group, by its position among the group's
    // symbol commands. The group's records point into it. The lookups of the last group answered
    // on a thread are kept for the next one, as many of the first ones as fit the bounds of their
    // number and of their bytes (their texts and the entries they keep alive): a command at the
    // same position with the same text takes the entry found before, without searching the path
    // cache, as long as the cache has not changed since (its generation).
    struct PathLookup {
        std::string text;
        SymbolPathCache::EntryPtr entry;
        bool cached = false; // the entry is the path cache's own for `text`, so it may serve again
    };
    struct RecentLookups {
        std::uint64_t generation = 0; // the path cache generation the lookups are valid for
        std::vector<PathLookup> byPosition;
        // The bytes of byPosition's texts and entries, counted as they change (not the vector's own).
        std::size_t bytes = 0;
    };

    // What the symbol commands of one command group share while they are prepared. Its pending
    // records and path lookups reuse the memory of the last group answered on the same thread
    // (taken, so that a group answered inside this one would start with lists of its own) and
    // give it back. It keeps the connections and path entries of its records alive.
    class Group {
    public:
        Group(std::shared_ptr<MultiConnectionHelper> connectionSet, const ZuvoSrv::Context& context,
              std::size_t commandCount);
        ~Group();
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;

        // The connection of a namespace: looked up once per group, most recent first; null when
        // the namespace has none. The group keeps it alive.
        UaHmiNamespaceConnection* connection(const std::string& namespaceName);

        // The namespaces whose commands this group answered with a status that says the server
        // could not be reached or did not answer (the connection's status, or that of the call
        // the server left unanswered), with the first such status: "Diagnostics" of the same
        // group reports it, so that one group sees one state.
        const std::vector<std::pair<std::string, std::uint32_t>>& unreachable() const { return unreachableNamespaces_; }
        // The answer of a command whose connection cannot serve it (connection_status_result),
        // noted for the group's "Diagnostics" when it is a bad status.
        ExtensionResult answer_unreachable(const UaHmiNamespaceConnection& connection);
        // The status noted for the namespace, if any.
        std::optional<std::uint32_t> unreachable_status(const std::string& namespaceName) const;
        // Notes a bad status for the group's "Diagnostics", unless one is noted for the namespace.
        void note_unreachable(const UaHmiNamespaceConnection& connection, ExtensionResult result);

    private:
        friend class SymbolCommandExecutor;
        // Keeps a connection of the namespace alive for the group, once however many records
        // use it; later commands of the namespace find it by name.
        UaHmiNamespaceConnection* keep(const std::string& namespaceName,
                                       std::shared_ptr<UaHmiNamespaceConnection> connection);
        // Adds the connection of a namespace: a group's first few namespaces are looked up by
        // name, the others only kept alive.
        void remember(const std::string& namespaceName, std::shared_ptr<UaHmiNamespaceConnection> connection);

        std::shared_ptr<MultiConnectionHelper> connections_; // taken once per group
        const ZuvoSrv::Context& context_;                    // the owner's init Context
        // The connections found by namespace name in this group, most recent first.
        std::vector<std::pair<std::string, std::shared_ptr<UaHmiNamespaceConnection>>> found_;
        std::vector<std::shared_ptr<UaHmiNamespaceConnection>> kept_; // others the records use
        GroupBrowseCache children_;                                   // child listings browsed for this group's paths
        std::vector<PendingSymbolRead> pending_;                      // queued commands, in command order
        RecentLookups lookups_;                                       // taken from the last group on this thread
        std::uint64_t generation_ = 0; // the path cache's, read at the first symbol command
        bool lookupsValid_ = false;    // lookups.generation == generation
        std::size_t nextLookup_ = 0;   // position of the next symbol command
        // A record was resolved for this group or has sub-elements: after the reads, its node
        // class may be noted in the path cache (note_resolved_node_classes).
        bool notesForCache_ = false;
        std::vector<std::pair<std::string, std::uint32_t>> unreachableNamespaces_;
    };

    // The path cache's bounds: entries and bytes (SymbolPathCache).
    explicit SymbolCommandExecutor(std::size_t pathCapacity = SymbolPathCache::kDefaultCapacity,
                                   std::size_t pathByteCapacity = SymbolPathCache::kDefaultByteCapacity)
        : pathCache_(pathCapacity, pathByteCapacity)
    {
    }
    SymbolCommandExecutor(const SymbolCommandExecutor&) = delete;
    SymbolCommandExecutor& operator=(const SymbolCommandExecutor&) = delete;

    // Phase 1: resolves and queues one command whose mapping names a symbol; returns its
    // extension result (0 when queued). A command that is not queued has its processing start
    // and end set here.
    ExtensionResult prepare_symbol_command(ZuvoSrv::Command& command, std::string_view mapping, Group& group);
    // Phases 2 and 3: the batched reads of the queued records, then their execution; every
    // queued command gets its extension result, read value and processing times.
    void finish_group(Group& group);

    // Resolved paths depend on the namespace's endpoint, start point and name replacements: a
    // namespace entry drops its own paths; an advanced or connection entry drops them all.
    void forget_resolved_paths(const std::string& section, const std::string& entry);
    // Drops the resolved paths of one namespace.
    void forget_namespace_paths(const std::string& namespaceName);

    // The resolved paths kept: texts that resolved to a node, within the cache's bounds.
    const SymbolPathCache& path_cache() const { return pathCache_; }
    // The bytes of the path lookups the calling thread keeps for its next group (texts and the
    // entries they keep alive); bounded, like the number of lookups.
    static std::size_t recent_lookup_bytes();

private:
    // The path entry of the group's next symbol command, whose text is `mapping` joined with
    // `path`: the one the last group found at this position, or the path cache's. Null when the
    // cache has none; the text is then the lookup's at that position.
    const SymbolPathCache::Entry* find_cached_path(Group& group, std::string_view mapping, std::string_view path);
    void note_resolved_node_classes(const Group& group);
    void execute_pending_records(Group& group);

    SymbolPathCache pathCache_; // resolved symbol texts
};

} // namespace ZuvoOpcUa
