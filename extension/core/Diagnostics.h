// The "Diagnostics" command: the state of every configured namespace (connection status, the
// state of its symbol-list pass, the server's namespace URIs when connected).
#pragma once

#include "connections/set/MultiConnectionHelper.h"
#include "host/api/Command.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ZuvoOpcUa {

// Fills the command's read value with the state of every namespace of `connections` ({"diag_namespaces":
// {}} without a connection set). `unreachable` names namespaces that other commands of the same
// group found unreachable, with the status they answered: that status is their state here. A
// connected namespace whose server leaves the read of its namespace URIs unanswered shows that
// read's status. Takes no lock of the extension's own.
void answer_diagnostics(const MultiConnectionHelper* connections, ZuvoSrv::Command& command,
                        const std::vector<std::pair<std::string, std::uint32_t>>& unreachable = {});

} // namespace ZuvoOpcUa
