// The generator's driver parts: caches of node attributes, definition names and the scope.
#include "mapping/schema/UaSchemaGenerator.h"

#include "connections/connection/UaHmiNamespaceConnection.h"
#include "mapping/schema/DefinitionNames.h"
#include "support/log/Log.h"
#include "uaclient/codec/services/ReadService.h"
#include "uaclient/dictionary/UaDataTypeDictionary.h"

#include <algorithm>
#include <set>

namespace ZuvoOpcUa {

namespace {

// Sets the out-parameter `dictionary` before returning, and sets it to null when there is no
// session. The kind is None whenever the dictionary is missing, so callers dereference
// `dictionary` only after seeing Structure or Enumeration.
UaDefinitionKind definition_kind_of(const UaSessionPtr& session, const UaNodeId& dataType,
                                    std::shared_ptr<UaDataTypeDictionary>& dictionary)
{
    dictionary = session ? session->dataTypeDictionary() : nullptr;
    return dictionary ? dictionary->definition_kind(dataType) : UaDefinitionKind::None;
}

} // namespace

// Returns the connection's session when there is a connection and it yields a non-null one;
// otherwise it falls back to the session stored in the scope, which may itself be null.
UaSessionPtr SchemaScope::current_session() const
{
    if (connection) {
        if (UaSessionPtr current = connection->session()) {
            return current;
        }
    }
    return session;
}

void UaSchemaGenerator::init(const ZuvoSrv::Context& context) { logDomain_ = context.domain(); }

// Clears all four attribute caches and every name owner recorded by this namespace, all under one
// lock. Name owners are keyed by definition name, so they are filtered by the owning namespace
// instead.
void UaSchemaGenerator::forget_namespace(const std::string& namespaceName)
{
    std::lock_guard lock(cacheMutex_);
    displayNames_.erase(namespaceName);
    arrayDimensions_.erase(namespaceName);
    dataTypes_.erase(namespaceName);
    valueRanks_.erase(namespaceName);
    std::erase_if(nameOwners_, [&](const auto& owner) { return owner.second.namespaceName == namespaceName; });
}

void UaSchemaGenerator::forget_namespaces_except(const std::vector<std::string>& namespaceNames)
{
    // The kept set is built before the lock is taken, so the lock covers only the erasures. A
    // cache keyed by a namespace not in the list loses its whole entry.
    const std::set<std::string> kept(namespaceNames.begin(), namespaceNames.end());
    const auto gone = [&](const auto& cached) { return !kept.contains(cached.first); };
    std::lock_guard lock(cacheMutex_);
    std::erase_if(displayNames_, gone);
    std::erase_if(arrayDimensions_, gone);
    std::erase_if(dataTypes_, gone);
    std::erase_if(valueRanks_, gone);
    std::erase_if(nameOwners_, [&](const auto& owner) { return !kept.contains(owner.second.namespaceName); });
}

// Display names and name owners are deliberately left in place, so data-type names survive from
// one pass to the next. Only per-node attributes are dropped.
void UaSchemaGenerator::begin_description(const std::string& namespaceName)
{
    std::lock_guard lock(cacheMutex_);
    arrayDimensions_.erase(namespaceName);
    dataTypes_.erase(namespaceName);
    valueRanks_.erase(namespaceName);
}

std::size_t UaSchemaGenerator::cached_nodes(const std::string& namespaceName)
{
    std::lock_guard lock(cacheMutex_);
    // Uses find rather than operator[], so asking about an unknown namespace does not create an
    // empty entry. Only the DataType cache is counted.
    const auto found = dataTypes_.find(namespaceName);
    return found != dataTypes_.end() ? found->second.size() : 0;
}

void UaSchemaGenerator::log_solve_type_failed(const SchemaScope& scope, const std::string& parameter)
{
    // Checks the scope's stored session, not current_session(). A null session therefore still
    // logs.
    if (scope.session && !scope.session->isConnected()) {
        return;
    }
    ZuvoSrv::Log(ZuvoSrv::Severity::Error, "MSG_UA_SOLVE_TYPE_FAILED", logDomain_.c_str()).add_parameter(parameter);
}

std::size_t UaSchemaGenerator::cached_namespace_count()
{
    // A set counts a namespace once even if several caches hold it. Empty inner maps created by
    // operator[] in the lookups below also count.
    std::set<std::string> names;
    std::lock_guard lock(cacheMutex_);
    for (const auto& cached : displayNames_) {
        names.insert(cached.first);
    }
    for (const auto& cached : dataTypes_) {
        names.insert(cached.first);
    }
    for (const auto& cached : arrayDimensions_) {
        names.insert(cached.first);
    }
    for (const auto& cached : valueRanks_) {
        names.insert(cached.first);
    }
    for (const auto& owner : nameOwners_) {
        names.insert(owner.second.namespaceName);
    }
    return names.size();
}

// Definition names are kept as they are built, also when two data types (of different OPC UA
// namespaces, say) receive the same one and so share a definition; the sharing is logged once.
void UaSchemaGenerator::note_definition_name(const std::string& name, const UaNodeId& dataType,
                                             const std::string& namespaceName)
{
    bool collision = false;
    {
        std::lock_guard lock(cacheMutex_);
        // The first data type to claim a name is kept. A later, different, non-null data type
        // under that name is a collision. Claiming the same name again with the same data type
        // never logs.
        auto [it, inserted] = nameOwners_.emplace(name, NameOwner{dataType, namespaceName});
        if (!inserted && it->second.dataType != dataType && !it->second.dataType.is_null()) {
            collision = true;
            // Nulling the owner makes the `!is_null()` test fail from then on. For example, a name
            // first claimed by ns=2;i=5 warns for ns=3;i=5, then stays silent for ns=4;i=5.
            it->second.dataType = UaNodeId(); // logged once per name
        }
    }
    // The warning is written after the lock is released.
    if (collision) {
        ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "MSG_UA_DEFINITION_NAME_SHARED", logDomain_.c_str())
            .add_parameter(name)
            .add_parameter(dataType.to_string());
    }
}

