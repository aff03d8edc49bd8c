// Names of the results the extension answers, for the host's result-code texts and for
// diagnostics: OPC UA statuses by their standard names, the extension's own codes and the
// host's error codes by short names.
#pragma once

#include <cstdint>
#include <string>

namespace ZuvoOpcUa {

// The name of a result: "Good", the extension's own codes ("NO_CONNECTION", "PATH_NOT_RESOLVED",
// ...) and the host's error identifiers ("INVALID_PARAMETER"); an OPC UA status as
// UaStack::status_code_name gives it ("BadNodeIdUnknown", info bits ignored). A code that none of
// them names is given in unsigned decimal, as status_code_name gives an unnamed status.
std::string status_code_text(std::uint32_t code);

} // namespace ZuvoOpcUa
