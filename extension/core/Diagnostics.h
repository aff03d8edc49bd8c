// The "Diagnostics" command: the state of every configured namespace (connection status, the
// state of its symbol-list pass, the server's namespace URIs when connected).
#pragma once

#include "connections/set/MultiConnectionHelper.h"
#include "host/api/Command.h"

namespace ZuvoOpcUa {

// Fills the command's read value with the state of every namespace of `connections` ({"diag_namespaces":
// {}} without a connection set). Takes no lock of the extension's own.
void answer_diagnostics(const MultiConnectionHelper* connections, ZuvoSrv::Command& command);

} // namespace ZuvoOpcUa