// --- caches --------------------------------------------------------------------------------

void UaSchemaGenerator::cache_variable_type_info(const std::vector<const UaStack::ReferenceDescription*>& references,
                                                 const std::string& namespaceName, std::size_t n,
                                                 const UaSessionPtr& session)
{
    // Clamps n to the number of references; with none, or without a session, nothing is read.
    n = std::min(n, references.size());
    if (n == 0 || !session) {
        return;
    }
    constexpr std::uint32_t kAttributes[] = {UaStack::AttributeId_DataType, UaStack::AttributeId_ValueRank,
                                             UaStack::AttributeId_ArrayDimensions};
    constexpr std::size_t kPerNode = std::size(kAttributes);
    // Whole nodes per Read, within the server's limit.
    const std::size_t nodesPerRead = std::max<std::size_t>(1, session->maxNodesPerRead() / kPerNode);
    // With n = 700 and 333 nodes per Read, the batches are 0–332, 333–665 and 666–699.
    for (std::size_t first = 0; first < n; first += nodesPerRead) {
        const std::size_t count = std::min(nodesPerRead, n - first);
        UaReadValueIds ids;
        ids.reserve(count * kPerNode);
        // Ids are node-major: node k's DataType is at k*3, its ValueRank at k*3+1 and its
        // ArrayDimensions at k*3+2. The value loop below relies on this layout.
        for (std::size_t i = first; i < first + count; ++i) {
            for (const std::uint32_t attribute : kAttributes) {
                UaStack::ReadValueId id;
                id.nodeId = references[i]->nodeId.node_id();
                id.attributeId = attribute;
                ids.push_back(std::move(id));
            }
        }
        UaClientSdk::ServiceSettings settings;
        settings.callTimeout = UaServiceHelper::kRequestCallTimeoutMs;
        UaDataValues values;
        UaDiagnosticInfos diagnostics;
        counts_.read.fetch_add(1);
        // The service status is not examined: what came back is cached.
        (void)session->read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
        // The lock is taken per node, so readers can interleave. Each attribute is stored only if
        // the response reaches its index; a short response creates no entry for the nodes it
        // misses.
        for (std::size_t k = 0; k < count; ++k) {
            const UaNodeId& node = ids[k * kPerNode].nodeId;
            std::lock_guard lock(cacheMutex_);
            if (k * kPerNode < values.size()) {
                const UaVariant& value = values[k * kPerNode].value;
                UaNodeId& entry = dataTypes_[namespaceName][node];
                // An empty DataType is cached as a null NodeId. A value of any other type leaves
                // the entry as it was; a newly created entry is default-constructed.
                if (value.is_empty()) {
                    entry = UaNodeId();
                } else if (const auto* id = value.scalar_if<OpcUaType_NodeId>()) {
                    entry = *id;
                }
            }
            if (k * kPerNode + 1 < values.size()) {
                std::int32_t& entry = valueRanks_[namespaceName][node];
                if (const auto* rank = values[k * kPerNode + 1].value.scalar_if<OpcUaType_Int32>()) {
                    entry = *rank;
                } else {
                    // A missing or non-Int32 ValueRank is cached as -1, which
                    // effective_array_dimensions does not treat as an array.
                    entry = -1;
                }
            }
            if (k * kPerNode + 2 < values.size()) {
                const UaVariant& value = values[k * kPerNode + 2].value;
                UaUInt32Array& entry = arrayDimensions_[namespaceName][node];
                // An empty value clears the dimensions, and a non-UInt32-array value keeps the
                // earlier ones.
                if (value.is_empty()) {
                    entry.clear();
                } else if (const auto* dims = value.array_if<OpcUaType_UInt32>()) {
                    entry.assign(dims->begin(), dims->end());
                }
            }
        }
    }
}

