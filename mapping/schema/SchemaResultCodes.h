// Result codes shared by the schema fragments and the schema generator. They are extension
// result codes: 0 success, a masked OPC UA status when a browse or read failed, or one of these.
#pragma once

#include <cstdint>

namespace ZuvoOpcUa {

constexpr int kSchemaOk = 0;
constexpr int kSchemaNoSupertype = 1;            // the supertype walk found no single parent
constexpr int kSchemaNotBuiltin = 0x10000;       // not a built-in type with a fragment
constexpr int kSchemaIsStructure = 0x10001;      // Structure (ns=0;i=22) itself
constexpr int kSchemaNoFragment = 0x10002;       // ExpandedNodeId, DataValue, DiagnosticInfo
constexpr int kSchemaCancelled = 0x10005;        // generation cancelled
constexpr int kSchemaNoParticles = 0x10008;      // definition present, its sub-element one absent
constexpr int kSchemaFromBuiltin = 0x10009;      // definition created now from a built-in fragment
constexpr int kSchemaNoChildren = 0x1000A;       // the node has no hierarchical children
constexpr int kSchemaUnmappedBuiltin = 0x1000B;  // Guid, NodeId, BaseDataType, 0

// OPC UA statuses are reported with the structure-changed, semantics-changed and info bits clear.
constexpr std::uint32_t kSchemaStatusMask = 0xCFFF0000;

inline int masked_status(std::uint32_t status) { return static_cast<int>(status & kSchemaStatusMask); }

} // namespace ZuvoOpcUa
