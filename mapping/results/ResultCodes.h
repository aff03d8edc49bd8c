// Extension results written into host commands, besides host error values and masked OPC UA
// statuses.
#pragma once

#include <cstdint>

namespace ZuvoOpcUa {

constexpr std::uint32_t kResultSuccess = 0;
constexpr std::uint32_t kResultNoConnection = 1;          // no connection for the namespace
constexpr std::uint32_t kResultStructure = 0x10000;       // read through definition or children
constexpr std::uint32_t kResultStructureType = 0x10001;
constexpr std::uint32_t kResultNoSchemaFragment = 0x10002;
constexpr std::uint32_t kResultNoStructureDefinition = 0x10004;
constexpr std::uint32_t kResultSymbolListBusy = 0x10005;  // busy, or generation cancelled
constexpr std::uint32_t kResultMemberMissing = 0x10006;   // sub-element member not found
constexpr std::uint32_t kResultPathNotResolved = 0x10007;
constexpr std::uint32_t kResultUnsupportedTypeId = 0x1000B;

// OPC UA statuses are reported with their structure-changed, semantics-changed and info bits
// cleared.
constexpr std::uint32_t kStatusReportMask = 0xCFFF0000;

} // namespace ZuvoOpcUa
