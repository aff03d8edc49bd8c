// The results the extension writes into host commands, besides host error values and OPC UA
// statuses (reported masked, UaStack::masked): the command results and the schema generator's.
// The one table of them that the mapping and the extension use.
#pragma once

#include "uaclient/types/StatusCodes.h"

#include <cstdint>

namespace ZuvoOpcUa {

constexpr std::uint32_t kResultSuccess = 0;
constexpr std::uint32_t kResultNoConnection = 1;    // no connection for the namespace
constexpr std::uint32_t kResultStructure = 0x10000; // read through definition or children
constexpr std::uint32_t kResultStructureType = 0x10001;
constexpr std::uint32_t kResultNoSchemaFragment = 0x10002;
constexpr std::uint32_t kResultNoStructureDefinition = 0x10004;
constexpr std::uint32_t kResultSymbolListBusy = 0x10005; // busy, or generation cancelled
constexpr std::uint32_t kResultMemberMissing = 0x10006;  // sub-element member not found
constexpr std::uint32_t kResultPathNotResolved = 0x10007;
constexpr std::uint32_t kResultUnsupportedTypeId = 0x1000B;

// The schema fragments' and the schema generator's results: 0 success, a masked OPC UA status
// when a browse or read failed, or one of these.
constexpr int kSchemaOk = 0;
constexpr int kSchemaNoSupertype = 1;           // the supertype walk found no single parent
constexpr int kSchemaNotBuiltin = 0x10000;      // not a built-in type with a fragment
constexpr int kSchemaIsStructure = 0x10001;     // Structure (ns=0;i=22) itself
constexpr int kSchemaNoFragment = 0x10002;      // ExpandedNodeId, DataValue, DiagnosticInfo
constexpr int kSchemaCancelled = 0x10005;       // generation cancelled
constexpr int kSchemaNoParticles = 0x10008;     // definition present, its sub-element one absent
constexpr int kSchemaFromBuiltin = 0x10009;     // definition created now from a built-in fragment
constexpr int kSchemaNoChildren = 0x1000A;      // the node has no hierarchical children
constexpr int kSchemaUnmappedBuiltin = 0x1000B; // Guid, NodeId, BaseDataType, 0

// A masked status as the mapping's int results carry it.
inline constexpr int masked_status(UaStatusCode status) { return static_cast<int>(UaStack::masked(status)); }

} // namespace ZuvoOpcUa
