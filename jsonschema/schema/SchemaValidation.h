// Helpers of value validation shared by the driver and the keyword classes.
#pragma once

#include "host/api/Value.h"

#include <string>

namespace ZuvoSrv {

struct DataReference;

// The value a "$data" pointer designates, seen from the value path of the value being
// validated, in the data root; a null value when there is none.
Value resolve_data_ref(const DataReference& reference, const std::string& valuePath, const Value* dataRoot);

} // namespace ZuvoSrv
