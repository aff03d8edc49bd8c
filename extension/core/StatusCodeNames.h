// Names of OPC UA status codes, for the host's result-code texts and for diagnostics.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace ZuvoOpcUa {

// The 229 codes we name: the severity-only codes, the standard status codes and the codes of
// the client platform's communication stack. Looked up unchanged (no masking).
const std::map<std::uint32_t, const char*>& status_code_name_map();

// The name of a code, or the code in unsigned decimal when the table does not hold it.
std::string status_code_text(std::uint32_t code);

} // namespace ZuvoOpcUa
