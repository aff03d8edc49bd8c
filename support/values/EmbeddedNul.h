// Texts with an embedded NUL character inside host values: C-string consumers would cut them
// short, so such values are refused before they are used.
#pragma once

#include "host/api/Value.h"

namespace ZuvoSrv {

// True when a string (or an any value's text) or a member name anywhere in the value holds a
// NUL character. Walks nested vectors, maps and structs without recursion.
bool has_embedded_nul(const Value& value);

} // namespace ZuvoSrv
