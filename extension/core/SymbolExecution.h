// Execution of one queued symbol command after the batched reads: the attribute map of option
// 0x10000, and Variables read (from the batch) or written (current value, DataType, Write,
// read-back). Objects, methods and structured values are answered as not supported.
#pragma once

#include "extension/core/PendingSymbolRead.h"

#include <cstdint>

namespace ZuvoOpcUa {

// Option bit of a command asking for the node's attributes instead of its value.
constexpr std::uint32_t kOptionAttributeMap = 0x10000;

// Fills the command's read value and returns its extension result: 257 without a session;
// BadCommunicationError (masked) on a session that is not connected; a masked OPC UA status for
// a failed read, DataType read or write; a conversion's code; HMI_E_NOT_IMPLEMENTED for objects,
// methods and structured values.
std::uint32_t execute_pending_read(PendingSymbolRead& record, ZuvoSrv::Command& command);

// Writes a host value to a Variable: reads its current value (the layout of the write) and its
// DataType, converts and writes. Returns 0 or the failure's code.
std::uint32_t write_variable_value(const UaSessionPtr& session, const UaNodeId& node, const ZuvoSrv::Value& value,
                                   std::uint32_t readTimeoutMs);

} // namespace ZuvoOpcUa
