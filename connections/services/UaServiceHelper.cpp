/*
 * Wraps the session's browse, read, write, call and translate services. Each call turns its
 * timeout into ServiceSettings, and list responses are checked for one result per item. Every call
 * that takes a session, except read_with_retry (which relies on its callers), answers a null
 * session with BadServerNotConnected before building any request. Attribute reads go through
 * read_with_retry, which repeats a timed-out read once with a longer timeout. read_namespace_array
 * fills namespaceTable_, and find_namespace_uri and namespace_table_size see only what the last
 * such read stored.
 */
#include "connections/services/UaServiceHelper.h"

#include "uaclient/codec/EncodingIds.h"

namespace ZuvoOpcUa {

namespace {

// Browse result fields without ReferenceTypeId and IsForward.
constexpr std::uint32_t kChildResultMask = UaStack::BrowseResultMask_NodeClass | UaStack::BrowseResultMask_BrowseName |
                                           UaStack::BrowseResultMask_DisplayName |
                                           UaStack::BrowseResultMask_TypeDefinition;

// Only the call timeout is set; every other setting keeps its default-constructed value.
UaClientSdk::ServiceSettings settings_with(std::uint32_t callTimeoutMs)
{
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = callTimeoutMs;
    return settings;
}

// Browses over the hierarchical reference type and all its subtypes. A node class mask of 0 admits
// every node class, and every result field is requested.
UaClientSdk::BrowseContext hierarchical(UaStack::BrowseDirection direction)
{
    UaClientSdk::BrowseContext context;
    context.browseDirection = direction;
    context.referenceTypeId = UaNodeId(33); // HierarchicalReferences
    context.includeSubtype = true;
    context.nodeClassMask = 0;
    context.resultMask = UaStack::BrowseResultMask_All;
    return context;
}

// Builds a one-element list that reads one attribute of one node; the other ReadValueId fields
// keep their defaults.
UaReadValueIds read_ids(const UaNodeId& nodeId, std::uint32_t attributeId)
{
    UaStack::ReadValueId id;
    id.nodeId = nodeId;
    id.attributeId = attributeId;
    return {id};
}

// A Good response must carry one result per item asked for.
UaStatus checked_count(const UaStatus& status, std::size_t results, std::size_t expected)
{
    // A Good status with the wrong count becomes BadUnknownResponse, and a Bad status passes
    // through unchanged whatever the count. For example, Good with 0 results for 1 item gives
    // BadUnknownResponse.
    return status.isGood() && results != expected ? UaStatus(OpcUa_BadUnknownResponse) : status;
}

// The shared answer for a null session, returned before any request is built.
const UaStatus kNotConnected(OpcUa_BadServerNotConnected);

} // namespace

// Fetches the first page of one node's forward hierarchical references. Whatever continuation
// point the session leaves in continuationPoint is the one that browse_next and
// release_continuation_point take.
UaStatus UaServiceHelper::browse_node(UaSessionPtr session, const UaNodeId& nodeId, UaReferenceDescriptions& references,
                                      UaByteString& continuationPoint, std::uint32_t callTimeoutMs) const
{
    if (!session) {
        return kNotConnected;
    }
    UaClientSdk::ServiceSettings settings = settings_with(callTimeoutMs);
    return session->browse(settings, nodeId, hierarchical(UaStack::BrowseDirection::Forward), continuationPoint,
                           references);
}

UaStatus UaServiceHelper::browse_nodes(UaSessionPtr session, UaByteStringArray& continuationPoints,
                                       const UaReferenceDescriptions& references, UaBrowseResults& results) const
{
    if (!session) {
        return kNotConnected;
    }
    // One description is built per reference, starting at that reference's target node, so the
    // results come back in the order of references.
    UaBrowseDescriptions descriptions;
    descriptions.reserve(references.size());
    for (const UaStack::ReferenceDescription& reference : references) {
        UaStack::BrowseDescription description;
        description.nodeId = reference.nodeId.node_id();
        description.browseDirection = UaStack::BrowseDirection::Forward;
        description.referenceTypeId = UaNodeId(33);
        description.includeSubtypes = true;
        description.nodeClassMask = 0;
        description.resultMask = kChildResultMask;
        descriptions.push_back(std::move(description));
    }
    // The context's result mask is narrowed to match the descriptions.
    UaClientSdk::BrowseContext context = hierarchical(UaStack::BrowseDirection::Forward);
    context.resultMask = kChildResultMask;
    // Uses the short timeout, since this method takes no timeout from its caller.
    UaClientSdk::ServiceSettings settings = settings_with(kShortCallTimeoutMs);
    UaDiagnosticInfos diagnostics;
    const UaStatus status = session->browseList(settings, context, descriptions, results, diagnostics);
    // Points are copied even when the status is Bad, one per returned result, so
    // continuationPoints[i] belongs to results[i].
    continuationPoints.clear();
    continuationPoints.reserve(results.size());
    for (const UaStack::BrowseResult& result : results) {
        continuationPoints.push_back(result.continuationPoint);
    }
    return checked_count(status, results.size(), descriptions.size());
}

// The node id is not used: the continuation point alone tells the server where to continue. The
// false asks for the next page rather than releasing the point.
UaStatus UaServiceHelper::browse_next(UaSessionPtr session, const UaNodeId&, UaReferenceDescriptions& references,
                                      UaByteString& continuationPoint, std::uint32_t callTimeoutMs) const
{
    if (!session) {
        return kNotConnected;
    }
    UaClientSdk::ServiceSettings settings = settings_with(callTimeoutMs);
    return session->browseNext(settings, false, continuationPoint, references);
}

// The same call as browse_next with release set to true, so the server drops the continuation
// point instead of sending another page.
UaStatus UaServiceHelper::release_continuation_point(UaSessionPtr session, UaReferenceDescriptions& references,
                                                     UaByteString& continuationPoint, std::uint32_t callTimeoutMs) const
{
    if (!session) {
        return kNotConnected;
    }
    UaClientSdk::ServiceSettings settings = settings_with(callTimeoutMs);
    return session->browseNext(settings, true, continuationPoint, references);
}

// Browses inverse hierarchical references. More than one reference sets ambiguous and leaves
// parent alone; exactly one sets parent and clears ambiguous. No reference, or a Bad status,
// leaves both outputs as they were.
UaStatus UaServiceHelper::browse_parent_node(UaSessionPtr session, const UaNodeId& nodeId, UaNodeId& parent,
                                             bool& ambiguous) const
{
    if (!session) {
        return kNotConnected;
    }
    UaClientSdk::ServiceSettings settings = settings_with(kShortCallTimeoutMs);
    UaByteString continuationPoint;
    UaReferenceDescriptions references;
    const UaStatus status = session->browse(settings, nodeId, hierarchical(UaStack::BrowseDirection::Inverse),
                                            continuationPoint, references);
    if (status.isGood()) {
        if (references.size() > 1) {
            ambiguous = true;
        } else if (references.size() == 1) {
            parent = references.front().nodeId.node_id();
            ambiguous = false;
        }
    }
    return status;
}

UaStatus UaServiceHelper::call_method(UaSessionPtr session, const UaClientSdk::MethodCallRequest& request,
                                      UaClientSdk::MethodCallResult& result) const
{
    if (!session) {
        return kNotConnected;
    }
    UaClientSdk::ServiceSettings settings = settings_with(kShortCallTimeoutMs);
    return session->call(settings, request, result);
}

UaStatus UaServiceHelper::disconnect_session(UaSessionPtr session) const
{
    if (!session) {
        return kNotConnected;
    }
    UaClientSdk::ServiceSettings settings = settings_with(kShortCallTimeoutMs);
    return session->disconnect(settings, true);
}

// Resolves one forward path step, without subtypes, from the method node to the child named
// targetName in namespace 0. nodeId is set only when the single result has a target, taking the
// first target if there are several; otherwise nodeId keeps its value.
UaStatus UaServiceHelper::find_arguments_node(const UaSessionPtr& session, const UaNodeId& methodId,
                                              const UaNodeId& referenceType, const char* targetName,
                                              UaNodeId& nodeId) const
{
    if (!session) {
        return kNotConnected;
    }
    UaStack::RelativePathElement element;
    element.referenceTypeId = referenceType; // null: any reference
    element.isInverse = false;
    element.includeSubtypes = false;
    element.targetName = UaQualifiedName(UaString(targetName), 0);
    UaStack::BrowsePath path;
    path.startingNode = methodId;
    path.relativePath.elements.push_back(std::move(element));
    UaBrowsePaths paths{std::move(path)};
    UaBrowsePathResults results;
    UaDiagnosticInfos diagnostics;
    UaClientSdk::ServiceSettings settings = settings_with(kShortCallTimeoutMs);
    const UaStatus status = session->translateBrowsePathsToNodeIds(settings, paths, results, diagnostics);
    // The target is taken before the count check, so nodeId can change even when the returned
    // status is Bad.
    if (results.size() == 1 && !results.front().targets.empty()) {
        nodeId = results.front().targets.front().targetId.node_id();
    }
    return checked_count(status, results.size(), paths.size());
}

UaStatus UaServiceHelper::find_input_arguments_node(UaSessionPtr session, const UaNodeId& methodId,
                                                    UaNodeId& nodeId) const
{
    // A string NodeId without text: the null reference type in its string form.
    return find_arguments_node(session, methodId, UaNodeId(UaString(), 0), "InputArguments", nodeId);
}

UaStatus UaServiceHelper::find_output_arguments_node(UaSessionPtr session, const UaNodeId& methodId,
                                                     UaNodeId& nodeId) const
{
    return find_arguments_node(session, methodId, UaNodeId(), "OutputArguments", nodeId);
}

// Reads only the DataType attribute, with no timestamps and without the retry that read_with_retry
// adds.
UaStatus UaServiceHelper::read_data_type(UaSessionPtr session, const UaNodeId& nodeId, UaDataValues& values,
                                         std::uint32_t callTimeoutMs) const
{
    if (!session) {
        return kNotConnected;
    }
    UaClientSdk::ServiceSettings settings = settings_with(callTimeoutMs);
    UaDiagnosticInfos diagnostics;
    const UaReadValueIds ids = read_ids(nodeId, UaStack::AttributeId_DataType);
    const UaStatus status = session->read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
    return checked_count(status, values.size(), ids.size());
}

// Retries only when the masked status equals BadTimeout, and only once, with callTimeoutMs +
// kRetryExtraMs. Outputs are cleared first so results of the first try do not mix in. For example,
// a 2000 ms read that times out is repeated with 2000 + kRetryExtraMs.
UaStatus UaServiceHelper::read_with_retry(const UaSessionPtr& session, const UaReadValueIds& nodesToRead,
                                          UaDataValues& values, std::uint32_t callTimeoutMs) const
{
    UaDiagnosticInfos diagnostics;
    UaClientSdk::ServiceSettings settings = settings_with(callTimeoutMs);
    UaStatus status =
        session->read(settings, 0, UaStack::TimestampsToReturn::Neither, nodesToRead, values, diagnostics);
    if (UaStack::masked(status.statusCode()) == OpcUa_BadTimeout) {
        settings = settings_with(callTimeoutMs + kRetryExtraMs);
        values.clear();
        diagnostics.clear();
        status = session->read(settings, 0, UaStack::TimestampsToReturn::Neither, nodesToRead, values, diagnostics);
    }
    return checked_count(status, values.size(), nodesToRead.size());
}

UaStatus UaServiceHelper::read_attribute(UaSessionPtr session, const UaNodeId& nodeId, UaDataValues& values,
                                         std::uint32_t attributeId, std::uint32_t callTimeoutMs) const
{
    if (!session) {
        return kNotConnected;
    }
    return read_with_retry(session, read_ids(nodeId, attributeId), values, callTimeoutMs);
}

UaStatus UaServiceHelper::read_value_ids(UaSessionPtr session, const UaReadValueIds& nodesToRead, UaDataValues& values,
                                         std::uint32_t callTimeoutMs) const
{
    if (!session) {
        return kNotConnected;
    }
    return read_with_retry(session, nodesToRead, values, callTimeoutMs);
}

// Builds one ReadValueId per node, in order and all for the same attribute, so values[i] answers
// nodeIds[i] once the count check passes.
UaStatus UaServiceHelper::read_attribute_of_nodes(UaSessionPtr session, const UaNodeIdArray& nodeIds,
                                                  UaDataValues& values, std::uint32_t attributeId,
                                                  std::uint32_t callTimeoutMs) const
{
    if (!session) {
        return kNotConnected;
    }
    UaReadValueIds ids;
    ids.reserve(nodeIds.size());
    for (const UaNodeId& nodeId : nodeIds) {
        UaStack::ReadValueId id;
        id.nodeId = nodeId;
        id.attributeId = attributeId;
        ids.push_back(std::move(id));
    }
    return read_with_retry(session, ids, values, callTimeoutMs);
}

// A Bad item status gives an empty variant, and when no value came back at all, value keeps what
// it held. The returned status is that of the service call, not of the item.
UaStatus UaServiceHelper::read_value_attribute(UaSessionPtr session, const UaNodeId& nodeId, UaVariant& value) const
{
    UaDataValues values;
    const UaStatus status =
        read_attribute(std::move(session), nodeId, values, UaStack::AttributeId_Value, kRequestCallTimeoutMs);
    if (!values.empty()) {
        value = ua_is_bad(values.front().statusCode) ? UaVariant() : values.front().value;
    }
    return status;
}

// An empty indexRange writes the whole value. A Bad service status is returned as is; otherwise
// the item's own status code is returned, so a Good call whose write was refused still returns
// Bad.
UaStatus UaServiceHelper::write_value(UaSessionPtr session, const UaNodeId& nodeId, const UaVariant& value,
                                      std::uint32_t callTimeoutMs, std::string_view indexRange) const
{
    if (!session) {
        return kNotConnected;
    }
    UaStack::WriteValue item;
    item.nodeId = nodeId;
    item.attributeId = UaStack::AttributeId_Value;
    if (!indexRange.empty()) {
        item.indexRange = UaString(indexRange);
    }
    item.value.value = value;
    const UaWriteValues items{std::move(item)};
    UaStatusCodeArray results;
    UaDiagnosticInfos diagnostics;
    UaClientSdk::ServiceSettings settings = settings_with(callTimeoutMs);
    const UaStatus status = session->write(settings, items, results, diagnostics);
    if (!status.isGood()) {
        return status;
    }
    // A response that is not exactly one result counts as unknown, which also guarantees front()
    // reads an existing element.
    if (results.size() != items.size()) {
        return UaStatus(OpcUa_BadUnknownResponse);
    }
    return UaStatus(results.front());
}

UaStatus UaServiceHelper::read_namespace_array(UaSessionPtr session)
{
    if (!session) {
        return kNotConnected;
    }
    // The table is cleared before the read, so a failed read leaves it empty rather than stale.
    namespaceTable_.clear();
    UaClientSdk::ServiceSettings settings = settings_with(kShortCallTimeoutMs);
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    const UaReadValueIds ids = read_ids(UaNodeId(UaStack::OpcUaId_Server_NamespaceArray), UaStack::AttributeId_Value);
    const UaStatus read = session->read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
    const UaStatus status = checked_count(read, values.size(), ids.size());
    if (!status.isGood()) {
        return status;
    }
    // A value that is not an array of strings gives an empty table.
    if (const auto* uris = values.front().value.array_if<OpcUaType_String>()) {
        // Indexes follow the array order from 0, which is the namespace index each URI has on this
        // server.
        std::int32_t index = 0;
        for (const UaString& uri : *uris) {
            namespaceTable_.emplace(index++, uri.to_utf8());
        }
    }
    return status;
}

// Returns false when the index is not in the table, and uri is then left untouched.
bool UaServiceHelper::find_namespace_uri(std::int32_t namespaceIndex, std::string& uri) const
{
    const auto it = namespaceTable_.find(namespaceIndex);
    if (it == namespaceTable_.end()) {
        return false;
    }
    uri = it->second;
    return true;
}

// Always returns true; count is the number of entries from the last read_namespace_array, which is
// 0 before one or after a failed one.
bool UaServiceHelper::namespace_table_size(std::uint32_t& count) const
{
    count = static_cast<std::uint32_t>(namespaceTable_.size());
    return true;
}

// Makes no server call: this is the standard Objects folder id, the same on every server.
void UaServiceHelper::objects_folder_node_id(UaNodeId& nodeId) const
{
    nodeId = UaNodeId(UaStack::OpcUaId_ObjectsFolder);
}

} // namespace ZuvoOpcUa
