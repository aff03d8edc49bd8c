// Batched Value and NodeClass reads, grouped per connection and chunked by the server's limit.
#include "extension/core/BatchedReads.h"

#include "connections/services/UaServiceHelper.h"

#include <algorithm>
#include <utility>

namespace ZuvoOpcUa {

namespace {


struct ConnectionGroup {
    std::shared_ptr<UaHmiNamespaceConnection> connection;
    std::vector<std::size_t> recordIndices;
};

std::vector<ConnectionGroup> group_pending_reads(const std::vector<PendingSymbolRead>& records) {
    std::vector<ConnectionGroup> groups;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& connection = records[i].connection;
        if (!connection) {
            continue;
        }
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const ConnectionGroup& g) { return g.connection == connection; });
        if (it == groups.end()) {
            groups.push_back(ConnectionGroup{connection, {}});
            it = std::prev(groups.end());
        }
        it->recordIndices.push_back(i);
    }
    return groups;
}

// The Values of nodes[first, first + count) into values[first, ...), for a range whose single
// Read failed to decode: each half is read on its own, and halved again while it fails, so that
// only the nodes whose values cannot be decoded are answered BadDecodingError (about two Read
// calls per such node and halving step; the depth is bounded by the halving). A read that fails
// otherwise gives its status to the nodes of its range.
void read_undecodable_range(const UaServiceHelper& helper, const UaSessionPtr& session, const UaNodeIdArray& nodes,
                            std::size_t first, std::size_t count, UaDataValues& values, std::uint32_t timeoutMs) {
    if (count == 1) {
        values[first].statusCode = OpcUa_BadDecodingError;
        return;
    }
    const std::size_t half = count / 2;
    for (const auto& [start, size] : {std::pair{first, half}, std::pair{first + half, count - half}}) {
        const UaNodeIdArray part(nodes.begin() + static_cast<std::ptrdiff_t>(start),
                                 nodes.begin() + static_cast<std::ptrdiff_t>(start + size));
        UaDataValues partValues;
        const UaStatus status = helper.read_attribute_of_nodes(session, part, partValues, UaStack::AttributeId_Value, timeoutMs);
        if (status.isGood() && partValues.size() == size) {
            std::move(partValues.begin(), partValues.end(), values.begin() + static_cast<std::ptrdiff_t>(start));
        } else if (status.statusCode() == OpcUa_BadDecodingError) {
            read_undecodable_range(helper, session, nodes, start, size, values, timeoutMs);
        } else {
            for (std::size_t j = start; j < start + size; ++j) {
                values[j].statusCode = status.isBad() ? status.statusCode() : OpcUa_BadUnknownResponse;
            }
        }
    }
}

} // namespace

std::uint32_t read_timeout_ms(const UaHmiNamespaceConnection& connection) {
    const auto settings = connection.connection_settings();
    if (settings && settings->readTimeout > 0) {
        return static_cast<std::uint32_t>(settings->readTimeout);
    }
    return UaServiceHelper::kRequestCallTimeoutMs;
}

UaStatus read_pending_symbols(std::vector<PendingSymbolRead>& records) {
    const UaServiceHelper helper;
    UaStatus last;
    for (const ConnectionGroup& group : group_pending_reads(records)) {
        const UaSessionPtr session = group.connection->session();
        if (!session || !session->isConnected()) {
            continue;
        }
        const std::size_t count = group.recordIndices.size();
        std::size_t limit = session->maxNodesPerRead();
        if (limit == 0) {
            limit = count;
        }
        const std::uint32_t timeoutMs = read_timeout_ms(*group.connection);
        for (std::size_t start = 0; start < count; start += limit) {
            const std::size_t size = std::min(limit, count - start);
            UaNodeIdArray nodes;
            nodes.reserve(size);
            for (std::size_t j = 0; j < size; ++j) {
                nodes.push_back(records[group.recordIndices[start + j]].node);
            }
            UaDataValues values;
            UaDataValues classes;
            UaStatus valueStatus = helper.read_attribute_of_nodes(session, nodes, values, UaStack::AttributeId_Value, timeoutMs);
            if (valueStatus.isGood() && values.size() != size) {
                valueStatus = OpcUa_BadUnknownResponse;
            }
            if (valueStatus.statusCode() == OpcUa_BadDecodingError && size > 1) {
                // One value that cannot be decoded fails the whole response: narrow it down, so
                // that only its own command fails.
                values.assign(size, UaDataValue());
                read_undecodable_range(helper, session, nodes, 0, size, values, timeoutMs);
                valueStatus = OpcUa_Good;
            }
            last = valueStatus;
            UaStatus classStatus =
                helper.read_attribute_of_nodes(session, nodes, classes, UaStack::AttributeId_NodeClass, timeoutMs);
            if (classStatus.isGood() && classes.size() != size) {
                classStatus = OpcUa_BadUnknownResponse;
            }
            last = classStatus;
            for (std::size_t j = 0; j < size; ++j) {
                PendingSymbolRead& record = records[group.recordIndices[start + j]];
                if (!classStatus.isGood()) {
                    record.nodeClassStatus = classStatus.isBad() ? classStatus.statusCode() : OpcUa_BadUnknownResponse;
                    continue;
                }
                std::int64_t nodeClass = 0;
                record.nodeClassStatus = classes[j].statusCode;
                if (classes[j].value.to_int64(nodeClass)) {
                    record.nodeClass = static_cast<std::int32_t>(nodeClass & 0xFF);
                }
                if (!valueStatus.isGood()) {
                    record.valueStatus = valueStatus.isBad() ? valueStatus.statusCode() : OpcUa_BadUnknownResponse;
                    continue;
                }
                record.value = values[j].value;
                record.valueStatus = values[j].statusCode;
            }
        }
    }
    return last;
}

} // namespace ZuvoOpcUa
