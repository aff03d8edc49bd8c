// UaVariant: conversions of scalars to whole numbers, doubles and strings.
#include "uaclient/types/UaVariant.h"

#include "uaclient/types/UaDataValue.h"
#include "uaclient/types/UaDiagnosticInfo.h"

// The switch works on the storage index because alternative N holds the scalar of built-in type N;
// the empty variant and every array (index above 25) reach the default, return false and leave out
// unchanged.
bool UaVariant::to_int64(std::int64_t& out) const
{
    switch (storage_.index()) {
    // Boolean maps to 1 or 0.
    case OpcUaType_Boolean: out = std::get<OpcUaType_Boolean>(storage_) ? 1 : 0; return true;
    case OpcUaType_SByte: out = std::get<OpcUaType_SByte>(storage_); return true;
    case OpcUaType_Byte: out = std::get<OpcUaType_Byte>(storage_); return true;
    case OpcUaType_Int16: out = std::get<OpcUaType_Int16>(storage_); return true;
    case OpcUaType_UInt16: out = std::get<OpcUaType_UInt16>(storage_); return true;
    case OpcUaType_Int32: out = std::get<OpcUaType_Int32>(storage_); return true;
    case OpcUaType_UInt32: out = std::get<OpcUaType_UInt32>(storage_); return true;
    case OpcUaType_Int64: out = std::get<OpcUaType_Int64>(storage_); return true;
    // The cast to a signed type is modular, so values above 2^63-1 come out negative (2^63 gives
    // -2^63).
    case OpcUaType_UInt64: out = static_cast<std::int64_t>(std::get<OpcUaType_UInt64>(storage_)); return true;
    case OpcUaType_StatusCode: out = std::get<OpcUaType_StatusCode>(storage_); return true;
    default: return false;
    }
}

bool UaVariant::to_double(double& out) const
{
    switch (storage_.index()) {
    // UInt64 is converted here directly rather than through to_int64, so large values stay
    // positive: 2^63 gives about 9.22e18, not a negative number.
    case OpcUaType_Float: out = std::get<OpcUaType_Float>(storage_); return true;
    case OpcUaType_Double: out = std::get<OpcUaType_Double>(storage_); return true;
    case OpcUaType_UInt64: out = static_cast<double>(std::get<OpcUaType_UInt64>(storage_)); return true;
    // Boolean and StatusCode are refused even though to_int64 accepts them, so only true numbers
    // convert.
    case OpcUaType_Boolean:
    case OpcUaType_StatusCode: return false;
    // The remaining integer types go through to_int64; the empty variant, strings, arrays and
    // other types fail there and return false.
    default: {
        std::int64_t whole = 0;
        if (!to_int64(whole)) {
            return false;
        }
        out = static_cast<double>(whole);
        return true;
    }
    }
}

bool UaVariant::to_string(UaString& out) const
{
    // String and XmlElement are both stored as UaString but at different indices, so scalar_if
    // tells them apart; arrays of either return false.
    if (const auto* s = scalar_if<OpcUaType_String>()) {
        out = *s;
        return true;
    }
    if (const auto* s = scalar_if<OpcUaType_XmlElement>()) {
        out = *s;
        return true;
    }
    return false;
}
