// PendingSymbolRead: one symbol command of a command group, resolved to its node and waiting for
// the group's batched Value (and, where the class is not known yet, NodeClass) reads, then for
// its execution.
#pragma once

#include "connections/connection/UaHmiNamespaceConnection.h"
#include "extension/commands/SymbolPathCache.h"
#include "host/api/Command.h"
#include "uaclient/codec/services/BrowseService.h"
#include "uaclient/types/StatusCodes.h"
#include "uaclient/types/UaNodeId.h"
#include "uaclient/types/UaVariant.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZuvoOpcUa {

// The record points at its connection and at its path entry without owning them: the command
// group that queued it keeps both alive until the record is destroyed.
struct PendingSymbolRead {
    UaHmiNamespaceConnection* connection = nullptr;
    // The resolved node, its expanded form and the sub-elements behind it: the path cache's
    // entry (shared, not copied), or an entry of the group's own for a text without a path.
    const SymbolPathCache::Entry* symbol = nullptr;
    ZuvoSrv::Command* command = nullptr; // not owned; valid for the group
    std::uint64_t nodeSerial = 0;        // the entry's serial, taken with the record
    // The node class kept with the cached path when the record was queued (none when not
    // known): the batch then reads the class only when the Value result does not fit it.
    std::optional<UaStack::NodeClass> knownNodeClass;
    std::optional<UaStack::NodeClass> nodeClass; // none: not read
    UaVariant value;
    UaStatusCode valueStatus = OpcUa_Good;
    UaStatusCode nodeClassStatus = OpcUa_Good;
    // The group's path lookup of the record's text: the batch notes the node class it reads in
    // the path cache under that text when the path was resolved for this group (`resolvedNow`),
    // and notes in the cache when the text names no node.
    std::uint32_t lookupPosition = 0;
    bool resolvedNow = false;

    const UaNodeId& node() const { return symbol->node; }
    const UaExpandedNodeId& target() const { return symbol->target; }
    const std::vector<std::string>& sub_elements() const { return symbol->subElements; }
};

} // namespace ZuvoOpcUa
