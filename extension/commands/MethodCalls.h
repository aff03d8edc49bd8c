// Method calls of symbol commands: the command's write value carries the input arguments by
// name, its read value receives the output arguments by name; the call is made on the object
// that owns the method.
#pragma once

#include "host/api/Command.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/values/BuiltinValueConversion.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoOpcUa {

// Calls the method `methodNode` on its parent object: its one hierarchical parent or, when it has
// several, the one whose browse name is `pathParentName` (the name before the method in the
// symbol path; no object when none or several match). `status` receives the call's
// status (the method's own result when the service succeeded). Returns 0 after a good call (the
// outputs are in the command's read value), 269 or 272 when the inputs cannot be built (nothing
// is called), or the failed call's status masked with 0xCFFF0000 (read value unchanged).
// `subElements` (the parts of the symbol path below the method) select a part of the outputs
// afterwards. They are checked against the method's OutputArguments first: where those show that
// the part cannot be there (a name no output argument has), the answer is 0x10006 and nothing is
// called; where the arguments cannot be looked up or read, nothing is called either and the
// answer is the failure's status.
ExtensionResult execute_method_call(const UaSessionPtr& session, const UaNodeId& methodNode, ZuvoSrv::Command& command,
                                    UaStatusCode& status, const std::string& pathParentName = {},
                                    const std::vector<std::string>& subElements = {});

} // namespace ZuvoOpcUa
