// UaServiceHelper: the synchronous OPC UA service calls of the extension (browse, read, write,
// call, argument and parent lookups, disconnect), each with its fixed request contents and
// call time-out, plus a namespace table that read_namespace_array fills.
//
// Every wrapper takes the session by value, so it lives until the call returns. A wrapper given
// no session sends nothing, leaves its outputs untouched and answers BadServerNotConnected. A
// Good response that lacks a result the request asked for answers BadUnknownResponse.
// Statuses come back unmasked.
//
// Threads: the wrappers keep no state and may run on many threads at once on one helper; the
// namespace table is touched only by read_namespace_array, find_namespace_uri and
// namespace_table_size, on a helper that its caller owns alone.
#pragma once

#include "uaclient/client/UaSession.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace ZuvoOpcUa {

using UaSessionPtr = std::shared_ptr<UaClientSdk::UaSession>;

class UaServiceHelper {
public:
    // Call time-outs in milliseconds.
    static constexpr std::uint32_t kShortCallTimeoutMs = 10'000;   // lookups, call, disconnect
    static constexpr std::uint32_t kRequestCallTimeoutMs = 20'000; // browsing and reads on request paths
    static constexpr std::uint32_t kRetryExtraMs = 10'000;         // added to a read that timed out

    // Browses the node forward along hierarchical references (subtypes included), all node
    // classes and all result fields; the server's continuation point replaces `continuationPoint`.
    UaStatus browse_node(UaSessionPtr session, const UaNodeId& nodeId, UaReferenceDescriptions& references,
                         UaByteString& continuationPoint, std::uint32_t callTimeoutMs = kRequestCallTimeoutMs) const;
    // One BrowseList of the targets of `references` (their node-id part), result mask 60. The
    // continuation points get one entry per result, whatever the status.
    UaStatus browse_nodes(UaSessionPtr session, UaByteStringArray& continuationPoints,
                          const UaReferenceDescriptions& references, UaBrowseResults& results) const;
    UaStatus browse_next(UaSessionPtr session, const UaNodeId& nodeId, UaReferenceDescriptions& references,
                         UaByteString& continuationPoint, std::uint32_t callTimeoutMs = kRequestCallTimeoutMs) const;
    UaStatus release_continuation_point(UaSessionPtr session, UaReferenceDescriptions& references,
                                        UaByteString& continuationPoint,
                                        std::uint32_t callTimeoutMs = kRequestCallTimeoutMs) const;
    // The one hierarchical parent of a node. Two or more parents set `ambiguous` and leave
    // `parent`; none, or a status that is not Good, changes neither.
    UaStatus browse_parent_node(UaSessionPtr session, const UaNodeId& nodeId, UaNodeId& parent, bool& ambiguous) const;
    UaStatus call_method(UaSessionPtr session, const UaClientSdk::MethodCallRequest& request,
                         UaClientSdk::MethodCallResult& result) const;
    UaStatus disconnect_session(UaSessionPtr session) const;
    // The "InputArguments" / "OutputArguments" property of a method; `nodeId` stays as the caller
    // set it when the path has no target.
    UaStatus find_input_arguments_node(UaSessionPtr session, const UaNodeId& methodId, UaNodeId& nodeId) const;
    UaStatus find_output_arguments_node(UaSessionPtr session, const UaNodeId& methodId, UaNodeId& nodeId) const;
    // Reads DataType once (no retry).
    UaStatus read_data_type(UaSessionPtr session, const UaNodeId& nodeId, UaDataValues& values,
                            std::uint32_t callTimeoutMs = kRequestCallTimeoutMs) const;
    // Reads one attribute; a service-level BadTimeout is retried once with kRetryExtraMs more.
    UaStatus read_attribute(UaSessionPtr session, const UaNodeId& nodeId, UaDataValues& values,
                            std::uint32_t attributeId, std::uint32_t callTimeoutMs) const;
    // One attribute of many nodes in one Read, in list order; the same retry.
    UaStatus read_attribute_of_nodes(UaSessionPtr session, const UaNodeIdArray& nodeIds, UaDataValues& values,
                                     std::uint32_t attributeId,
                                     std::uint32_t callTimeoutMs = kRequestCallTimeoutMs) const;
    // The attributes the ReadValueIds name, in one Read, in list order; the same retry. For callers
    // that keep their list from one read to the next.
    UaStatus read_value_ids(UaSessionPtr session, const UaReadValueIds& nodesToRead, UaDataValues& values,
                            std::uint32_t callTimeoutMs = kRequestCallTimeoutMs) const;
    // The Value attribute; `value` receives it when a DataValue came back (empty when that value
    // is bad).
    UaStatus read_value_attribute(UaSessionPtr session, const UaNodeId& nodeId, UaVariant& value) const;
    // Writes the Value attribute; a Good service status gives the node's own write result. With
    // an index range ("3", "1,2": OPC UA NumericRange) only those elements are written, and
    // `value` holds just them.
    UaStatus write_value(UaSessionPtr session, const UaNodeId& nodeId, const UaVariant& value,
                         std::uint32_t callTimeoutMs = kRequestCallTimeoutMs, std::string_view indexRange = {}) const;

    // Fills the table from Server_NamespaceArray (emptied first; left empty when the read fails).
    UaStatus read_namespace_array(UaSessionPtr session);
    bool find_namespace_uri(std::int32_t namespaceIndex, std::string& uri) const;
    bool namespace_table_size(std::uint32_t& count) const;
    // ns=0;i=85, the Objects folder.
    void objects_folder_node_id(UaNodeId& nodeId) const;

private:
    UaStatus read_with_retry(const UaSessionPtr& session, const UaReadValueIds& nodesToRead, UaDataValues& values,
                             std::uint32_t callTimeoutMs) const;
    UaStatus find_arguments_node(const UaSessionPtr& session, const UaNodeId& methodId, const UaNodeId& referenceType,
                                 const char* targetName, UaNodeId& nodeId) const;

    std::map<std::int32_t, std::string> namespaceTable_;
};

} // namespace ZuvoOpcUa