UaNodeId UaSchemaGenerator::cached_data_type(const std::string& namespaceName, const UaNodeId& node)
{
    std::lock_guard lock(cacheMutex_);
    // operator[] inserts an empty map for an unknown namespace. A node that was never cached
    // yields a null NodeId.
    auto& inner = dataTypes_[namespaceName];
    const auto it = inner.find(node);
    return it == inner.end() ? UaNodeId() : it->second;
}

UaUInt32Array UaSchemaGenerator::cached_array_dimensions(const std::string& namespaceName, const UaNodeId& node)
{
    std::lock_guard lock(cacheMutex_);
    auto& dims = arrayDimensions_[namespaceName];
    const auto it = dims.find(node);
    // A missing rank counts as -1, so only stored ArrayDimensions apply. For example, rank 2 with
    // no dimensions gives {0, 0}, while dimensions {3} with rank -1 give {3}.
    const UaUInt32Array found = it == dims.end() ? UaUInt32Array() : it->second;
    const auto& ranks = valueRanks_[namespaceName];
    const auto rank = ranks.find(node);
    return effective_array_dimensions(found, rank == ranks.end() ? -1 : rank->second);
}

// --- names ---------------------------------------------------------------------------------

std::string UaSchemaGenerator::definition_name_for_node(const SchemaScope& scope, const UaNodeId& node)
{
    // Passes a null type definition. A node whose data type is not cached gets a null data type,
    // so the data-type branch of definition_name is skipped.
    return definition_name(scope, cached_data_type(scope.namespaceName, node), UaNodeId(), node);
}

