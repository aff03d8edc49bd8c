// PendingSymbolRead: one symbol command of a command group, resolved to its node and waiting for
// the group's batched Value and NodeClass reads, then for its execution.
#pragma once

#include "connections/connection/UaHmiNamespaceConnection.h"
#include "host/api/Command.h"
#include "uaclient/codec/services/BrowseService.h"
#include "uaclient/types/StatusCodes.h"
#include "uaclient/types/UaNodeId.h"
#include "uaclient/types/UaVariant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZuvoOpcUa {

// The node class of a record the batch did not read.
constexpr std::int32_t kNodeClassNotRead = static_cast<std::int32_t>(UaStack::NodeClass::Unspecified);

struct PendingSymbolRead {
    std::shared_ptr<UaHmiNamespaceConnection> connection; // keeps the connection alive
    UaNodeId node;
    UaExpandedNodeId target;
    std::vector<std::string> subElements;
    ZuvoSrv::Command* command = nullptr;                   // not owned; valid for the group
    std::int32_t nodeClass = 0;                            // 0: not read
    UaVariant value;
    UaStatusCode valueStatus = OpcUa_Good;
    UaStatusCode nodeClassStatus = OpcUa_Good;
};

} // namespace ZuvoOpcUa
