// Names of the results the extension answers, for the host's result-code texts and for
// diagnostics: OPC UA statuses by their standard names, the extension's own codes and the
// host's error codes by short names.
#pragma once

#include <cstdint>
#include <string>

namespace ZuvoOpcUa {

// The name of a result: "Good", an OPC UA status name ("BadNodeIdUnknown", info bits ignored),
// the extension's own codes ("NO_CONNECTION", "PATH_NOT_RESOLVED", ...) and the host's error
// identifiers ("INVALID_PARAMETER"); the code in unsigned decimal when none of them names it.
std::string status_code_text(std::uint32_t code);

} // namespace ZuvoOpcUa
