// UaSchemaGenerator: describes a server's address space below a start node as JSON schema
// definitions in host values (the "definitions" of the symbol list): one definition per object
// and per data type, properties that refer to them by "#/definitions/<name>", with per-namespace
// caches of node attributes that survive from one pass to the next, and a cancel flag.
//
// Threads: generation runs on the symbol-list worker, one pass at a time. `cacheMutex` guards the
// caches and the name owners, and is held for single accesses only, never across a
// service call; removal of a namespace comes from configuration threads. The cancel flag is
// written by other threads and read without a lock.
#pragma once

#include "connections/config/ConfigurationRecords.h"
#include "connections/services/UaServiceHelper.h"
#include "host/api/Context.h"
#include "host/api/Value.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/schema/SchemaFragments.h"
#include "uaclient/codec/services/BrowseService.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZuvoOpcUa {

class UaHmiNamespaceConnection;

using SubElementPath = std::vector<std::string>;

// What one description of a namespace works on. `definitions` is the symbol list's
// "definitions" value (a struct), which the generator extends; members are found by name after
// every insertion, since host maps move their members when they grow.
struct SchemaScope {
    UaSessionPtr session;
    std::shared_ptr<UaHmiNamespaceConnection> connection; // may be empty (then `session` serves)
    std::string namespaceName;
    std::shared_ptr<const AdvancedSettings> advanced; // never empty
    ZuvoSrv::Value* definitions = nullptr;
    std::uint32_t readTimeoutMs = UaServiceHelper::kRequestCallTimeoutMs;
    int depth = 0; // nesting of node descriptions

    // The connection's current session (it may have been replaced by a reconnect), else `session`.
    UaSessionPtr current_session() const;
};

// Service calls made by the generator, for measurements.
struct SchemaServiceCounts {
    std::atomic<std::uint64_t> browse{0};
    std::atomic<std::uint64_t> browseNext{0};
    std::atomic<std::uint64_t> read{0};
};

class UaSchemaGenerator {
public:
    // Object nesting below the start node, and data-type nesting below a variable's type, that
    // the generator follows; deeper levels are referred to but not described.
    static constexpr int kMaxNodeDepth = 64;
    static constexpr int kMaxTypeDepth = 32;
    static constexpr int kMaxSupertypeSteps = 64;

    UaSchemaGenerator() = default;
    UaSchemaGenerator(const UaSchemaGenerator&) = delete;
    UaSchemaGenerator& operator=(const UaSchemaGenerator&) = delete;

    // The domain of the generator's log messages.
    void init(const ZuvoSrv::Context& context);

    void set_cancelled(bool cancelled) { cancelFlag_.store(cancelled); }
    bool is_cancelled() const { return cancelFlag_.load(); }

    // Erases the namespace from the caches (its configuration entry was removed).
    void forget_namespace(const std::string& namespaceName);
    // A description of the namespace begins: the node attributes that earlier descriptions read
    // are let go, and what this one reads fills the caches again (each batch of variables is read
    // before it is described). Kept, they would hold every node the server has ever shown, such
    // as the diagnostics of each session it made for this client, which a reconnect replaces.
    void begin_description(const std::string& namespaceName);
    // For tests: the nodes whose attributes are cached for the namespace.
    std::size_t cached_nodes(const std::string& namespaceName);
    // Erases every namespace but these from the caches (a pass's end: a namespace renamed or
    // removed meanwhile leaves nothing behind).
    void forget_namespaces_except(const std::vector<std::string>& namespaceNames);
    // How many namespaces the caches hold anything of.
    std::size_t cached_namespace_count();

    // --- names ------------------------------------------------------------------------------
    std::string definition_name_for_node(const SchemaScope& scope, const UaNodeId& node);
    std::string definition_name(const SchemaScope& scope, const UaNodeId& dataType, const UaNodeId& typeDefinition,
                                const UaNodeId& node);
    std::string make_definition_name(const SchemaScope& scope, const UaNodeId& dataType, const UaNodeId& secondNode);
    std::string enum_definition_name(const SchemaScope& scope, const UaEnumDefinition& definition);

