// Batched Value and NodeClass reads, grouped per connection and chunked by the server's limit.
#include "extension/commands/BatchedReads.h"

#include "connections/services/UaServiceHelper.h"
#include "support/log/Log.h"
#include "uaclient/codec/BinaryReader.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace ZuvoOpcUa {

namespace {

// Entries of the per-thread read lists kept for the next group; longer lists are given back.
constexpr std::size_t kKeptListEntries = 65'536;
// Bytes of node identifiers (string and opaque ones come from the symbol texts) kept in the lists
// for the next group: the first entries that fit are kept, so that long texts are not held after
// their group.
constexpr std::size_t kKeptListIdentifierBytes = 8u << 20;

std::size_t read_id_identifier_bytes(const UaReadValueIds& ids)
{
    std::size_t bytes = 0;
    for (const UaStack::ReadValueId& id : ids) {
        bytes += SymbolPathCache::node_id_bytes(id.nodeId);
    }
    return bytes;
}

struct ConnectionGroup {
    UaHmiNamespaceConnection* connection; // kept alive by the command group
    std::vector<std::size_t> recordIndices;
};

// The lists of one chunk's Reads. They are kept per host thread from one group to the next, so
// that the node ids and results of a group reuse the memory of the one before.
struct ReadLists {
    UaReadValueIds valueIds;
    std::vector<std::uint64_t> valueSerials; // per entry of valueIds: the serial of the path entry it holds
    UaReadValueIds classIds;
    UaDataValues values;
    UaDataValues classes;
    std::vector<std::size_t> classPositions; // chunk positions whose NodeClass is read
    // The identifier bytes of valueIds and classIds (read_id_identifier_bytes), counted as they
    // change.
    std::size_t identifierBytes = 0;

    // Sets an entry's node, counting its identifier's bytes.
    void set_node(UaStack::ReadValueId& id, const UaNodeId& node)
    {
        const std::size_t before = SymbolPathCache::node_id_bytes(id.nodeId);
        id.nodeId = node;
        identifierBytes = identifierBytes - before + SymbolPathCache::node_id_bytes(id.nodeId);
    }
    // Lets go of the entries of `ids` from `count` on.
    void truncate(UaReadValueIds& ids, std::size_t count)
    {
        while (ids.size() > count) {
            identifierBytes -= SymbolPathCache::node_id_bytes(ids.back().nodeId);
            ids.pop_back();
        }
    }
    // For the next group: lists over their bound of entries are given back; of the identifiers,
    // the first entries that fit are kept.
    void release_if_large()
    {
        if (valueIds.capacity() > kKeptListEntries || classIds.capacity() > kKeptListEntries) {
            *this = ReadLists();
            return;
        }
        while (identifierBytes > kKeptListIdentifierBytes && !classIds.empty()) {
            truncate(classIds, classIds.size() - 1);
        }
        while (identifierBytes > kKeptListIdentifierBytes && !valueIds.empty()) {
            truncate(valueIds, valueIds.size() - 1);
        }
        valueSerials.resize(valueIds.size());
    }
};

ReadLists& thread_read_lists()
{
    thread_local ReadLists lists;
    return lists;
}

std::vector<ConnectionGroup> group_pending_reads(const std::vector<PendingSymbolRead>& records)
{
    std::vector<ConnectionGroup> groups;
    for (std::size_t i = 0; i < records.size(); ++i) {
        UaHmiNamespaceConnection* const connection = records[i].connection;
        if (connection == nullptr || ua_is_bad(records[i].nodeClassStatus)) {
            continue; // answered already
        }
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const ConnectionGroup& g) { return g.connection == connection; });
        if (it == groups.end()) {
            groups.push_back(ConnectionGroup{connection, {}});
            groups.back().recordIndices.reserve(records.size());
            it = std::prev(groups.end());
        }
        it->recordIndices.push_back(i);
    }
    return groups;
}

// Sets `lists.classIds` to one entry per node of `positions` (chunk positions), asking for the
// NodeClass. Entries already there are overwritten in place, so that their memory is reused.
template <class Positions, class NodeOf>
void fill_class_ids(ReadLists& lists, const Positions& positions, NodeOf nodeOf)
{
    lists.truncate(lists.classIds, positions.size());
    lists.classIds.resize(positions.size());
    std::size_t k = 0;
    for (const std::size_t position : positions) {
        UaStack::ReadValueId& id = lists.classIds[k++];
        lists.set_node(id, nodeOf(position));
        id.attributeId = UaStack::AttributeId_NodeClass;
    }
}

// Sets `lists.valueIds` to the Value attribute of the chunk's `count` records. An entry that
// holds the node of the record's path entry already (the same serial: mostly the last group's
// record at that position) is left as it is, so that a group read again copies no node ids.
template <class RecordAt>
void fill_value_ids(ReadLists& lists, std::size_t count, RecordAt recordAt)
{
    lists.truncate(lists.valueIds, count);
    lists.valueIds.resize(count);
    lists.valueSerials.resize(count, 0);
    for (std::size_t j = 0; j < count; ++j) {
        const PendingSymbolRead& record = recordAt(j);
        if (lists.valueSerials[j] != record.nodeSerial) {
            UaStack::ReadValueId& id = lists.valueIds[j];
            lists.set_node(id, record.node());
            id.attributeId = UaStack::AttributeId_Value;
            lists.valueSerials[j] = record.nodeSerial;
        }
    }
}