std::string UaSchemaGenerator::definition_name(const SchemaScope& scope, const UaNodeId& dataType,
                                               const UaNodeId& typeDefinition, const UaNodeId& node)
{
    const AdvancedSettings& advanced = *scope.advanced;
    // The choices are tried in order. A non-numeric, non-ignored type definition names the
    // definition in mode 0; otherwise a known data type names it in modes 0 and 1; otherwise the
    // node itself does. Mode 2 always ends on the node.
    if (typeDefinition.identifier_type() != UaNodeIdType::Numeric && advanced.definitionNameMode == 0 &&
        !advanced.is_ignored_node(typeDefinition)) {
        return make_type_id_name(typeDefinition, scope.namespaceName, true);
    }
    if (!dataType.is_null() && advanced.definitionNameMode < 2) {
        return make_definition_name(scope, dataType, UaNodeId());
    }
    return make_type_id_name(node, scope.namespaceName, false);
}

std::string UaSchemaGenerator::make_definition_name(const SchemaScope& scope, const UaNodeId& dataType,
                                                    const UaNodeId& secondNode)
{
    const std::int32_t mode = scope.advanced->definitionNameMode;
    std::string name;
    std::shared_ptr<UaDataTypeDictionary> dictionary;
    // The dictionary's structure or enumeration name wins; otherwise the cached or read
    // DisplayName is used.
    const UaDefinitionKind kind = definition_kind_of(scope.session, dataType, dictionary);
    if (kind == UaDefinitionKind::Structure) {
        name = dictionary->structure_definition(dataType).name;
    } else if (kind == UaDefinitionKind::Enumeration) {
        name = dictionary->enum_definition(dataType).name;
    } else {
        {
            // The lock covers only the cache lookup, and the Read runs unlocked. An empty string
            // means "not read yet", so an empty DisplayName is read again on each call.
            std::lock_guard lock(cacheMutex_);
            name = displayNames_[scope.namespaceName][dataType];
        }
        if (name.empty() && dataType.identifier_type() == UaNodeIdType::Numeric && mode < 2) {
            UaDataValues values;
            counts_.read.fetch_add(1);
            (void)services_.read_attribute(scope.session, dataType, values, UaStack::AttributeId_DisplayName,
                                           UaServiceHelper::kRequestCallTimeoutMs);
            // The read's status is not checked. A name is taken only from exactly one
            // LocalizedText value.
            if (values.size() == 1) {
                if (const auto* text = values[0].value.scalar_if<OpcUaType_LocalizedText>()) {
                    std::lock_guard lock(cacheMutex_);
                    std::string& cached = displayNames_[scope.namespaceName][dataType];
                    // Another thread may have filled the entry during the unlocked Read, and the
                    // first stored text wins.
                    if (cached.empty()) {
                        cached = text->text().to_utf8();
                    }
                    name = cached;
                }
            }
        }
    }
    std::string result;
    if (!name.empty() && mode < 2) {
        // For namespace "Plant" and name "MotorType", this builds "UA.Name.Plant.MotorType" before
        // cleaning. The cleaned name is then recorded to detect sharing.
        result = "UA.Name." + scope.namespaceName + "." + name;
        clean_definition_name(result);
        note_definition_name(result, dataType, scope.namespaceName);
        return result;
    }
    // Without a name, modes 0 and 1 (or a null secondNode) fall back to the data type's id name.
    // In mode 2, a given secondNode is named instead.
    if (mode < 2 || secondNode.is_null()) {
        return make_type_id_name(dataType, scope.namespaceName, true);
    }
    return make_type_id_name(secondNode, scope.namespaceName, false);
}

std::string UaSchemaGenerator::enum_definition_name(const SchemaScope& scope, const UaEnumDefinition& definition)
{
    // An enumeration with a data-type id is named like any data type. Without one, its dictionary
    // name is appended as it stands, neither cleaned nor recorded as an owner.
    if (!definition.dataTypeId.is_null()) {
        return make_definition_name(scope, definition.dataTypeId, UaNodeId());
    }
    return "UA.EnumName." + scope.namespaceName + "." + definition.name;
}

} // namespace ZuvoOpcUa
