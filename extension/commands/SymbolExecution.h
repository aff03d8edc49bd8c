// Execution of one queued symbol command after the batched reads: the attribute map of option
// 0x10000, and Variables read (from the batch) or written (current value, DataType, Write,
// read-back) with structures through the server's type definitions, Objects read as trees of
// their children (and written member by member), and Methods called.
#pragma once

#include "extension/commands/PendingSymbolRead.h"
#include "mapping/results/ResultCodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoOpcUa {

// Option bit of a command asking for the node's attributes instead of its value.
constexpr std::uint32_t kOptionAttributeMap = 0x10000;

// Fills the command's read value and returns its extension result: 257 without a session;
// BadCommunicationError (masked) on a session that is not connected; a masked OPC UA status for
// a failed read, DataType read, write or method call; a conversion's or the tree reader's code.
// `session` is the record's connection's session (null: none) and `connected` whether it is
// connected, as the caller found them.
ExtensionResult execute_pending_read(PendingSymbolRead& record, const UaSessionPtr& session, bool connected,
                                     ZuvoSrv::Command& command);

// Writes a host value to a Variable: reads its current value (the layout of the write) and its
// DataType, converts and writes. `subElements` name the member or element of a structure value
// to write. Returns Success or the failure's result.
ExtensionResult write_variable_value(const UaSessionPtr& session, const UaNodeId& node, const ZuvoSrv::Value& value,
                                     std::uint32_t readTimeoutMs, const std::vector<std::string>& subElements = {});

// Writes the members of a host struct to the children of an Object of the same browse names:
// Variables by write_variable_value, Objects recursively (bounded depth). Members without a child
// are ignored; a child of another node class gives UnsupportedTypeId. The first failure stops the
// write and is returned.
ExtensionResult write_object_members(const UaSessionPtr& session, const UaNodeId& node, const ZuvoSrv::Value& value,
                                     const std::shared_ptr<const AdvancedSettings>& settings,
                                     std::uint32_t readTimeoutMs);

} // namespace ZuvoOpcUa