// Whether the Value result of a node agrees with the node class kept with its cached path, so
// that the class need not be read again: a Variable (or VariableType) always has a Value
// attribute, the other classes have none. A node that has gone, or changed its class, fails the
// test and has its class read as on first contact.
bool value_fits_node_class(UaStack::NodeClass nodeClass, UaStatusCode valueStatus)
{
    const UaStatusCode code = valueStatus & 0xFFFF0000u;
    if (nodeClass == UaStack::NodeClass::Variable || nodeClass == UaStack::NodeClass::VariableType) {
        return code != OpcUa_BadNodeIdUnknown && code != OpcUa_BadNodeIdInvalid && code != OpcUa_BadAttributeIdInvalid;
    }
    return code == OpcUa_BadAttributeIdInvalid;
}

// The class a NodeClass read gave: its low byte, where the classes are single bits; a value
// whose low byte is 0 (Unspecified) counts as no class read.
std::optional<UaStack::NodeClass> read_node_class(std::int64_t value)
{
    const auto lowByte = static_cast<std::int32_t>(value & 0xFF);
    if (lowByte == static_cast<std::int32_t>(UaStack::NodeClass::Unspecified)) {
        return std::nullopt;
    }
    return static_cast<UaStack::NodeClass>(lowByte);
}

// The Values of ids[first, first + count) into values[first, ...), for a range whose single
// Read failed to decode: each half is read on its own, and halved again while it fails, so that
// only the nodes whose values cannot be decoded are answered BadDecodingError (about two Read
// calls per such node and halving step; the depth is bounded by the halving). A read that fails
// otherwise gives its status to the nodes of its range.
void read_undecodable_range(const UaServiceHelper& helper, const UaSessionPtr& session, const UaReadValueIds& ids,
                            std::size_t first, std::size_t count, UaDataValues& values, std::uint32_t timeoutMs)
{
    if (count == 1) {
        values[first].statusCode = OpcUa_BadDecodingError;
        return;
    }
    const std::size_t half = count / 2;
    for (const auto& [start, size] : {std::pair{first, half}, std::pair{first + half, count - half}}) {
        const UaReadValueIds part(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                  ids.begin() + static_cast<std::ptrdiff_t>(start + size));
        UaDataValues partValues;
        const UaStatus status = helper.read_value_ids(session, part, partValues, timeoutMs);
        if (status.isGood() && partValues.size() == size) {
            std::move(partValues.begin(), partValues.end(), values.begin() + static_cast<std::ptrdiff_t>(start));
        } else if (status.statusCode() == OpcUa_BadDecodingError) {
            read_undecodable_range(helper, session, ids, start, size, values, timeoutMs);
        } else {
            for (std::size_t j = start; j < start + size; ++j) {
                values[j].statusCode = status.isBad() ? status.statusCode() : OpcUa_BadUnknownResponse;
            }
        }
    }
}

// A Read whose response would be larger than a message may be: says so, naming the namespace,
// since every command of the group answers only the status.
void log_read_too_large(const UaHmiNamespaceConnection& connection, UaStatusCode status, std::size_t reads)
{
    switch (UaStack::masked(status)) {
    case OpcUa_BadTcpMessageTooLarge:
    case OpcUa_BadResponseTooLarge:
    case OpcUa_BadEncodingLimitsExceeded: break;
    default: return;
    }
    ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OPCUA_READ_TOO_LARGE", "ZuvoOpcUa")
        .add_parameter(connection.name)
        .add_parameter(UaStack::status_code_name(status))
        .add_parameter("the values of " + std::to_string(reads) +
                       " reads of one command group do not fit in one message (the client takes at most " +
                       std::to_string(UaStack::kClientMaxMessageSize) + " bytes); read them in smaller groups");
}

} // namespace

bool is_unanswered_call(UaStatusCode status)
{
    switch (UaStack::masked(status)) {
    case OpcUa_BadTimeout:
    case OpcUa_BadRequestTimeout:
    case OpcUa_BadCommunicationError:
    case OpcUa_BadConnectionClosed:
    case OpcUa_BadNotConnected:
    case OpcUa_BadServerNotConnected:
    case OpcUa_BadSecureChannelClosed:
    case OpcUa_BadSessionClosed:
    case OpcUa_BadDisconnect:
    case OpcUa_BadServerHalted:
    case OpcUa_BadShutdown:
    case OpcUa_BadNoCommunication:
    case OpcUa_BadRequestInterrupted:
    case OpcUa_BadInvalidState: return true;
    default: return false;
    }
}

