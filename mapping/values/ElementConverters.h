// The element converters of the write direction: one host value to one OPC UA value of a
// built-in type. Each returns 0 and sets `out`, or returns its failure code (269) and leaves
// `out` as it was.
//
// Host values accepted: numbers (Int, Int64, Double) by every numeric type, range-checked, and
// Any text by the types that read text; Boolean a bool; String text; DateTime a date-time, ISO
// 8601 text, or null and "1601-01-01T00:00:00Z" for the earliest time (0);
// Guid GUID text; ByteString base64 text or a binary; NodeId, QualifiedName and LocalizedText
// their structs (see BuiltinValueConversion.h).
#pragma once

#include "host/api/Value.h"
#include "uaclient/types/StatusCodes.h"
#include "uaclient/types/UaByteString.h"
#include "uaclient/types/UaDateTime.h"
#include "uaclient/types/UaGuid.h"
#include "uaclient/types/UaNodeId.h"
#include "uaclient/types/UaString.h"
#include "uaclient/types/UaTextTypes.h"

#include <cstdint>

namespace ZuvoOpcUa {

int to_boolean(const ZuvoSrv::Value& value, bool& out);
// SByte, Byte, Int16, UInt16, Int32 and UInt32: a number within [low, high].
int to_whole(const ZuvoSrv::Value& value, std::int64_t low, std::int64_t high, std::int64_t& out);
int to_int64(const ZuvoSrv::Value& value, std::int64_t& out);
int to_uint64(const ZuvoSrv::Value& value, std::uint64_t& out);
// A finite number beyond the largest Float is refused; others round to the nearest Float.
int to_float(const ZuvoSrv::Value& value, float& out);
int to_double(const ZuvoSrv::Value& value, double& out);
int to_ua_string(const ZuvoSrv::Value& value, UaString& out);
int to_date_time(const ZuvoSrv::Value& value, UaDateTime& out);
int to_guid(const ZuvoSrv::Value& value, UaGuid& out);
int to_byte_string(const ZuvoSrv::Value& value, UaByteString& out);
int to_node_id(const ZuvoSrv::Value& value, UaNodeId& out);
int to_status_code(const ZuvoSrv::Value& value, UaStatusCode& out);
int to_qualified_name(const ZuvoSrv::Value& value, UaQualifiedName& out);
int to_localized_text(const ZuvoSrv::Value& value, UaLocalizedText& out);

} // namespace ZuvoOpcUa
