// The results the extension writes into host commands and the schema generator's results: one
// enum class each, so that one is never taken for the other (their numbers overlap: 0x10000,
// 0x10005 and 0x1000B mean different things in each). The one table of them that the mapping and
// the extension use.
#pragma once

#include "host/api/ErrorValue.h"
#include "uaclient/types/StatusCodes.h"

#include <cstdint>

namespace ZuvoOpcUa {

// A command's result, the number written with Command::set_extension_result (result_number):
// Success, a host error value, an OPC UA status reported masked (status_result), or one of the
// extension's own codes from 0x10000 up. The enumerators name the numbers the extension
// produces; any masked status is a value of the type too.
enum class ExtensionResult : std::uint32_t {
    Success = 0,
    NoConnection = 1,    // no connection for the namespace
    GetSchemaFailed = 1, // "GetSchema" failed; its result string says why
    Fail = ZuvoSrv::HMI_E_FAIL,
    InvalidParameter = ZuvoSrv::HMI_E_INVALID_PARAMETER,
    NotImplemented = ZuvoSrv::HMI_E_NOT_IMPLEMENTED,
    InvalidSymbol = ZuvoSrv::HMI_E_INVALID_SYMBOL,
    Structure = 0x10000, // read through definition or children
    StructureType = 0x10001,
    NoSchemaFragment = 0x10002,
    NoStructureDefinition = 0x10004,
    SymbolListBusy = 0x10005, // busy, or generation cancelled
    MemberMissing = 0x10006,  // sub-element member not found
    PathNotResolved = 0x10007,
    UnsupportedTypeId = 0x1000B,
};

// The schema fragments' and the schema generator's results: Ok, a masked OPC UA status when a
// browse or read failed (schema_status_result), or one of these. Never written into a command.
enum class SchemaResult : std::uint32_t {
    Ok = 0,
    NoSupertype = 1,           // the supertype walk found no single parent
    NotBuiltin = 0x10000,      // not a built-in type with a fragment
    IsStructure = 0x10001,     // Structure (ns=0;i=22) itself
    NoFragment = 0x10002,      // ExpandedNodeId, DataValue, DiagnosticInfo
    Cancelled = 0x10005,       // generation cancelled
    NoParticles = 0x10008,     // definition present, its sub-element one absent
    FromBuiltin = 0x10009,     // definition created now from a built-in fragment
    NoChildren = 0x1000A,      // the node has no hierarchical children
    UnmappedBuiltin = 0x1000B, // Guid, NodeId, BaseDataType, 0
};

// The number the host receives.
inline constexpr std::uint32_t result_number(ExtensionResult result) { return static_cast<std::uint32_t>(result); }
inline constexpr std::uint32_t result_number(SchemaResult result) { return static_cast<std::uint32_t>(result); }

// A status as a result: masked (UaStack::masked).
inline constexpr ExtensionResult status_result(UaStatusCode status) { return ExtensionResult{UaStack::masked(status)}; }
inline constexpr SchemaResult schema_status_result(UaStatusCode status)
{
    return SchemaResult{UaStack::masked(status)};
}

// Whether the result is a Bad OPC UA status (a failed read, browse, write or call).
inline constexpr bool is_bad_status(ExtensionResult result) { return ua_is_bad(result_number(result)); }

} // namespace ZuvoOpcUa
