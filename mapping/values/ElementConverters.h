// The element converters of the write direction: one host value to one OPC UA value of a
// built-in type. Each returns Success and sets `out`, or returns InvalidParameter (269) and
// leaves `out` as it was.
//
// Host values accepted: numbers (Int, Int64, Double) by every numeric type, range-checked, and
// Any text by the types that read text; Boolean a bool; String text; DateTime a date-time, ISO
// 8601 text, or null and "1601-01-01T00:00:00Z" for the earliest time (0);
// Guid GUID text; ByteString base64 text or a binary; NodeId, QualifiedName and LocalizedText
// their structs (see BuiltinValueConversion.h).
#pragma once

#include "host/api/Value.h"
#include "mapping/results/ResultCodes.h"
#include "uaclient/types/StatusCodes.h"
#include "uaclient/types/UaByteString.h"
#include "uaclient/types/UaDateTime.h"
#include "uaclient/types/UaGuid.h"
#include "uaclient/types/UaNodeId.h"
#include "uaclient/types/UaString.h"
#include "uaclient/types/UaTextTypes.h"

#include <cstdint>

namespace ZuvoOpcUa {

ExtensionResult to_boolean(const ZuvoSrv::Value& value, bool& out);
// SByte, Byte, Int16, UInt16, Int32 and UInt32: a number within [low, high].
ExtensionResult to_whole(const ZuvoSrv::Value& value, std::int64_t low, std::int64_t high, std::int64_t& out);
ExtensionResult to_int64(const ZuvoSrv::Value& value, std::int64_t& out);
ExtensionResult to_uint64(const ZuvoSrv::Value& value, std::uint64_t& out);
// A finite number beyond the largest Float is refused; others round to the nearest Float.
ExtensionResult to_float(const ZuvoSrv::Value& value, float& out);
ExtensionResult to_double(const ZuvoSrv::Value& value, double& out);
ExtensionResult to_ua_string(const ZuvoSrv::Value& value, UaString& out);
// A date-time; ISO 8601 text from the host's earliest to its latest time, limits included; null
// or the text of 1601-01-01 for OPC UA's earliest time, as they read.
ExtensionResult to_date_time(const ZuvoSrv::Value& value, UaDateTime& out);
ExtensionResult to_guid(const ZuvoSrv::Value& value, UaGuid& out);
// Binary, base64 text, or null for a null ByteString, as it reads.
ExtensionResult to_byte_string(const ZuvoSrv::Value& value, UaByteString& out);
ExtensionResult to_node_id(const ZuvoSrv::Value& value, UaNodeId& out);
ExtensionResult to_status_code(const ZuvoSrv::Value& value, UaStatusCode& out);
ExtensionResult to_qualified_name(const ZuvoSrv::Value& value, UaQualifiedName& out);
ExtensionResult to_localized_text(const ZuvoSrv::Value& value, UaLocalizedText& out);

} // namespace ZuvoOpcUa