std::uint32_t read_timeout_ms(const UaHmiNamespaceConnection& connection)
{
    const auto settings = connection.connection_settings();
    if (settings && settings->readTimeout > 0) {
        return static_cast<std::uint32_t>(settings->readTimeout);
    }
    return UaServiceHelper::kRequestCallTimeoutMs;
}

UaStatus read_pending_symbols(std::vector<PendingSymbolRead>& records)
{
    const UaServiceHelper helper;
    ReadLists& lists = thread_read_lists();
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
        // A call of this connection that the server did not answer: the connection's later calls
        // of the group are not sent, so that a silent server holds the group for one read only.
        std::optional<UaStatusCode> unanswered;
        for (std::size_t start = 0; start < count; start += limit) {
            const std::size_t size = std::min(limit, count - start);
            const auto recordAt = [&](std::size_t j) -> PendingSymbolRead& {
                return records[group.recordIndices[start + j]];
            };
            const auto nodeAt = [&](std::size_t j) -> const UaNodeId& { return recordAt(j).node(); };
            const auto failChunk = [&](UaStatusCode status) {
                for (std::size_t j = 0; j < size; ++j) {
                    recordAt(j).nodeClassStatus = status;
                    recordAt(j).valueStatus = status;
                }
            };
            if (unanswered) {
                failChunk(*unanswered);
                continue;
            }

            fill_value_ids(lists, size, recordAt);
            UaDataValues& values = lists.values;
            UaStatus valueStatus = helper.read_value_ids(session, lists.valueIds, values, timeoutMs);
            if (valueStatus.isGood() && values.size() != size) {
                valueStatus = OpcUa_BadUnknownResponse;
            }
            if (is_unanswered_call(valueStatus.statusCode())) {
                // No NodeClass read after it: the server that did not answer one read would
                // hold the group for another read's time-out and its retry.
                unanswered = valueStatus.statusCode();
                last = valueStatus;
                failChunk(*unanswered);
                continue;
            }
            log_read_too_large(*group.connection, valueStatus.statusCode(), size);
            if (valueStatus.statusCode() == OpcUa_BadDecodingError && size > 1) {
                // One value that cannot be decoded fails the whole response: narrow it down, so
                // that only its own command fails.
                values.assign(size, UaDataValue());
                read_undecodable_range(helper, session, lists.valueIds, 0, size, values, timeoutMs);
                valueStatus = OpcUa_Good;
            }
            last = valueStatus;

            // The NodeClass is read for the nodes whose class the path cache does not know (or
            // whose Value result does not fit it); all of them when the Value read failed. The
            // others take the known class and their value in the same pass.
            lists.classPositions.clear();
            for (std::size_t j = 0; j < size; ++j) {
                PendingSymbolRead& record = recordAt(j);
                const std::optional<UaStack::NodeClass> known = record.knownNodeClass;
                if (!valueStatus.isGood() || !known || !value_fits_node_class(*known, values[j].statusCode)) {
                    lists.classPositions.push_back(j);
                    continue;
                }
                record.nodeClass = known;
                record.nodeClassStatus = OpcUa_Good;
                record.value = std::move(values[j].value);
                record.valueStatus = values[j].statusCode;
            }
            if (lists.classPositions.empty()) {
                continue;
            }
            fill_class_ids(lists, lists.classPositions, nodeAt);
            UaStatus classStatus = helper.read_value_ids(session, lists.classIds, lists.classes, timeoutMs);
            if (classStatus.isGood() && lists.classes.size() != lists.classPositions.size()) {
                classStatus = OpcUa_BadUnknownResponse;
            }
            last = classStatus;
            if (is_unanswered_call(classStatus.statusCode())) {
                unanswered = classStatus.statusCode();
            }
            for (std::size_t classIndex = 0; classIndex < lists.classPositions.size(); ++classIndex) {
                const std::size_t j = lists.classPositions[classIndex];
                PendingSymbolRead& record = recordAt(j);
                if (!classStatus.isGood()) {
                    record.nodeClassStatus = classStatus.isBad() ? classStatus.statusCode() : OpcUa_BadUnknownResponse;
                    continue;
                }
                const UaDataValue& nodeClassResult = lists.classes[classIndex];
                std::int64_t nodeClass = 0;
                record.nodeClassStatus = nodeClassResult.statusCode;
                if (nodeClassResult.value.to_int64(nodeClass)) {
                    record.nodeClass = read_node_class(nodeClass);
                }
                if (!valueStatus.isGood()) {
                    record.valueStatus = valueStatus.isBad() ? valueStatus.statusCode() : OpcUa_BadUnknownResponse;
                    continue;
                }
                record.value = std::move(values[j].value);
                record.valueStatus = values[j].statusCode;
            }
        }
    }
    lists.release_if_large();
    return last;
}

std::size_t kept_read_identifier_bytes()
{
    const ReadLists& lists = thread_read_lists();
    return read_id_identifier_bytes(lists.valueIds) + read_id_identifier_bytes(lists.classIds);
}

} // namespace ZuvoOpcUa
