// Builds the writer's and reader's 0x100030 (invalid data) results from message pieces, only
// when a check fails: a message stream is not cheap enough to build on every value.
#pragma once

#include "device/symbols/errors/OxaError.h"
#include "device/symbols/paths/OxaPath.h"
#include "host/api/Value.h"
#include "support/strings/ValueTypeNames.h"
#include "text/numbers/NumberText.h"

#include <string>
#include <type_traits>

namespace ZuvoOxa {

// A message piece as it is streamed; a number of a floating-point type as the shortest text
// that reads back to it (120.0001, not the stream's six digits; NaN, Infinity), so that a
// message quotes the value exactly.
template <class Part>
decltype(auto) message_piece(const Part& part)
{
    if constexpr (std::is_floating_point_v<Part>) {
        return ZuvoSrv::format_double(static_cast<double>(part));
    } else {
        return (part);
    }
}

template <class... Parts>
OxaError invalid_data(const SanitizedUniqueOxaPath& path, const Parts&... parts)
{
    OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
    (s << ... << message_piece(parts));
    return s.to_error();
}

// A host value of a type the target cannot be made from.
inline OxaError not_convertible(const SanitizedUniqueOxaPath& path, const ZuvoSrv::Value& value)
{
    return invalid_data(path, "Value of type ", ZuvoSrv::value_type_display_name(value.type()),
                        " cannot be converted to the target type");
}

// A number with a fraction (or a NaN) for a type that holds whole numbers only.
inline OxaError not_whole_number(const SanitizedUniqueOxaPath& path, double number)
{
    return invalid_data(path, "Value ", number, " is not a whole number");
}

} // namespace ZuvoOxa