    // --- caches -----------------------------------------------------------------------------
    // Reads DataType, ValueRank and ArrayDimensions of the first n targets in one batched Read
    // (split at the server's MaxNodesPerRead) and caches them.
    void cache_variable_type_info(const std::vector<const UaStack::ReferenceDescription*>& references,
                                  const std::string& namespaceName, std::size_t n, const UaSessionPtr& session);
    UaNodeId cached_data_type(const std::string& namespaceName, const UaNodeId& node);
    // ArrayDimensions as the variable is described: an array variable without ArrayDimensions
    // gets one open dimension per rank.
    UaUInt32Array cached_array_dimensions(const std::string& namespaceName, const UaNodeId& node);

    // --- data types -------------------------------------------------------------------------
    SchemaResult generate_data_type_definition(const SchemaScope& scope, const UaNodeId& dataType,
                                               const SubElementPath& path, std::string name, int typeDepth = 0);
    SchemaResult resolve_builtin_schema(const SchemaScope& scope, const UaNodeId& dataType,
                                        const std::string& targetName, const SubElementPath& path);

    // --- nodes ------------------------------------------------------------------------------
    SchemaResult generate_node_schema(const SchemaScope& scope, const UaNodeId& node, const UaNodeId& dataType,
                                      std::string name, const SubElementPath& path);

    SchemaServiceCounts& service_counts() { return counts_; }

private:
    struct ObjectChild;

    SchemaResult generate_children_schema(const SchemaScope& scope, const UaReferenceDescriptions& page,
                                          const UaNodeId& parent, const UaNodeId& parentDataType,
                                          const UaNodeId& parentTypeDefinition, const std::string& parentName,
                                          const SubElementPath& path);
    SchemaResult generate_object_properties(const SchemaScope& scope, const UaReferenceDescriptions& objects,
                                            const UaNodeId& parent, const UaNodeId& parentDataType,
                                            const UaNodeId& parentTypeDefinition, std::string parentName,
                                            const SubElementPath& path);
    void browse_all_children(const SchemaScope& scope, const std::vector<std::size_t>& indices,
                             const UaReferenceDescriptions& objects, UaBrowseResults& results, bool& anotherRound);
    void generate_object_child_properties(const SchemaScope& scope, const UaReferenceDescriptions& objects,
                                          UaBrowseResults& results, const std::string& parentName,
                                          const SubElementPath& path);
    SchemaResult generate_child_property(const SchemaScope& scope, const UaStack::ReferenceDescription& variable,
                                         const std::string& parentName, const SubElementPath& path);
    SchemaResult generate_variable_property(const SchemaScope& scope, const UaNodeId& variable,
                                            const UaNodeId& dataType, const std::string& name,
                                            const std::string& propertyName, bool existed,
                                            const std::string& parentName, const SubElementPath& path);
    void release_continuation_points(const SchemaScope& scope, UaBrowseResults& results);
    // Logs a type that cannot be solved; not when the scope's session ended during the pass (a
    // namespace removed or withdrawn meanwhile), whose calls fail for that reason alone.
    void log_solve_type_failed(const SchemaScope& scope, const std::string& parameter);
    void note_definition_name(const std::string& name, const UaNodeId& dataType, const std::string& namespaceName);

    UaServiceHelper services_;
    std::string logDomain_;

    std::mutex cacheMutex_;
    std::map<std::string, std::map<UaNodeId, std::string>> displayNames_;
    std::map<std::string, std::map<UaNodeId, UaNodeId>> dataTypes_;
    std::map<std::string, std::map<UaNodeId, UaUInt32Array>> arrayDimensions_;
    std::map<std::string, std::map<UaNodeId, std::int32_t>> valueRanks_;
    // "UA.Name." names given to data types, to note collisions, with the namespace that gave each.
    struct NameOwner {
        UaNodeId dataType;
        std::string namespaceName;
    };
    std::map<std::string, NameOwner> nameOwners_;

    std::atomic<bool> cancelFlag_{false};
    SchemaServiceCounts counts_;
};

} // namespace ZuvoOpcUa
