// Helpers of value validation shared by the driver and the keyword classes.
#pragma once

#include "host/api/Value.h"

#include <string>

namespace ZuvoSrv {

// The detail of the RECURSION error of a validation whose value nests vectors, maps and structs
// more than 512 levels deep (the depth the JSON reader accepts).
inline constexpr const char* valueTooDeepDetail = "the value nests arrays and objects more than 512 levels deep";

struct DataReference;

// The value a "$data" pointer designates, seen from the value path of the value being
// validated, in the data root; a null value when there is none.
Value resolve_data_ref(const DataReference& reference, const std::string& valuePath, const Value* dataRoot);

} // namespace ZuvoSrv
