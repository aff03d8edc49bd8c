// Execution of queued symbol commands: attribute maps and Variable reads and writes.
#include "extension/core/SymbolExecution.h"

#include "connections/services/UaServiceHelper.h"
#include "extension/core/BatchedReads.h"
#include "extension/core/ResultCodes.h"
#include "host/api/ErrorValue.h"
#include "mapping/values/BuiltinValueConversion.h"

namespace ZuvoOpcUa {

namespace {

// Standard OPC UA numbers: attribute ids NodeClass 2 and Value 13, node classes Object 1, Variable
// 2 and Method 4.
constexpr std::uint32_t kAttributeNodeClass = 2;
constexpr std::uint32_t kAttributeValue = 13;
constexpr std::int32_t kNodeClassObject = 1;
constexpr std::int32_t kNodeClassVariable = 2;
constexpr std::int32_t kNodeClassMethod = 4;

// Cuts a status to the bits kStatusReportMask keeps, the form each status result here is returned
// in.
std::uint32_t masked(UaStatusCode code) { return code & kStatusReportMask; }

// A Null write value counts as no write, so the command is a plain read.
bool has_write_value(const ZuvoSrv::Command& command) {
    const ZuvoSrv::Value* value = command.write_value();
    return value != nullptr && value->type() != ZuvoSrv::ValueType::Null;
}

// Reads five attributes, one request each, and answers a map with all five names; an attribute
// whose read fails or is bad stays Null, so the map never tells why.
void read_node_attributes(ZuvoSrv::Command& command, const UaSessionPtr& session, const UaNodeId& node) {
    // DisplayName 4, Description 5, DataType 14 and AccessLevel 17 are the standard OPC UA
    // attribute ids.
    static constexpr std::pair<const char*, std::uint32_t> kAttributes[] = {
        {"NodeClass", kAttributeNodeClass}, {"DisplayName", 4}, {"Description", 5}, {"DataType", 14},
        {"AccessLevel", 17}};
    ZuvoSrv::Value map(ZuvoSrv::ValueType::Struct);
    for (const char* name : {"DisplayName", "Description", "NodeClass", "DataType", "AccessLevel"}) {
        map.insert(name, ZuvoSrv::Value());
    }
    const UaServiceHelper helper;
    for (const auto& [name, attribute] : kAttributes) {
        UaDataValues values;
        const UaStatus status =
            helper.read_attribute(session, node, values, attribute, UaServiceHelper::kRequestCallTimeoutMs);
        if (status.isGood() && !values.empty() && !ua_is_bad(values.front().statusCode)) {
            if (ZuvoSrv::Value* member = map.find(std::string_view(name))) {
                variant_to_value(session, *member, values.front().value);
            }
        }
    }
    command.set_read_value(map);
}

// Starts from the value the batch read; after a successful write it reads Value again so the
// command answers what the server now holds, and keeps the batch value if that read fails.
std::uint32_t execute_variable_command(PendingSymbolRead& record, ZuvoSrv::Command& command,
                                       const UaSessionPtr& session) {
    UaVariant working = record.value;
    if (has_write_value(command)) {
        const std::uint32_t readTimeoutMs = read_timeout_ms(*record.connection);
        const std::uint32_t result = write_variable_value(session, record.node, *command.write_value(), readTimeoutMs);
        if (result != kResultSuccess) {
            return result;
        }
        UaDataValues values;
        const UaStatus status = UaServiceHelper().read_attribute(session, record.node, values, kAttributeValue,
                                                                 readTimeoutMs);
        if (status.isGood() && !values.empty() && !ua_is_bad(values.front().statusCode)) {
            working = values.front().value;
        }
    }
    // Nothing to convert: the command's read value is left as it is.
    if (working.is_empty()) {
        return kResultSuccess;
    }
    const int result = variant_to_value(session, *command.read_value(), working);
    if (static_cast<std::uint32_t>(result) == kResultStructure ||
        static_cast<std::uint32_t>(result) == kResultStructureType) {
        // Structured values are read through their definitions, which this build does not do yet.
        return ZuvoSrv::HMI_E_NOT_IMPLEMENTED;
    }
    return static_cast<std::uint32_t>(result);
}

} // namespace

// Reads the current Value as a template and the DataType to learn the built-in type, converts the
// host value into the template and writes it. Each read fails on a bad service status, on an empty
// answer (as BadUnknownResponse) or on a bad item status, returning that status masked.
std::uint32_t write_variable_value(const UaSessionPtr& session, const UaNodeId& node, const ZuvoSrv::Value& value,
                                   std::uint32_t readTimeoutMs) {
    const UaServiceHelper helper;
    UaDataValues current;
    const UaStatus readStatus = helper.read_attribute(session, node, current, kAttributeValue, readTimeoutMs);
    if (readStatus.isBad()) {
        return masked(readStatus.statusCode());
    }
    if (current.empty()) {
        return masked(OpcUa_BadUnknownResponse);
    }
    if (ua_is_bad(current.front().statusCode)) {
        return masked(current.front().statusCode);
    }
    UaVariant templateValue = current.front().value;

    UaDataValues dataType;
    const UaStatus typeStatus = helper.read_data_type(session, node, dataType);
    if (typeStatus.isBad()) {
        return masked(typeStatus.statusCode());
    }
    if (dataType.empty()) {
        return masked(OpcUa_BadUnknownResponse);
    }
    if (ua_is_bad(dataType.front().statusCode)) {
        return masked(dataType.front().statusCode);
    }
    const UaNodeId* typeId = dataType.front().value.scalar_if<OpcUaType_NodeId>();
    if (typeId == nullptr) {
        return masked(OpcUa_BadTypeMismatch);
    }
    // A negative id means the DataType is no built-in type.
    const int builtIn = builtin_type_id(*typeId);
    if (builtIn < 0) {
        // Writes of structured and derived types come with the structure conversion.
        return ZuvoSrv::HMI_E_NOT_IMPLEMENTED;
    }
    const int converted = value_to_variant(session, value, templateValue, builtIn, -1);
    if (static_cast<std::uint32_t>(converted) == kResultStructure) {
        return ZuvoSrv::HMI_E_NOT_IMPLEMENTED;
    }
    // Any other nonzero conversion result is the command's result unchanged.
    if (converted != 0) {
        return static_cast<std::uint32_t>(converted);
    }
    const UaStatus writeStatus = helper.write_value(session, node, templateValue);
    return writeStatus.isBad() ? masked(writeStatus.statusCode()) : kResultSuccess;
}

// Needs a session; an attribute-map command is answered before the connected test, so it runs on a
// disconnected session too. Any node class other than Variable, Object or Method, the unread 0
// included, is answered success without touching the read value.
std::uint32_t execute_pending_read(PendingSymbolRead& record, ZuvoSrv::Command& command) {
    const UaSessionPtr session = record.connection ? record.connection->session() : nullptr;
    if (!session) {
        return ZuvoSrv::HMI_E_FAIL;
    }
    if ((command.options() & kOptionAttributeMap) != 0) {
        read_node_attributes(command, session, record.node);
        return kResultSuccess;
    }
    if (!session->isConnected()) {
        return masked(OpcUa_BadCommunicationError);
    }
    switch (record.nodeClass) {
    case kNodeClassVariable:
        return execute_variable_command(record, command, session);
    case kNodeClassObject:
    case kNodeClassMethod:
        // Object trees and method calls are not available in this build.
        return ZuvoSrv::HMI_E_NOT_IMPLEMENTED;
    default:
        return kResultSuccess;
    }
}

} // namespace ZuvoOpcUa
