// Batched Value and NodeClass reads, grouped per connection and chunked by the server's limit.
#include "extension/core/BatchedReads.h"

#include "connections/services/UaServiceHelper.h"

#include <algorithm>

namespace ZuvoOpcUa {

namespace {

constexpr std::uint32_t kAttributeNodeClass = 2;
constexpr std::uint32_t kAttributeValue = 13;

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

// The Value of each node in a Read call of its own; a node whose read fails at service level gets
// that status as its result.
UaStatus read_values_one_by_one(const UaServiceHelper& helper, const UaSessionPtr& session, const UaNodeIdArray& nodes,
                                UaDataValues& values, std::uint32_t timeoutMs) {
    values.assign(nodes.size(), UaDataValue());
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        UaDataValues single;
        const UaStatus status =
            helper.read_attribute_of_nodes(session, UaNodeIdArray{nodes[j]}, single, kAttributeValue, timeoutMs);
        if (status.isGood() && single.size() == 1) {
            values[j] = std::move(single.front());
        } else {
            values[j].statusCode = status.isBad() ? status.statusCode() : OpcUa_BadUnknownResponse;
        }
    }
    return OpcUa_Good;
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
            UaStatus valueStatus = helper.read_attribute_of_nodes(session, nodes, values, kAttributeValue, timeoutMs);
            if (valueStatus.isGood() && values.size() != size) {
                valueStatus = OpcUa_BadUnknownResponse;
            }
            if (valueStatus.statusCode() == OpcUa_BadDecodingError && size > 1) {
                // One value that cannot be decoded fails the whole response: read each node on
                // its own, so that only its own command fails.
                valueStatus = read_values_one_by_one(helper, session, nodes, values, timeoutMs);
            }
            last = valueStatus;
            UaStatus classStatus =
                helper.read_attribute_of_nodes(session, nodes, classes, kAttributeNodeClass, timeoutMs);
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
