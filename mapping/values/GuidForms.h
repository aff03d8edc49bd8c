// The GUID text of host values: lower-case digits in braces when read from a server, and the
// lenient reading of GUID text written by the host.
#pragma once

#include "uaclient/types/UaGuid.h"

#include <string>
#include <string_view>

namespace ZuvoOpcUa {

// "{72962b91-fa75-4ae6-8d28-b404dc7daf63}".
std::string guid_to_braced_text(const UaGuid& guid);

// 8-4-4-4-12 hexadecimal digits in either case, optionally after an opening "{"; anything after
// the twelfth digit of the last group (a closing brace, for instance) is ignored. `out` is
// written only on success.
bool guid_from_text(std::string_view text, UaGuid& out);

} // namespace ZuvoOpcUa
